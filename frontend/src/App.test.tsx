// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { App } from "./App";

describe("App", () => {
  it("renders the frame", () => {
    const { getByTestId } = render(<App />);
    expect(getByTestId("app-frame")).toBeTruthy();
  });
});
