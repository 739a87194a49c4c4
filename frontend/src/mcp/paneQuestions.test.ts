import { describe, expect, it, vi } from "vitest";
import {
  answerPaneQuestion,
  describePanes,
  listenForPaneQuestions,
  MCP_ASK_EVENT,
  tabTitle,
  type PaneQuestionSource,
  type PaneTab,
  type TerminalScreenText,
} from "./paneQuestions";

function screenOf(lines: string[]): TerminalScreenText {
  return { rows: lines.length, getVisibleRowText: (row) => lines[row] };
}

function sourceOf(tabs: PaneTab[], activeTabId: string | null, screens: Record<string, string[]> = {}): PaneQuestionSource {
  return {
    tabs: () => tabs,
    activeTabId: () => activeTabId,
    screen: (id) => (screens[id] ? screenOf(screens[id]) : undefined),
  };
}

describe("pane descriptions", () => {
  it("joins tab and pane titles, falls back to kind words and marks the focused pane", () => {
    const tabs: PaneTab[] = [
      { id: "t1", title: "build", activePaneId: "a", panes: [{ id: "a", title: "build" }] },
      {
        id: "t2",
        title: "Terminal",
        activePaneId: "c",
        panes: [
          { id: "b", title: "  " },
          { id: "c", title: " notes ", filePath: "/x/notes.md" },
          { id: "d", title: "", filePath: "/x", treeSeed: "/x" },
        ],
      },
      { id: "t3", title: "   ", activePaneId: null, panes: [{ id: "e", title: "shell" }] },
    ];
    expect(describePanes(tabs, "t2")).toEqual([
      { id: "a", title: "build", kind: "terminal", focused: false },
      { id: "b", title: "Terminal — terminal", kind: "terminal", focused: false },
      { id: "c", title: "Terminal — notes", kind: "editor", focused: true },
      { id: "d", title: "Terminal — tree", kind: "tree", focused: false },
      { id: "e", title: "Tab — shell", kind: "terminal", focused: false },
    ]);
  });

  it("takes the custom title, then the title, then Terminal", () => {
    expect(tabTitle({ customTitle: "mine", title: "zsh" })).toBe("mine");
    expect(tabTitle({ customTitle: null, title: "zsh" })).toBe("zsh");
    expect(tabTitle({ customTitle: "", title: "" })).toBe("Terminal");
  });
});

describe("answers", () => {
  const tabs: PaneTab[] = [
    { id: "t", title: "t", activePaneId: "p", panes: [{ id: "p", title: "p" }, { id: "ed", title: "e", filePath: "/f" }] },
  ];
  const source = sourceOf(tabs, "t", { p: ["$ ls   ", "", "a  b", "   ", ""], blank: ["  ", ""] });

  it.each([
    [{ id: 1, kind: "panes" }, { result: { panes: describePanes(tabs, "t") } }],
    [{ id: 2, kind: "screen", pane: "p" }, { result: { screen: "$ ls\n\na  b" } }],
    [{ id: 3, kind: "screen", pane: "blank" }, { result: { screen: "" } }],
    [{ id: 4, kind: "screen", pane: "ed" }, { error: "pane ed has no terminal screen" }],
    [{ id: 5, kind: "screen", pane: "" }, { error: "no pane was named" }],
    [{ id: 6, kind: "screen" }, { error: "no pane was named" }],
    [{ id: 7, kind: "cursor" }, { error: 'carvix cannot answer "cursor"' }],
  ])("%j", (question, answer) => {
    expect(answerPaneQuestion(question, source)).toEqual(answer);
  });
});

describe("listener", () => {
  it("answers each question through mcp_answer and ignores a failed answer", async () => {
    let handler: ((payload: unknown) => void) | undefined;
    const listen = vi.fn((event: string, h: (payload: unknown) => void) => {
      expect(event).toBe(MCP_ASK_EVENT);
      handler = h;
      return () => {};
    });
    const invoke = vi.fn(async () => {
      throw new Error("gone");
    });
    listenForPaneQuestions(listen, invoke, sourceOf([], null));
    await Promise.resolve();
    handler!({ id: 9, kind: "screen", pane: "x" });
    expect(invoke).toHaveBeenCalledWith("mcp_answer", { id: 9, error: "pane x has no terminal screen" });
  });

  it("undoes a registration that completes after stopping", async () => {
    const undo = vi.fn();
    let finish: (u: () => void) => void = () => {};
    const listen = () => new Promise<() => void>((resolve) => (finish = resolve));
    const stop = listenForPaneQuestions(listen, vi.fn(), sourceOf([], null));
    stop();
    finish(undo);
    await Promise.resolve();
    await Promise.resolve();
    expect(undo).toHaveBeenCalledTimes(1);
  });
});
