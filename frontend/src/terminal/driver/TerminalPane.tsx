// A terminal pane: the emulator, its session driver and the view of its screen, with the status
// strip once the shell has ended. Mounting starts a session; unmounting closes it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Terminal } from "../core/terminal";
import { TerminalView } from "../terminal_view";
import { registerPane } from "../../frame/livePanes";
import { EXIT_KEPT_TEXT, type DriverLog, type ExitInfo, PaneSession, type PtyTransport, exitText } from "./paneSession";
import { backspaceAtPrompt, encodeKey } from "../core/keys";
import { encodePaste } from "../core/paste";

export interface TerminalPaneProps {
  paneId: string;
  cwd: string | null;
  active: boolean;
  transport: PtyTransport | null;
  log: DriverLog;
  commandDurationThreshold: number;
  scrollback?: number;
  onCwd(path: string): void;
  onFocus(): void;
  onClose(): void;
}

const FONT_FAMILY = "'JetBrains Mono', 'JetBrains Mono Variable', 'Menlo', monospace";
const FONT_SIZE = 14;

interface Cell {
  width: number;
  height: number;
}

function measureCell(host: HTMLElement): Cell {
  const probe = document.createElement("span");
  probe.textContent = "W".repeat(20);
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.style.whiteSpace = "pre";
  host.appendChild(probe);
  const rect = probe.getBoundingClientRect();
  host.removeChild(probe);
  return { width: rect.width / 20 || 8, height: rect.height || 17 };
}

function gridSize(el: HTMLElement, cell: Cell): { rows: number; cols: number } {
  return {
    rows: Math.max(1, Math.floor(el.clientHeight / cell.height)),
    cols: Math.max(1, Math.floor(el.clientWidth / cell.width)),
  };
}

/** Backspace at the prompt: one DEL per code point of a wide grapheme left of the cursor. */
function promptBackspace(term: Terminal): Uint8Array {
  const screen = term.screen;
  const row = screen.bufferRowOfScreenRow(screen.row);
  let cell = screen.col > 0 ? screen.cellAt(row, screen.col - 1) : null;
  if (cell && cell.width === 0 && screen.col > 1) cell = screen.cellAt(row, screen.col - 2);
  return backspaceAtPrompt(cell?.char ?? "", cell?.width ?? 1);
}

