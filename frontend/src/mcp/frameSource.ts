// Pane questions answered from the frame: the tabs of the active tab group with their panes in
// tree order, and the terminal screens registered under pane ids. Read at each question.
import { activeGroup, type FrameState } from "../frame/frame";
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
