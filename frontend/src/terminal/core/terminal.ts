// The terminal emulator as the pane uses it: bytes in (`write`), a screen model out, events for
// replies, title, working directory, prompt markers, bell and mode changes. Runs without a DOM
// (the page, node benchmarks and headless screens alike). Single-threaded, one owner.

import { SequenceHandler, type TerminalEvents } from "./handler";
import { Parser } from "./parser";
import { DEFAULT_SCROLLBACK, Screen } from "./screen";
import { serialize, serializeText } from "./serialize";

export interface TerminalOptions {
  rows: number;
  cols: number;
  /** Scrollback rows kept on the main screen (10000 by default). */
  scrollback?: number;
}

export class Terminal {
  readonly screen: Screen;
  private readonly parser: Parser;

  constructor(options: TerminalOptions, events: TerminalEvents = {}) {
    this.screen = new Screen(options.rows, options.cols, options.scrollback ?? DEFAULT_SCROLLBACK);
    this.parser = new Parser(new SequenceHandler(this.screen, events));
  }

  /** Feeds program output; sequences may be split across calls anywhere. */
  write(data: Uint8Array | ArrayLike<number>): void {
    this.parser.parse(data instanceof Uint8Array ? data : Uint8Array.from(data));
  }

  get rows(): number {
    return this.screen.rows;
  }

  get cols(): number {
    return this.screen.cols;
  }

  resize(rows: number, cols: number): void {
    this.screen.resize(rows, cols);
  }

  /** Drops scrollback and prompt markers, blanks the grid and homes the cursor. */
  clear(): void {
    this.screen.clear();
  }

  setScrollback(rows: number): void {
    this.screen.setMaxScrollback(Math.max(0, Math.floor(rows)));
  }

  /** Visible grid rows as text (viewport applied), trailing blanks trimmed. */
  visibleText(): string[] {
    const out: string[] = [];
    for (let r = 0; r < this.screen.rows; r++) out.push(this.screen.rowText(r));
    return out;
  }

  /** Scrollback and grid as text, wrapped rows joined. */
  getText(): string {
    return this.screen.getText();
  }

  /** Escape sequences that redraw the visible screen (UTF-8 bytes). */
  serialize(): Uint8Array {
    return serialize(this.screen);
  }

  serializeText(): string {
    return serializeText(this.screen);
  }
}
