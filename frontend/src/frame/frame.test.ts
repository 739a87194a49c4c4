import { describe, expect, it } from "vitest";
import {
  activeGroup,
  activeTab,
  agentsTab,
  closeTab,
  cycleTab,
  fileEditorTab,
  folderEditorTab,
  initialFrame,
  newGroup,
  newTerminalTab,
  reopenTab,
  reportPaneCwd,
  splitActivePane,
} from "./frame";
import { panes } from "./tree";
import { tabDisplayTitle } from "./titles";
import { counterIds } from "./testIds";

describe("new tabs", () => {
  it("builds the editor and agents tabs", () => {
    const ids = counterIds();
    const file = fileEditorTab("/w/src/main.ts", ids);
    expect(file).toMatchObject({ title: "main.ts", cwd: "/w/src", kind: "editor", paneTree: { direction: "vertical", sizes: [22, 78] } });
    expect(panes(file.paneTree).map((p) => [p.title, p.treeSeed ?? p.filePath])).toEqual([["Files", "/w/src"], ["main.ts", "/w/src/main.ts"]]);
    expect(file.activePaneId).toBe(panes(file.paneTree)[1]!.id);
    expect(folderEditorTab("/w/proj/", ids)).toMatchObject({ title: "proj", paneTree: { pane: { title: "Files", treeSeed: "/w/proj/", treeExact: true } } });
    expect(agentsTab(ids)).toMatchObject({ title: "Agents", kind: "orchestration", paneTree: { pane: { title: "Agents" } } });
  });

  it("numbers terminal tabs and groups in the order they are made", () => {
    const ids = counterIds();
    let state = newTerminalTab(initialFrame(ids), ids);
    state = newGroup(state, ids);
    state = newTerminalTab(state, ids, "/srv");
    expect(state.groups.map((g) => [g.name, g.tabs.map(tabDisplayTitle)])).toEqual([
      ["Workspace 1", ["Terminal 1", "Terminal 2"]],
      ["Workspace 2", ["Terminal 3", "srv"]],
    ]);
  });
});

describe("tab switching and reopening", () => {
  it("wraps around and reopens the last closed tab with its panes", () => {
    const ids = counterIds();
    let state = newTerminalTab(newTerminalTab(initialFrame(ids), ids), ids);
    expect(activeTab(cycleTab(state, 1)).title).toBe("Terminal 1");
    state = cycleTab(state, -1);
    state = splitActivePane(state, "vertical", ids);
    const closed = activeTab(state);
    state = closeTab(state, closed.id);
    expect(activeGroup(state).tabs.map((t) => t.title)).toEqual(["Terminal 1", "Terminal 3"]);
    state = reopenTab(state, ids);
    const back = activeTab(state);
    expect(back.title).toBe("Terminal 2 | Terminal");
    expect(back.id).not.toBe(closed.id);
    expect(panes(back.paneTree)).toHaveLength(2);
    expect(reopenTab(state, ids)).toBe(state);
  });
});

describe("reported working directory", () => {
  it("renames the pane and the tab", () => {
    const ids = counterIds();
    let state = initialFrame(ids);
    state = reportPaneCwd(state, activeTab(state).activePaneId, "/home/u/proj");
    expect(activeTab(state).title).toBe("proj");
    expect(reportPaneCwd(state, activeTab(state).activePaneId, "/home/u/proj")).toBe(state);
  });
});