export function TerminalPane(props: TerminalPaneProps) {
  const screenRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const sessionRef = useRef<PaneSession | null>(null);
  const termRef = useRef<Terminal | null>(null);
  const paintRef = useRef<(all: boolean) => void>(() => {});
  const [exit, setExit] = useState<ExitInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useLayoutEffect(() => {
    const el = screenRef.current!;
    const rowsEl = rowsRef.current!;
    let running = false;
    const term = new Terminal(
      { rows: 24, cols: 80, ...(props.scrollback !== undefined ? { scrollback: props.scrollback } : {}) },
      {
        reply: (bytes) => sessionRef.current?.reply(bytes),
        cwd: (path) => sessionRef.current?.reportCwd(path),
        marker: (m) => {
          if (m.type === "C") running = true;
          else if (m.type === "A" || m.type === "D") running = false;
        },
      },
    );
    termRef.current = term;

    let view: TerminalView | null = null;
    try {
      view = new TerminalView(el, term, {
        fontFamily: FONT_FAMILY,
        fontSize: FONT_SIZE,
        onInput: (bytes) => sessionRef.current?.write(bytes),
      });
    } catch {
      // No canvas 2D here: the screen is shown as plain text rows.
    }
    const cell = view ? null : measureCell(el);
    const fit = () => {
      if (el.clientWidth === 0 || el.clientHeight === 0) return null;
      return view ? view.fit() : gridSize(el, cell!);
    };
    const { rows, cols } = fit() ?? { rows: 24, cols: 80 };
    term.resize(rows, cols);
    view?.renderer.resize(rows, cols);

    const paintText = (all: boolean) => {
      const screen = term.screen;
      const dirty = all ? { start: 0, end: screen.rows } : screen.takeDirty();
      if (all) screen.takeDirty();
      while (rowsEl.childElementCount < screen.rows) rowsEl.appendChild(document.createElement("div"));
      while (rowsEl.childElementCount > screen.rows) rowsEl.lastElementChild!.remove();
      if (dirty) {
        for (let r = dirty.start; r < dirty.end; r++) {
          const text = screen.rowText(r);
          const row = rowsEl.children[r] as HTMLElement;
          if (row.textContent !== text) row.textContent = text;
        }
      }
    };
    const paint = (all: boolean) => (view ? view.refresh(all) : paintText(all));
    paintRef.current = paint;
    paint(true);

    if (!props.transport) {
      setError("No terminal back-end is available in this page.");
      return () => {
        view?.dispose();
        termRef.current = null;
      };
    }
    const session = new PaneSession({
      transport: props.transport,
      emulator: {
        write: (bytes) => term.write(bytes),
        resize: (r, c) => {
          term.resize(r, c);
          view?.renderer.resize(r, c);
          paint(true);
        },
      },
      rows,
      cols,
      cwd: props.cwd,
      commandDurationThreshold: props.commandDurationThreshold,
      log: props.log,
      callbacks: {
        render: () => paint(false),
        exit: (info) => setExit(info),
        cwd: (path) => propsRef.current.onCwd(path),
        error: (text) => setError(text),
      },
    });
    sessionRef.current = session;
    session.mount();

    let last = { rows, cols };
    const observer = new ResizeObserver(() => {
      const next = fit();
      if (!next || (next.rows === last.rows && next.cols === last.cols)) return;
      last = next;
      const dpr = window.devicePixelRatio || 1;
      session.resize(next.rows, next.cols, Math.round(el.clientWidth * dpr), Math.round(el.clientHeight * dpr));
    });
    observer.observe(el);

    const unregister = registerPane(props.paneId, {
      running: () => running && !session.hasEnded,
      text: () => term.getText(),
      visibleRows: () => term.visibleText(),
      clear: () => {
        term.clear();
        paint(true);
      },
      focus: () => el.focus(),
    });
    return () => {
      unregister();
      observer.disconnect();
      session.unmount();
      view?.dispose();
      sessionRef.current = null;
      termRef.current = null;
    };
    // The session lives as long as the pane: later prop changes are read through propsRef.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (props.active) screenRef.current?.focus();
  }, [props.active]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const term = termRef.current;
    const session = sessionRef.current;
    if (!term || !session) return;
    const plain = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
    const bytes =
      e.key === "Backspace" && plain && term.screen.isAtPrompt()
        ? promptBackspace(term)
        : encodeKey(
            { key: e.key, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey },
            term.screen.modes,
          );
    if (!bytes) return;
    e.preventDefault();
    if (e.ctrlKey && !e.metaKey && !e.altKey && e.key.toLowerCase() === "c") session.interrupt();
    if (term.screen.viewportOffset !== 0) {
      term.screen.scrollToBottom();
      paintRef.current(true);
    }
    session.write(bytes);
  };

  const onPaste = (e: React.ClipboardEvent) => {
    const text = e.clipboardData.getData("text/plain");
    const term = termRef.current;
    if (!text || !term) return;
    e.preventDefault();
    sessionRef.current?.write(encodePaste(text, term.screen.modes.bracketedPaste));
  };

  return (
    <div className="relative flex h-full w-full flex-col bg-neutral-950" data-pane-id={props.paneId}>
      <div
        ref={screenRef}
        tabIndex={0}
        className="relative min-h-0 flex-1 overflow-hidden whitespace-pre font-mono text-[14px] leading-[17px] text-neutral-200 outline-none"
        data-testid="terminal-screen"
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onMouseDown={() => propsRef.current.onFocus()}
      >
        <div ref={rowsRef} />
      </div>
      {error && (
        <div className="flex items-center justify-between bg-red-900/80 px-2 py-1 text-xs text-red-100" role="alert">
          <span>{error}</span>
          <button
            type="button"
            aria-label="Dismiss"
            onClick={() => (sessionRef.current ? sessionRef.current.clearError() : setError(null))}
          >
            ×
          </button>
        </div>
      )}
      {exit && (
        <div
          className="flex items-center gap-3 border-t border-neutral-700 bg-neutral-800 px-2 py-1 text-xs text-neutral-200"
          data-testid="exit-strip"
        >
          <span>
            {exitText(exit)} {EXIT_KEPT_TEXT}
          </span>
          <button
            type="button"
            className="rounded bg-neutral-700 px-2 py-0.5 hover:bg-neutral-600"
            onClick={() => {
              setExit(null);
              sessionRef.current?.restart();
            }}
          >
            Restart
          </button>
          <button
            type="button"
            className="rounded bg-neutral-700 px-2 py-0.5 hover:bg-neutral-600"
            onClick={() => props.onClose()}
          >
            Close
          </button>
        </div>
      )}
    </div>
  );
}
