import { describe, expect, it } from "vitest";
import { initialFrame, splitActivePane } from "../frame/frame";
import { registerPane } from "../frame/livePanes";
import { frameQuestionSource, livePaneScreen } from "./frameSource";
import { answerPaneQuestion } from "./paneQuestions";

describe("frame question source", () => {
  it("lists the active group's panes in tree order with the active pane focused", () => {
    let n = 0;
    const ids = () => `id${++n}`;
    let state = initialFrame(ids, "/home/u/project");
    state = splitActivePane(state, "vertical", ids);
    const source = frameQuestionSource(() => state, () => undefined);
    const tabs = source.tabs();
    expect(tabs).toHaveLength(1);
    const answer = answerPaneQuestion({ id: 1, kind: "panes" }, source) as { result: { panes: { id: string; focused: boolean }[] } };
    const listed = answer.result.panes;
    expect(listed.map((p) => p.id)).toEqual(tabs[0].panes.map((p) => p.id));
    expect(listed.filter((p) => p.focused).map((p) => p.id)).toEqual([tabs[0].activePaneId]);
  });

  it("reads the rows a mounted terminal pane shows", () => {
    const unregister = registerPane("p1", {
      running: () => false,
      text: () => "history\n$ echo hi\nhi",
      visibleRows: () => ["$ echo hi", "hi", "", ""],
      clear: () => {},
      focus: () => {},
    });
    const source = frameQuestionSource(() => initialFrame(() => "x"), livePaneScreen);
    expect(answerPaneQuestion({ id: 1, kind: "screen", pane: "p1" }, source)).toEqual({ result: { screen: "$ echo hi\nhi" } });
    unregister();
    expect(answerPaneQuestion({ id: 2, kind: "screen", pane: "p1" }, source)).toEqual({ error: "pane p1 has no terminal screen" });
  });
});
