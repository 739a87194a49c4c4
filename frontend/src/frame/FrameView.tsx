// The main window's frame: tab groups in a narrow sidebar, the active group's tab bar, and every
// tab's panes (inactive tabs stay mounted but hidden, so their shells keep running). Menu actions
// arrive as "menu-action" events or from the same shortcuts pressed in the page.
import { useCallback, useEffect, useRef, useState } from "react";
import { Plus, X } from "lucide-react";
import { TerminalPane } from "../terminal/driver/TerminalPane";
import { tabCloseText, windowCloseText } from "./confirm";
import {
  type FrameState,
  activeGroup,
  activeTab,
  closeGroup,
  closePaneIn,
  closeTab,
  cycleTab,
  duplicateTab,
  focusNeighbour,
  focusPane,
  moveDivider,
  newGroup,
  newTerminalTab,
  reopenTab,
  reportPaneCwd,
  selectGroup,
  selectTab,
  splitActivePane,
} from "./frame";
import type { FrameHost } from "./host";
import { menuActionOfKey } from "./keybindings";
import { livePane } from "./livePanes";
import { type Tab, isTerminalPane, randomId } from "./model";
import { layoutTree } from "./layout";
import { restoreTabState, saveTabState } from "./tabState";
import { paneDisplayTitle, tabDisplayTitle } from "./titles";
import { findPane, panes } from "./tree";
import { frameQuestionSource, livePaneScreen } from "../mcp/frameSource";
import { listenForPaneQuestions } from "../mcp/paneQuestions";

interface Question {
  text: string;
  confirm(): void;
}

function tabRunning(tab: Tab): boolean {
  return panes(tab.paneTree).some((p) => livePane(p.id)?.running() ?? false);
}

