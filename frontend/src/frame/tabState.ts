// The saved arrangement of the main window in browser storage ("carvix-tab-state-v1"): written
// after every change by the window labelled "main" only, read back at its start. Restoring
// accepts the older forms, gives everything new ids and falls back to a fresh window on failure.
import { type Direction, type IdSource, type Pane, type PaneNode, type Tab, type TabGroup, type TabKind, leaf } from "./model";
import { type FrameState, initialFrame } from "./frame";
import { panes } from "./tree";

export const TAB_STATE_KEY = "carvix-tab-state-v1";
export const MAIN_WINDOW_LABEL = "main";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

type SavedNode =
  | { kind: "leaf"; pane: { cwd?: string; title: string; filePath?: string; treeSeed?: string; treeExact?: boolean } }
  | { kind: "split"; direction: Direction; children: SavedNode[]; sizes: number[] };

function saveNode(node: PaneNode): SavedNode {
  if (node.kind === "leaf") {
    const { cwd, title, filePath, treeSeed, treeExact } = node.pane;
    return { kind: "leaf", pane: { cwd, title, filePath, treeSeed, treeExact } };
  }
  return { kind: "split", direction: node.direction, children: node.children.map(saveNode), sizes: node.sizes };
}

function index<T>(items: T[], pick: (t: T) => boolean): number {
  return Math.max(0, items.findIndex(pick));
}

export function savedForm(state: FrameState): unknown {
  return {
    activeWorkspaceIndex: index(state.groups, (g) => g.id === state.activeGroupId),
    workspaces: state.groups.map((g) => ({
      id: g.id,
      name: g.name,
      activeTabIndex: index(g.tabs, (t) => t.id === g.activeTabId),
      tabs: g.tabs.map((t) => ({
        kind: t.kind,
        title: t.title,
        customTitle: t.customTitle,
        cwd: t.cwd,
        tree: saveNode(t.paneTree),
        activePaneIndex: index(panes(t.paneTree), (p) => p.id === t.activePaneId),
      })),
    })),
  };
}

/** Writes the arrangement when `windowLabel` is the main window's; failures are ignored. */
export function saveTabState(storage: StorageLike | null, windowLabel: string, state: FrameState): void {
  if (windowLabel !== MAIN_WINDOW_LABEL || !storage) return;
  try {
    storage.setItem(TAB_STATE_KEY, JSON.stringify(savedForm(state)));
  } catch {
    // Storage full or unavailable: the arrangement is simply not kept.
  }
}

class RestoreError extends Error {}

type Json = Record<string, unknown>;

function isObject(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function text(v: unknown): string | undefined {
  return typeof v === "string" ? v : undefined;
}

function clampIndex(v: unknown, count: number): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return 0;
  return Math.min(Math.max(0, Math.floor(v)), Math.max(0, count - 1));
}

/** The sizes when they are `count` positive numbers summing to 100 (scaled to exactly 100), else equal sizes. */
export function validSizes(sizes: unknown, count: number): number[] {
  const equal = Array.from({ length: count }, () => 100 / count);
  if (!Array.isArray(sizes) || sizes.length !== count) return equal;
  if (!sizes.every((s) => typeof s === "number" && Number.isFinite(s) && s > 0)) return equal;
  const sum = (sizes as number[]).reduce((a, b) => a + b, 0);
  if (Math.abs(sum - 100) > 0.5) return equal;
  return (sizes as number[]).map((s) => (s * 100) / sum);
}

function optional<K extends string>(key: K, value: string | undefined): { [P in K]?: string } {
  return (value !== undefined ? { [key]: value } : {}) as { [P in K]?: string };
}

function restorePane(raw: unknown, ids: IdSource): Pane {
  if (!isObject(raw)) throw new RestoreError();
  return {
    id: ids(),
    title: text(raw.title) ?? "",
    ...optional("cwd", text(raw.cwd)),
    ...optional("filePath", text(raw.filePath)),
    ...optional("treeSeed", text(raw.treeSeed)),
    ...(raw.treeExact === true ? { treeExact: true } : {}),
  };
}

function direction(v: unknown): Direction {
  return v === "horizontal" ? "horizontal" : "vertical";
}

