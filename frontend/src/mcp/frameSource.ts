// Pane questions answered from the frame: the tabs of the active tab group with their panes in
// tree order, and the terminal screens registered under pane ids. Read at each question.
import { activeGroup, type FrameState } from "../frame/frame";
import { livePane } from "../frame/livePanes";
import { panes } from "../frame/tree";
import { tabTitle, type PaneQuestionSource, type TerminalScreenText } from "./paneQuestions";

export function frameQuestionSource(
  state: () => FrameState,
  screen: (paneId: string) => TerminalScreenText | undefined,
): PaneQuestionSource {
  return {
    tabs: () =>
      activeGroup(state()).tabs.map((tab) => ({
        id: tab.id,
        title: tabTitle(tab),
        activePaneId: tab.activePaneId,
        panes: panes(tab.paneTree),
      })),
    activeTabId: () => activeGroup(state()).activeTabId,
    screen,
  };
}

// The screen a mounted terminal pane shows, read when the question comes.
export function livePaneScreen(paneId: string): TerminalScreenText | undefined {
  const pane = livePane(paneId);
  if (!pane?.visibleRows) return undefined;
  const rows = pane.visibleRows();
  return { rows: rows.length, getVisibleRowText: (row) => rows[row] ?? "" };
}
