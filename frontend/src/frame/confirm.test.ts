import { describe, expect, it } from "vitest";
import { tabCloseText, windowCloseText } from "./confirm";

describe("close confirmations", () => {
  it.each([
    [{ unsavedFiles: [], running: false }, null],
    [{ unsavedFiles: ["a.ts"], running: false }, "a.ts has unsaved changes that will be lost."],
    [
      { unsavedFiles: ["a.ts", "b.ts"], running: true },
      "2 files have unsaved changes that will be lost. This tab has a running process that will be terminated.",
    ],
  ])("tab %o", (work, want) => {
    expect(tabCloseText(work)).toBe(want);
  });

  it.each([
    [[{ unsavedFiles: [], running: true }], "1 tab has running processes that will be terminated."],
    [
      [
        { unsavedFiles: ["x.md"], running: true },
        { unsavedFiles: [], running: true },
      ],
      "x.md has unsaved changes that will be lost. 2 tabs have running processes that will be terminated.",
    ],
    [[{ unsavedFiles: [], running: false }], null],
  ])("window %o", (tabs, want) => {
    expect(windowCloseText(tabs)).toBe(want);
  });
});
