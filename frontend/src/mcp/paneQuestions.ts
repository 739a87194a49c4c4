// The window's half of the MCP pane bridge: answers each "carvix://mcp-ask" question from the
// frame's tabs and the terminal screens, through one mcp_answer call. Holds no state; the frame
// supplies its tabs and screens at the moment of each question.

export const MCP_ASK_EVENT = "carvix://mcp-ask";

export type PaneKind = "terminal" | "editor" | "tree";

// A pane as the frame keeps it (only what the answers need).
export interface PaneRecord {
  id: string;
  title: string;
  filePath?: string | null;
  treeSeed?: string | null;
}

// One tab of the current workspace with its panes in tree order (depth first, left to right).
export interface PaneTab {
  id: string;
  title: string; // see tabTitle
  activePaneId: string | null;
  panes: PaneRecord[];
}

// What a terminal pane registers with the frame.
export interface TerminalScreenText {
  rows: number;
  getVisibleRowText(row: number): string;
}

export interface PaneQuestionSource {
  tabs(): PaneTab[];
  activeTabId(): string | null;
  screen(paneId: string): TerminalScreenText | undefined;
}

export interface PaneDescription {
  id: string;
  title: string;
  kind: PaneKind;
  focused: boolean;
}

export interface PaneQuestion {
  id: number;
  kind: string;
  pane?: string;
}

export type PaneAnswer = { result: unknown } | { error: string };

// The tab's title as questions see it: its custom title, else its title, else "Terminal".
export function tabTitle(tab: { customTitle?: string | null; title?: string | null }): string {
  return tab.customTitle || tab.title || "Terminal";
}

export function paneKind(pane: Pick<PaneRecord, "filePath" | "treeSeed">): PaneKind {
  if (pane.treeSeed) return "tree";
  if (pane.filePath) return "editor";
  return "terminal";
}

export function describePanes(tabs: PaneTab[], activeTabId: string | null): PaneDescription[] {
  const panes: PaneDescription[] = [];
  for (const tab of tabs) {
    const tabLabel = tab.title.trim() || "Tab";
    for (const pane of tab.panes) {
      const kind = paneKind(pane);
      const paneTitle = pane.title.trim() || kind;
      panes.push({
        id: pane.id,
        title: paneTitle === tabLabel ? paneTitle : `${tabLabel} — ${paneTitle}`,
        kind,
        focused: tab.id === activeTabId && pane.id === tab.activePaneId,
      });
    }
  }
  return panes;
}

// The rows now on view, trailing white space removed, trailing empty rows dropped.
export function screenText(screen: TerminalScreenText): string {
  const rows: string[] = [];
  for (let row = 0; row < screen.rows; row++) rows.push(screen.getVisibleRowText(row).trimEnd());
  while (rows.length > 0 && rows[rows.length - 1] === "") rows.pop();
  return rows.join("\n");
}

export function answerPaneQuestion(question: PaneQuestion, source: PaneQuestionSource): PaneAnswer {
  if (question.kind === "panes") {
    return { result: { panes: describePanes(source.tabs(), source.activeTabId()) } };
  }
  if (question.kind === "screen") {
    if (!question.pane) return { error: "no pane was named" };
    const screen = source.screen(question.pane);
    if (!screen) return { error: `pane ${question.pane} has no terminal screen` };
    return { result: { screen: screenText(screen) } };
  }
  return { error: `carvix cannot answer "${question.kind}"` };
}

export type Listen = (event: string, handler: (payload: unknown) => void) => (() => void) | Promise<() => void>;
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

// Listens for pane questions and answers each one; the returned stop also undoes a registration
// that completes after it was called.
export function listenForPaneQuestions(listen: Listen, invoke: Invoke, source: PaneQuestionSource): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  Promise.resolve(listen(MCP_ASK_EVENT, (payload) => {
    const question = payload as PaneQuestion;
    if (typeof question?.id !== "number") return; // nothing to answer to
    let answer: PaneAnswer;
    try {
      answer = answerPaneQuestion(question, source);
    } catch (error) {
      answer = { error: String(error) };
    }
    invoke("mcp_answer", { id: question.id, ...answer }).catch(() => {});
  })).then(
    (undo) => {
      if (stopped) undo();
      else unlisten = undo;
    },
    () => {},
  );
  return () => {
    stopped = true;
    unlisten?.();
    unlisten = undefined;
  };
}
