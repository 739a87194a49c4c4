// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { App } from "./App";

describe("App", () => {
  it("renders the frame in a main window and no frame in the settings window", () => {
    expect(render(<App hash="" />).getByTestId("app-frame")).toBeTruthy();
    const settings = render(<App hash="#settings" />).container;
    expect(settings.querySelector("[data-testid=app-frame]")).toBeNull();
  });
});
