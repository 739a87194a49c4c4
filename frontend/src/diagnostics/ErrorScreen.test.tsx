// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { Diagnostics } from "./diagnostics";
import { ErrorScreen } from "./ErrorScreen";

function Broken(): never {
  throw new Error("view tree failed");
}

describe("ErrorScreen", () => {
  it("shows the fallback and records a crash when the view tree fails", () => {
    const invoke = vi.fn(async () => null);
    const quiet = { error: vi.fn(), warn: vi.fn(), info: vi.fn() };
    const log = new Diagnostics({ invoke, console: quiet });
    const reload = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { getByRole, getByText } = render(
      <ErrorScreen diagnostics={log} reload={reload}>
        <Broken />
      </ErrorScreen>,
    );
    expect(getByText("carvix ran into a problem")).toBeTruthy();
    expect(getByText("The app stayed in a safe fallback state instead of leaving a blank window.")).toBeTruthy();
    expect(getByText("view tree failed")).toBeTruthy();
    expect(getByText("A local diagnostic entry was saved for troubleshooting.")).toBeTruthy();
    getByRole("button", { name: "Reload carvix" }).click();
    expect(reload).toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledWith("application_log_write", expect.objectContaining({ level: "crash" }));
  });
});