export function FrameView({ host }: { host: FrameHost }) {
  const [state, setState] = useState<FrameState>(() => restoreTabState(host.storage, host.windowLabel, randomId));
  const [question, setQuestion] = useState<Question | null>(null);
  /** Set once the user closes the window: the panes unmount (closing their sessions), then the window closes. */
  const [closing, setClosing] = useState(false);
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    if (!host.invoke) return;
    return listenForPaneQuestions(host.listen, host.invoke, frameQuestionSource(() => stateRef.current, livePaneScreen));
  }, [host]);

  const update = useCallback((change: (s: FrameState) => FrameState) => setState((s) => change(s)), []);

  useEffect(() => {
    saveTabState(host.storage, host.windowLabel, state);
  }, [host, state.groups, state.activeGroupId]); // eslint-disable-line react-hooks/exhaustive-deps

  const ask = useCallback((text: string | null, then: () => void) => {
    if (text === null) then();
    else setQuestion({ text, confirm: then });
  }, []);

  const requestCloseTab = useCallback(
    (tabId: string) => {
      const tab = stateRef.current.groups.flatMap((g) => g.tabs).find((t) => t.id === tabId);
      if (!tab) return;
      ask(tabCloseText({ unsavedFiles: [], running: tabRunning(tab) }), () => update((s) => closeTab(s, tabId)));
    },
    [ask, update],
  );

  const requestCloseWindow = useCallback(() => {
    const tabs = stateRef.current.groups.flatMap((g) => g.tabs);
    ask(windowCloseText(tabs.map((t) => ({ unsavedFiles: [], running: tabRunning(t) }))), () => setClosing(true));
  }, [ask]);

  useEffect(() => {
    if (closing) host.closeWindow();
  }, [closing, host]);

  const run = useCallback(
    (action: string) => {
      const s = stateRef.current;
      const tab = activeTab(s);
      const cwd = findPane(tab.paneTree, tab.activePaneId)?.cwd ?? tab.cwd;
      switch (action) {
        case "new_tab":
          return update((x) => newTerminalTab(x, randomId, cwd));
        case "new_window":
          return host.newWindow();
        case "reopen_tab":
          return update((x) => reopenTab(x, randomId));
        case "toggle_settings":
          return host.openSettings();
        case "close_tab":
          return requestCloseTab(tab.id);
        case "close_window":
        case "quit_app":
          return requestCloseWindow();
        case "duplicate_tab":
          return update((x) => duplicateTab(x, tab.id, randomId));
        case "split_vertical":
          return update((x) => splitActivePane(x, "vertical", randomId));
        case "split_horizontal":
          return update((x) => splitActivePane(x, "horizontal", randomId));
        case "focus_pane_left":
        case "focus_pane_right":
        case "focus_pane_up":
        case "focus_pane_down":
          return update((x) => focusNeighbour(x, action.slice("focus_pane_".length) as "left"));
        case "next_tab":
          return update((x) => cycleTab(x, 1));
        case "prev_tab":
          return update((x) => cycleTab(x, -1));
        case "clear_screen":
          return livePane(tab.activePaneId)?.clear();
      }
    },
    [host, update, requestCloseTab, requestCloseWindow],
  );

  useEffect(() => host.listen("menu-action", (payload) => typeof payload === "string" && run(payload)), [host, run]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = menuActionOfKey(e);
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      run(action);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [run]);

  const group = activeGroup(state);
  const current = activeTab(state);
  if (closing) return <div className="h-screen w-screen bg-neutral-900" data-testid="app-frame" />;

  return (
    <div className="flex h-screen w-screen bg-neutral-900 text-sm text-neutral-100" data-testid="app-frame">
      <nav className="flex w-36 shrink-0 flex-col gap-1 border-r border-neutral-800 p-1" aria-label="Tab groups">
        {state.groups.map((g) => (
          <div key={g.id} className={"group flex items-center rounded px-2 py-1 " + (g.id === group.id ? "bg-neutral-700" : "hover:bg-neutral-800")}>
            <button type="button" className="flex-1 truncate text-left" onClick={() => update((x) => selectGroup(x, g.id))}>
              {g.name}
            </button>
            {state.groups.length > 1 && (
              <button type="button" aria-label={"Close " + g.name} className="opacity-0 group-hover:opacity-100" onClick={() => update((x) => closeGroup(x, g.id))}>
                <X size={12} />
              </button>
            )}
          </div>
        ))}
        <button type="button" aria-label="New tab group" className="flex items-center gap-1 rounded px-2 py-1 text-neutral-400 hover:bg-neutral-800" onClick={() => update((x) => newGroup(x, randomId))}>
          <Plus size={12} /> Group
        </button>
      </nav>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex h-8 shrink-0 items-stretch border-b border-neutral-800" role="tablist">
          {group.tabs.map((t) => (
            <div
              key={t.id}
              role="tab"
              aria-selected={t.id === current.id}
              data-tab-id={t.id}
              className={"flex max-w-52 items-center gap-2 border-r border-neutral-800 px-3 " + (t.id === current.id ? "bg-neutral-800" : "text-neutral-400 hover:bg-neutral-800/60")}
              onMouseDown={() => update((x) => selectTab(x, t.id))}
            >
              <span className="truncate">{tabDisplayTitle(t)}</span>
              <button type="button" aria-label="Close tab" onMouseDown={(e) => e.stopPropagation()} onClick={() => requestCloseTab(t.id)}>
                <X size={12} />
              </button>
            </div>
          ))}
          <button type="button" aria-label="New tab" className="px-2 text-neutral-400 hover:bg-neutral-800" onClick={() => run("new_tab")}>
            <Plus size={14} />
          </button>
        </div>
        <div className="relative min-h-0 flex-1">
          {state.groups.flatMap((g) =>
            g.tabs.map((t) => (
              <TabPanes
                key={t.id}
                tab={t}
                visible={g.id === group.id && t.id === current.id}
                host={host}
                onFocusPane={(paneId) => update((x) => focusPane(x, t.id, paneId))}
                onClosePane={(paneId) => update((x) => closePaneIn(x, t.id, paneId))}
                onCwd={(paneId, path) => update((x) => reportPaneCwd(x, paneId, path))}
                onDrag={(splitId, index, delta) => update((x) => moveDivider(x, t.id, splitId, index, delta))}
              />
            )),
          )}
        </div>
      </div>
      {question && (
        <div className="fixed inset-0 flex items-center justify-center bg-black/50" role="dialog" aria-modal="true">
          <div className="max-w-md rounded border border-neutral-700 bg-neutral-800 p-4 shadow-xl">
            <p className="mb-4">{question.text}</p>
            <div className="flex justify-end gap-2">
              <button type="button" className="rounded px-3 py-1 hover:bg-neutral-700" onClick={() => setQuestion(null)}>
                Cancel
              </button>
              <button
                type="button"
                autoFocus
                className="rounded bg-red-700 px-3 py-1 hover:bg-red-600"
                onClick={() => {
                  setQuestion(null);
                  question.confirm();
                }}
              >
                Close
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}

interface TabPanesProps {
  tab: Tab;
  visible: boolean;
  host: FrameHost;
  onFocusPane(paneId: string): void;
  onClosePane(paneId: string): void;
  onCwd(paneId: string, path: string): void;
  onDrag(splitId: string, index: number, delta: number): void;
}

/** One tab's panes, each placed by the layout; panes keep their place in React across splits. */
function TabPanes({ tab, visible, host, onFocusPane, onClosePane, onCwd, onDrag }: TabPanesProps) {
  const areaRef = useRef<HTMLDivElement>(null);
  const layout = layoutTree(tab.paneTree);
  const all = panes(tab.paneTree);
  const several = all.length > 1;

  const startDrag = (e: React.PointerEvent, splitId: string, index: number, vertical: boolean, span: number) => {
    e.preventDefault();
    const area = areaRef.current!.getBoundingClientRect();
    const extent = ((vertical ? area.width : area.height) * span) / 100;
    let last = vertical ? e.clientX : e.clientY;
    const move = (m: PointerEvent) => {
      const at = vertical ? m.clientX : m.clientY;
      if (extent > 0) onDrag(splitId, index, ((at - last) / extent) * 100);
      last = at;
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div ref={areaRef} className="absolute inset-0" style={{ visibility: visible ? "visible" : "hidden" }} data-tab-panes={tab.id}>
      {all.map((pane) => {
        const r = layout.panes.get(pane.id)!;
        const active = pane.id === tab.activePaneId;
        return (
          <div
            key={pane.id}
            className={"absolute flex flex-col " + (several && active ? "outline outline-1 -outline-offset-1 outline-sky-700" : "")}
            style={{ left: r.x + "%", top: r.y + "%", width: r.w + "%", height: r.h + "%" }}
          >
            {several && (
              <div className="flex h-6 shrink-0 items-center justify-between bg-neutral-800/60 px-2 text-xs text-neutral-400" onMouseDown={() => onFocusPane(pane.id)}>
                <span className="truncate">{paneDisplayTitle(pane)}</span>
                <button type="button" aria-label="Close pane" onClick={() => onClosePane(pane.id)}>
                  <X size={12} />
                </button>
              </div>
            )}
            <div className="min-h-0 flex-1">
              {isTerminalPane(pane) && tab.kind === "terminal" ? (
                <TerminalPane
                  paneId={pane.id}
                  cwd={pane.cwd ?? null}
                  active={visible && active}
                  transport={host.transport}
                  log={host.log}
                  commandDurationThreshold={host.commandDurationThreshold}
                  onCwd={(path) => onCwd(pane.id, path)}
                  onFocus={() => onFocusPane(pane.id)}
                  onClose={() => onClosePane(pane.id)}
                />
              ) : (
                <div className="p-4 text-neutral-500">{paneDisplayTitle(pane)}</div>
              )}
            </div>
          </div>
        );
      })}
      {layout.dividers.map((d) => (
        <div
          key={d.splitId + ":" + d.index}
          className={"absolute z-10 " + (d.vertical ? "cursor-col-resize" : "cursor-row-resize")}
          style={
            d.vertical
              ? { left: `calc(${d.x}% - 2px)`, top: d.y + "%", width: 4, height: d.h + "%" }
              : { top: `calc(${d.y}% - 2px)`, left: d.x + "%", height: 4, width: d.w + "%" }
          }
          onPointerDown={(e) => startDrag(e, d.splitId, d.index, d.vertical, d.span)}
        />
      ))}
    </div>
  );
}
