// The whole window's arrangement (groups, tabs, panes, counters) and every change the frame's
// views and menu actions make to it. Pure: each operation returns a new state, or the same state
// object when nothing changes, so callers can skip saving and re-rendering.
import { type Direction, type IdSource, type Pane, type Tab, type TabGroup, leaf } from "./model";
import { type FocusDirection, cloneTree, closePane, dragDivider, findPane, firstPane, mapPanes, neighbourPane, panes, splitPane } from "./tree";
import { joinedPaneTitles, lastPart, withReportedCwd } from "./titles";

export interface FrameState {
  groups: TabGroup[];
  activeGroupId: string;
  /** The number the last terminal tab was given. */
  terminalCount: number;
  /** The number the last tab group was given. */
  groupCount: number;
  /** Closed tabs, newest last, for reopening. */
  closedTabs: Tab[];
}

const MAX_CLOSED_TABS = 20;

function basename(path: string): string {
  return lastPart(path);
}

function parentDir(path: string): string | undefined {
  const trimmed = path.replace(/\/+$/, "");
  const cut = trimmed.lastIndexOf("/");
  if (cut < 0) return undefined;
  return cut === 0 ? "/" : trimmed.slice(0, cut);
}

/** A terminal tab numbered `n`, its one pane in `cwd`. */
export function terminalTab(n: number, cwd: string | undefined, ids: IdSource): Tab {
  const title = "Terminal " + n;
  const pane: Pane = { id: ids(), title, ...(cwd !== undefined ? { cwd } : {}) };
  return { id: ids(), title, ...(cwd !== undefined ? { cwd } : {}), kind: "terminal", paneTree: leaf(pane), activePaneId: pane.id };
}

export function agentsTab(ids: IdSource): Tab {
  const pane: Pane = { id: ids(), title: "Agents" };
  return { id: ids(), title: "Agents", kind: "orchestration", paneTree: leaf(pane), activePaneId: pane.id };
}

export function folderEditorTab(folder: string, ids: IdSource): Tab {
  const pane: Pane = { id: ids(), title: "Files", treeSeed: folder, treeExact: true };
  return { id: ids(), title: basename(folder), kind: "editor", paneTree: leaf(pane), activePaneId: pane.id };
}

export function fileEditorTab(file: string, ids: IdSource): Tab {
  const folder = parentDir(file);
  const name = basename(file);
  const tree: Pane = { id: ids(), title: "Files", ...(folder !== undefined ? { treeSeed: folder } : {}) };
  const editor: Pane = { id: ids(), title: name, filePath: file };
  return {
    id: ids(),
    title: name,
    ...(folder !== undefined ? { cwd: folder } : {}),
    kind: "editor",
    paneTree: { kind: "split", id: ids(), direction: "vertical", children: [leaf(tree), leaf(editor)], sizes: [22, 78] },
    activePaneId: editor.id,
  };
}

/** A fresh window: one group holding one terminal tab. */
export function initialFrame(ids: IdSource, cwd?: string): FrameState {
  const tab = terminalTab(1, cwd, ids);
  const group: TabGroup = { id: ids(), name: "Workspace 1", tabs: [tab], activeTabId: tab.id };
  return { groups: [group], activeGroupId: group.id, terminalCount: 1, groupCount: 1, closedTabs: [] };
}

export function activeGroup(state: FrameState): TabGroup {
  return state.groups.find((g) => g.id === state.activeGroupId) ?? state.groups[0]!;
}

export function activeTab(state: FrameState): Tab {
  const group = activeGroup(state);
  return group.tabs.find((t) => t.id === group.activeTabId) ?? group.tabs[0]!;
}

function withTitle(tab: Tab): Tab {
  if (tab.kind !== "terminal") return tab;
  const title = joinedPaneTitles(tab);
  return title === tab.title ? tab : { ...tab, title };
}

