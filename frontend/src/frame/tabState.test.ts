import { describe, expect, it } from "vitest";
import { closePaneIn, initialFrame, newGroup, newTerminalTab, splitActivePane, activeTab } from "./frame";
import { TAB_STATE_KEY, type StorageLike, restoreTabState, saveTabState, validSizes } from "./tabState";
import { panes } from "./tree";
import { tabDisplayTitle } from "./titles";
import { counterIds } from "./testIds";

function memoryStorage(initial?: unknown): StorageLike & { data: Map<string, string> } {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(TAB_STATE_KEY, typeof initial === "string" ? initial : JSON.stringify(initial));
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

/** A readable outline of a restored window: group name, then each tab's title and pane layout. */
function outline(storage: StorageLike, label = "main") {
  const state = restoreTabState(storage, label, counterIds());
  return {
    active: state.groups.findIndex((g) => g.id === state.activeGroupId),
    groups: state.groups.map((g) => ({
      name: g.name,
      active: g.tabs.findIndex((t) => t.id === g.activeTabId),
      tabs: g.tabs.map((t) => ({
        title: t.title,
        kind: t.kind,
        layout: t.paneTree.kind === "split" ? [t.paneTree.direction, t.paneTree.sizes.map(Math.round)] : "leaf",
        panes: panes(t.paneTree).map((p) => p.cwd ?? ""),
        activePane: panes(t.paneTree).findIndex((p) => p.id === t.activePaneId),
      })),
    })),
  };
}

describe("saved tab state", () => {
  it("comes back as it was saved, with new ids", () => {
    const ids = counterIds();
    let state = newTerminalTab(initialFrame(ids, "/home/u"), ids, "/srv");
    state = splitActivePane(state, "horizontal", ids);
    state = newGroup(state, ids);
    const storage = memoryStorage();
    saveTabState(storage, "main", state);

    const saved = JSON.parse(storage.data.get(TAB_STATE_KEY)!);
    expect(JSON.stringify(saved)).not.toContain(activeTab(state).activePaneId);
    const restored = restoreTabState(storage, "main", () => "new" + Math.random());
    expect(restored.groups.map((g) => g.tabs.map(tabDisplayTitle))).toEqual([["u", "srv | srv"], ["Terminal 3"]]);
    expect(outline(storage)).toMatchObject({
      active: 1,
      groups: [
        { name: "Workspace 1", active: 1, tabs: [{}, { layout: ["horizontal", [50, 50]], activePane: 1 }] },
        { name: "Workspace 2" },
      ],
    });
    expect(restored.terminalCount).toBe(3);
  });

  it("is written and read by the main window only", () => {
    const ids = counterIds();
    const storage = memoryStorage({ tabs: [{ cwd: "/kept" }] });
    for (const label of ["settings-window", "main-1700000000000"]) {
      saveTabState(storage, label, initialFrame(ids));
      expect(restoreTabState(storage, label, ids).groups[0]!.tabs[0]!.cwd).toBeUndefined();
    }
    expect(outline(storage).groups[0]!.tabs[0]!.panes).toEqual(["/kept"]);
  });

  it("restores the older forms", () => {
    const storage = memoryStorage({
      activeTabIndex: 5,
      tabs: [
        { title: "Old", cwd: "/t", panes: [{ cwd: "/a" }, { cwd: "/b", title: "x" }], splitDirection: "horizontal", paneSizes: [30, 70] },
        { kind: "terminal", panes: [{ cwd: "/a" }, { cwd: "/b" }, { cwd: "/c" }], paneSizes: [50, 50] },
        { kind: "orchestration" },
        { kind: "editor", cwd: "/e" },
      ],
    });
    expect(outline(storage)).toEqual({
      active: 0,
      groups: [
        {
          name: "Default",
          active: 3,
          tabs: [
            { title: "Old", kind: "terminal", layout: ["horizontal", [30, 70]], panes: ["/a", "/b"], activePane: 0 },
            { title: "Terminal", kind: "terminal", layout: ["vertical", [33, 33, 33]], panes: ["/a", "/b", "/c"], activePane: 0 },
            { title: "Agents", kind: "orchestration", layout: "leaf", panes: [""], activePane: 0 },
            { title: "Editor", kind: "editor", layout: "leaf", panes: ["/e"], activePane: 0 },
          ],
        },
      ],
    });
  });

  it("drops groups without tabs and names unnamed ones", () => {
    const tab = { kind: "terminal", tree: { kind: "leaf", pane: { title: "Terminal 1" } } };
    const storage = memoryStorage({ activeWorkspaceIndex: 2, workspaces: [{ name: "empty", tabs: [] }, { tabs: [tab] }, { tabs: [tab, tab], activeTabIndex: -3 }] });
    expect(outline(storage)).toMatchObject({ active: 1, groups: [{ name: "Workspace 1" }, { name: "Workspace 2", active: 0 }] });
  });

  it("falls back to equal sizes when saved sizes are not valid", () => {
    expect(validSizes([30, 70], 2)).toEqual([30, 70]);
    for (const bad of [[50], [60, 60], [100, 0], [-10, 110], ["50", 50], null, [NaN, 100]]) {
      expect(validSizes(bad, 2)).toEqual([50, 50]);
    }
  });

  it.each([["not json"], [JSON.stringify({ workspaces: [{ tabs: [] }] })], [JSON.stringify([1])], [JSON.stringify({ tabs: [{ tree: { kind: "split", children: [] } }] })]])(
    "starts afresh from %s",
    (raw) => {
      expect(outline(memoryStorage(raw))).toEqual({
        active: 0,
        groups: [{ name: "Workspace 1", active: 0, tabs: [{ title: "Terminal 1", kind: "terminal", layout: "leaf", panes: [""], activePane: 0 }] }],
      });
    },
  );

  it("ignores a failing storage", () => {
    const storage: StorageLike = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    const ids = counterIds();
    expect(() => saveTabState(storage, "main", initialFrame(ids))).not.toThrow();
    expect(restoreTabState(storage, "main", ids).groups).toHaveLength(1);
  });
});

describe("closing panes through the frame", () => {
  it("closes the tab with its last pane, but never a group's last tab", () => {
    const ids = counterIds();
    let state = newTerminalTab(initialFrame(ids), ids);
    const tab = activeTab(state);
    state = closePaneIn(state, tab.id, tab.activePaneId);
    expect(state.groups[0]!.tabs).toHaveLength(1);
    const last = activeTab(state);
    expect(closePaneIn(state, last.id, last.activePaneId)).toBe(state);
  });
});
