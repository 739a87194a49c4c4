// The main window's arrangement as plain data: tab groups hold tabs, a tab holds a tree of split
// panes. Values are treated as immutable; every change builds new objects (see tree.ts, frame.ts).
// Ids come from an injectable generator so tests can use predictable ones.

export type Direction = "vertical" | "horizontal";
export type TabKind = "terminal" | "editor" | "orchestration";

/** A pane with neither filePath nor treeSeed is a terminal. */
export interface Pane {
  id: string;
  title: string;
  cwd?: string;
  filePath?: string;
  treeSeed?: string;
  treeExact?: boolean;
}

export interface LeafNode {
  kind: "leaf";
  pane: Pane;
}

/** "vertical": children side by side; "horizontal": stacked. Sizes are percentages summing to 100. */
export interface SplitNode {
  kind: "split";
  id: string;
  direction: Direction;
  children: PaneNode[];
  sizes: number[];
}

export type PaneNode = LeafNode | SplitNode;

export interface Tab {
  id: string;
  title: string;
  customTitle?: string;
  cwd?: string;
  kind: TabKind;
  paneTree: PaneNode;
  activePaneId: string;
}

export interface TabGroup {
  id: string;
  name: string;
  tabs: Tab[];
  activeTabId: string;
}

export type IdSource = () => string;

export const randomId: IdSource = () => crypto.randomUUID();

export function isTerminalPane(pane: Pane): boolean {
  return pane.filePath === undefined && pane.treeSeed === undefined;
}

export function leaf(pane: Pane): LeafNode {
  return { kind: "leaf", pane };
}
