// A terminal drawn in a page element: the emulator's screen through a canvas renderer, mouse
// selection with copy, wheel scrolling, and mouse reports when the program asked for them.
// The pane calls `refresh()` after feeding output; nothing here reads the pty or the keyboard.

import { encodeMouse, type MouseAction } from "./core/mouse";
import type { Terminal } from "./core/terminal";
import { CanvasGridRenderer } from "./canvas_renderer";
import { DEFAULT_THEME, type TerminalTheme } from "./palette";
import { ScreenGridSource } from "./screen_grid_source";
import { type BufferPoint, dragRange, lineRange, wordRange } from "./selection";

export interface TerminalViewOptions {
  fontFamily: string;
  fontSize: number;
  lineHeight?: number;
  theme?: TerminalTheme;
  /** Receives mouse reports for the program. */
  onInput?: (bytes: Uint8Array) => void;
}

export class TerminalView {
  readonly renderer: CanvasGridRenderer;
  private readonly source: ScreenGridSource;
  private anchor: BufferPoint | null = null;
  private held = -1;
  private readonly cleanup: (() => void)[] = [];

  constructor(
    readonly element: HTMLElement,
    readonly terminal: Terminal,
    private readonly options: TerminalViewOptions,
  ) {
    const theme = options.theme ?? DEFAULT_THEME;
    this.source = new ScreenGridSource(terminal.screen, theme);
    this.renderer = new CanvasGridRenderer(element, terminal.rows, terminal.cols, {
      fontFamily: options.fontFamily,
      fontSize: options.fontSize,
      lineHeight: options.lineHeight,
      cursorColor: theme.cursor,
      selectionColor: theme.selection,
    });
    const canvas = this.renderer.canvas;
    this.listen(canvas, "mousedown", (e) => this.onMouseDown(e as MouseEvent));
    this.listen(window, "mousemove", (e) => this.onMouseMove(e as MouseEvent));
    this.listen(window, "mouseup", (e) => this.onMouseUp(e as MouseEvent));
    this.listen(canvas, "wheel", (e) => this.onWheel(e as WheelEvent), { passive: false });
    this.listen(element, "copy", (e) => this.onCopy(e as ClipboardEvent));
    this.refresh(true);
  }

  private listen(target: EventTarget, type: string, fn: (e: Event) => void, opts?: AddEventListenerOptions): void {
    target.addEventListener(type, fn, opts);
    this.cleanup.push(() => target.removeEventListener(type, fn, opts));
  }

  /** Draws what changed since the last call (everything when `full`); skipped during synchronized output. */
  refresh(full = false): void {
    const screen = this.terminal.screen;
    if (screen.modes.synchronized && !full) return;
    const dirty = screen.takeDirty();
    if (!full && !dirty && !this.cursorMayHaveMoved()) return;
    this.renderer.render(this.source, full ? null : (dirty ?? { start: 0, end: 0 }));
  }

  private lastCursor = "";

  private cursorMayHaveMoved(): boolean {
    const s = this.terminal.screen;
    const key = s.row + ":" + s.col + ":" + s.cursorVisible + ":" + s.viewportOffset;
    if (key === this.lastCursor) return false;
    this.lastCursor = key;
    return true;
  }

  /** Rows and columns that fit the element at the current font. */
  fit(): { rows: number; cols: number } {
    const { cellWidth, cellHeight } = this.renderer.metrics;
    return {
      rows: Math.max(1, Math.floor(this.element.clientHeight / cellHeight)),
      cols: Math.max(1, Math.floor(this.element.clientWidth / cellWidth)),
    };
  }

  selectedText(): string {
    return this.terminal.screen.selectedText();
  }

  /** Copies the selection to the clipboard; false when nothing is selected. */
  async copySelection(): Promise<boolean> {
    const text = this.selectedText();
    if (text === "") return false;
    await navigator.clipboard.writeText(text);
    return true;
  }

  private onCopy(e: ClipboardEvent): void {
    const text = this.selectedText();
    if (text === "" || !e.clipboardData) return;
    e.clipboardData.setData("text/plain", text);
    e.preventDefault();
  }

  private point(e: MouseEvent): { row: number; col: number; buffer: BufferPoint } {
    const rect = this.renderer.canvas.getBoundingClientRect();
    const cell = this.renderer.cellAt(e.clientX - rect.left, e.clientY - rect.top);
    return { ...cell, buffer: { row: this.terminal.screen.bufferRowOfScreenRow(cell.row), col: cell.col } };
  }

  /** Mouse reporting applies unless Shift is held (Shift always selects). */
  private reports(e: MouseEvent): boolean {
    return this.terminal.screen.modes.mouseMode !== 0 && !e.shiftKey && !!this.options.onInput;
  }

  private report(e: MouseEvent, action: MouseAction, button: number): void {
    const p = this.point(e);
    const modes = this.terminal.screen.modes;
    const bytes = encodeMouse(
      {
        action,
        button,
        row: p.row,
        col: p.col,
        shift: e.shiftKey,
        alt: e.altKey,
        ctrl: e.ctrlKey,
        buttonHeld: this.held >= 0,
      },
      modes,
    );
    if (bytes) this.options.onInput?.(bytes);
  }

  private onMouseDown(e: MouseEvent): void {
    if (this.reports(e)) {
      this.held = e.button;
      this.report(e, "press", e.button);
      e.preventDefault();
      return;
    }
    if (e.button !== 0) return;
    const screen = this.terminal.screen;
    const p = this.point(e).buffer;
    if (e.detail === 2) screen.setSelection(wordRange(screen, p));
    else if (e.detail >= 3) screen.setSelection(lineRange(screen, p.row));
    else {
      screen.setSelection(null);
      this.anchor = p;
    }
    this.refresh();
  }

  private onMouseMove(e: MouseEvent): void {
    if (this.reports(e)) {
      if (e.target === this.renderer.canvas) this.report(e, "motion", this.held);
      return;
    }
    if (!this.anchor) return;
    const head = this.point(e).buffer;
    if (head.row === this.anchor.row && head.col === this.anchor.col) return;
    this.terminal.screen.setSelection(dragRange(this.anchor, head));
    this.refresh();
  }

  private onMouseUp(e: MouseEvent): void {
    if (this.held >= 0) {
      const button = this.held;
      this.held = -1;
      this.report(e, "release", button);
      return;
    }
    this.anchor = null;
  }

  private onWheel(e: WheelEvent): void {
    e.preventDefault();
    if (this.reports(e)) {
      this.report(e, e.deltaY < 0 ? "wheelUp" : "wheelDown", 0);
      return;
    }
    const rows = Math.round(-e.deltaY / this.renderer.metrics.cellHeight) || Math.sign(-e.deltaY) * 1;
    this.terminal.screen.scrollLines(rows);
    this.refresh();
  }

  dispose(): void {
    for (const fn of this.cleanup) fn();
    this.renderer.dispose();
  }
}