function layout(children: PaneNode[], dir: Direction, sizes: unknown, ids: IdSource): PaneNode {
  if (children.length === 0) throw new RestoreError();
  if (children.length === 1) return children[0]!;
  return { kind: "split", id: ids(), direction: dir, children, sizes: validSizes(sizes, children.length) };
}

function restoreNode(raw: unknown, ids: IdSource, depth = 0): PaneNode {
  if (!isObject(raw) || depth > 64) throw new RestoreError();
  if (raw.kind === "leaf") return leaf(restorePane(raw.pane, ids));
  if (raw.kind !== "split" || !Array.isArray(raw.children)) throw new RestoreError();
  const children = raw.children.map((c) => restoreNode(c, ids, depth + 1));
  return layout(children, direction(raw.direction), raw.sizes, ids);
}

/** A tree from the form before trees were saved: a list of panes laid out in one split. */
function restoreOldPanes(raw: Json, cwd: string | undefined, ids: IdSource): PaneNode {
  const list = Array.isArray(raw.panes) && raw.panes.length > 0 ? raw.panes : [{ cwd }];
  const children = list.map((p) => {
    if (!isObject(p)) throw new RestoreError();
    return leaf({ id: ids(), title: text(p.title) ?? "", ...optional("cwd", text(p.cwd)) });
  });
  return layout(children, direction(raw.splitDirection), raw.paneSizes, ids);
}

const DEFAULT_TITLES: Record<TabKind, string> = { terminal: "Terminal", editor: "Editor", orchestration: "Agents" };

function tabKind(v: unknown): TabKind {
  return v === "editor" || v === "orchestration" ? v : "terminal";
}

function restoreTab(raw: unknown, ids: IdSource): Tab {
  if (!isObject(raw)) throw new RestoreError();
  const kind = tabKind(raw.kind);
  const cwd = text(raw.cwd);
  const tree = raw.tree !== undefined ? restoreNode(raw.tree, ids) : restoreOldPanes(raw, cwd, ids);
  const all = panes(tree);
  return {
    id: ids(),
    title: text(raw.title) ?? DEFAULT_TITLES[kind],
    ...optional("customTitle", text(raw.customTitle)),
    ...optional("cwd", cwd),
    kind,
    paneTree: tree,
    activePaneId: all[clampIndex(raw.activePaneIndex, all.length)]!.id,
  };
}

function restoreForm(data: unknown, ids: IdSource): FrameState | null {
  if (!isObject(data)) return null;
  const rawGroups = Array.isArray(data.workspaces)
    ? data.workspaces
    : [{ name: "Default", tabs: data.tabs, activeTabIndex: data.activeTabIndex }];
  const groups: TabGroup[] = [];
  let terminalCount = 0;
  let activeGroupIndex = clampIndex(Array.isArray(data.workspaces) ? data.activeWorkspaceIndex : 0, rawGroups.length);
  rawGroups.forEach((rawGroup, at) => {
    if (!isObject(rawGroup)) throw new RestoreError();
    const tabs = Array.isArray(rawGroup.tabs) ? rawGroup.tabs.map((t) => restoreTab(t, ids)) : [];
    if (tabs.length === 0) {
      if (at < activeGroupIndex) activeGroupIndex--;
      return;
    }
    terminalCount += tabs.filter((t) => t.kind === "terminal").length;
    groups.push({
      id: ids(),
      name: text(rawGroup.name) ?? "Workspace " + (groups.length + 1),
      tabs,
      activeTabId: tabs[clampIndex(rawGroup.activeTabIndex, tabs.length)]!.id,
    });
  });
  if (groups.length === 0) return null;
  return {
    groups,
    activeGroupId: groups[clampIndex(activeGroupIndex, groups.length)]!.id,
    terminalCount,
    groupCount: groups.length,
    closedTabs: [],
  };
}

/** The window's starting arrangement: the saved one in the main window, else (or on any failure) a fresh one. */
export function restoreTabState(storage: StorageLike | null, windowLabel: string, ids: IdSource): FrameState {
  if (windowLabel === MAIN_WINDOW_LABEL && storage) {
    try {
      const raw = storage.getItem(TAB_STATE_KEY);
      const state = raw === null ? null : restoreForm(JSON.parse(raw), ids);
      if (state) return state;
    } catch {
      // Unreadable or malformed: start afresh.
    }
  }
  return initialFrame(ids);
}