function updateGroup(state: FrameState, groupId: string, change: (g: TabGroup) => TabGroup): FrameState {
  let changed = false;
  const groups = state.groups.map((g) => {
    if (g.id !== groupId) return g;
    const next = change(g);
    if (next !== g) changed = true;
    return next;
  });
  return changed ? { ...state, groups } : state;
}

function groupOfTab(state: FrameState, tabId: string): TabGroup | undefined {
  return state.groups.find((g) => g.tabs.some((t) => t.id === tabId));
}

function updateTab(state: FrameState, tabId: string, change: (t: Tab) => Tab): FrameState {
  const group = groupOfTab(state, tabId);
  if (!group) return state;
  return updateGroup(state, group.id, (g) => {
    let changed = false;
    const tabs = g.tabs.map((t) => {
      if (t.id !== tabId) return t;
      const next = change(t);
      if (next === t) return t;
      changed = true;
      return withTitle(next);
    });
    return changed ? { ...g, tabs } : g;
  });
}

function addTab(state: FrameState, tab: Tab): FrameState {
  const group = activeGroup(state);
  const at = group.tabs.findIndex((t) => t.id === group.activeTabId) + 1;
  return updateGroup(state, group.id, (g) => {
    const tabs = [...g.tabs];
    tabs.splice(at > 0 ? at : tabs.length, 0, tab);
    return { ...g, tabs, activeTabId: tab.id };
  });
}

export function newTerminalTab(state: FrameState, ids: IdSource, cwd?: string): FrameState {
  const n = state.terminalCount + 1;
  return { ...addTab(state, terminalTab(n, cwd, ids)), terminalCount: n };
}

export function newGroup(state: FrameState, ids: IdSource, cwd?: string): FrameState {
  const g = state.groupCount + 1;
  const n = state.terminalCount + 1;
  const tab = terminalTab(n, cwd, ids);
  const group: TabGroup = { id: ids(), name: "Workspace " + g, tabs: [tab], activeTabId: tab.id };
  return { ...state, groups: [...state.groups, group], activeGroupId: group.id, terminalCount: n, groupCount: g };
}

/** Closes a group unless it is the only one. */
export function closeGroup(state: FrameState, groupId: string): FrameState {
  const at = state.groups.findIndex((g) => g.id === groupId);
  if (at < 0 || state.groups.length === 1) return state;
  const groups = state.groups.filter((g) => g.id !== groupId);
  const activeGroupId = state.activeGroupId === groupId ? groups[Math.min(at, groups.length - 1)]!.id : state.activeGroupId;
  return { ...state, groups, activeGroupId };
}

export function selectGroup(state: FrameState, groupId: string): FrameState {
  if (state.activeGroupId === groupId || !state.groups.some((g) => g.id === groupId)) return state;
  return { ...state, activeGroupId: groupId };
}

export function selectTab(state: FrameState, tabId: string): FrameState {
  const group = groupOfTab(state, tabId);
  if (!group) return state;
  const next = updateGroup(state, group.id, (g) => (g.activeTabId === tabId ? g : { ...g, activeTabId: tabId }));
  return selectGroup(next, group.id);
}

/** Next (+1) or previous (-1) tab of the active group, wrapping around. */
export function cycleTab(state: FrameState, step: 1 | -1): FrameState {
  const group = activeGroup(state);
  const at = group.tabs.findIndex((t) => t.id === group.activeTabId);
  const n = group.tabs.length;
  return selectTab(state, group.tabs[(((at + step) % n) + n) % n]!.id);
}

/** Closes a tab; the last tab of a group is never closed. */
export function closeTab(state: FrameState, tabId: string): FrameState {
  const group = groupOfTab(state, tabId);
  if (!group || group.tabs.length === 1) return state;
  const at = group.tabs.findIndex((t) => t.id === tabId);
  const closed = group.tabs[at]!;
  const next = updateGroup(state, group.id, (g) => {
    const tabs = g.tabs.filter((t) => t.id !== tabId);
    const activeTabId = g.activeTabId === tabId ? tabs[Math.min(at, tabs.length - 1)]!.id : g.activeTabId;
    return { ...g, tabs, activeTabId };
  });
  return { ...next, closedTabs: [...next.closedTabs, closed].slice(-MAX_CLOSED_TABS) };
}

/** Opens the most recently closed tab again, with new ids (its panes start new sessions). */
export function reopenTab(state: FrameState, ids: IdSource): FrameState {
  const tab = state.closedTabs[state.closedTabs.length - 1];
  if (!tab) return state;
  const reopened = withNewIds(tab, ids);
  return { ...addTab(state, reopened), closedTabs: state.closedTabs.slice(0, -1) };
}

function withNewIds(tab: Tab, ids: IdSource): Tab {
  const tree = cloneTree(tab.paneTree, ids);
  const oldIndex = panes(tab.paneTree).findIndex((p) => p.id === tab.activePaneId);
  const fresh = panes(tree);
  return { ...tab, id: ids(), paneTree: tree, activePaneId: (fresh[oldIndex] ?? fresh[0]!).id };
}

export function duplicateTab(state: FrameState, tabId: string, ids: IdSource): FrameState {
  const group = groupOfTab(state, tabId);
  const tab = group?.tabs.find((t) => t.id === tabId);
  if (!tab) return state;
  return addTab(selectTab(state, tabId), withNewIds(tab, ids));
}

/** Splits the tab's active pane; the new terminal pane starts in the same directory. */
export function splitActivePane(state: FrameState, direction: Direction, ids: IdSource): FrameState {
  const tab = activeTab(state);
  const current = findPane(tab.paneTree, tab.activePaneId) ?? firstPane(tab.paneTree);
  const dir = current.cwd ?? tab.cwd;
  const pane: Pane = { id: ids(), title: "", ...(dir !== undefined ? { cwd: dir } : {}) };
  return updateTab(state, tab.id, (t) => ({
    ...t,
    paneTree: splitPane(t.paneTree, current.id, direction, pane, ids),
    activePaneId: pane.id,
  }));
}

/** Closes a pane; closing a tab's last pane closes the tab. */
export function closePaneIn(state: FrameState, tabId: string, paneId: string): FrameState {
  const group = groupOfTab(state, tabId);
  const tab = group?.tabs.find((t) => t.id === tabId);
  if (!tab || !findPane(tab.paneTree, paneId)) return state;
  const { tree, nextActiveId } = closePane(tab.paneTree, paneId);
  if (tree === null) return closeTab(state, tabId);
  return updateTab(state, tabId, (t) => ({
    ...t,
    paneTree: tree,
    activePaneId: t.activePaneId === paneId ? (nextActiveId ?? firstPane(tree).id) : t.activePaneId,
  }));
}

export function focusPane(state: FrameState, tabId: string, paneId: string): FrameState {
  return updateTab(state, tabId, (t) =>
    t.activePaneId === paneId || !findPane(t.paneTree, paneId) ? t : { ...t, activePaneId: paneId },
  );
}

export function focusNeighbour(state: FrameState, dir: FocusDirection): FrameState {
  const tab = activeTab(state);
  const target = neighbourPane(tab.paneTree, tab.activePaneId, dir);
  return target ? focusPane(state, tab.id, target) : state;
}

export function reportPaneCwd(state: FrameState, paneId: string, cwd: string): FrameState {
  for (const g of state.groups) {
    for (const t of g.tabs) {
      if (!findPane(t.paneTree, paneId)) continue;
      return updateTab(state, t.id, (tab) => {
        const paneTree = mapPanes(tab.paneTree, (p) => (p.id === paneId ? withReportedCwd(p, cwd) : p));
        return paneTree === tab.paneTree ? tab : { ...tab, paneTree };
      });
    }
  }
  return state;
}

export function moveDivider(state: FrameState, tabId: string, splitId: string, index: number, delta: number): FrameState {
  return updateTab(state, tabId, (t) => {
    const paneTree = dragDivider(t.paneTree, splitId, index, delta);
    return paneTree === t.paneTree ? t : { ...t, paneTree };
  });
}
