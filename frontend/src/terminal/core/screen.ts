// The terminal screen model: grid, scrollback, cursor, modes, tab stops, character sets, prompt
// markers, alternate screen, viewport, selection and the dirty-row range the renderer consumes.
// Every operation clamps what it is given to the screen, so no input can leave the cursor outside.
// Not thread-safe; one owner (the page's event loop). The model never calls the renderer.

import {
  ATTR_BOLD,
  ATTR_DIM,
  ATTR_INVERSE,
  ATTR_ITALIC,
  ATTR_STRIKE,
  ATTR_UNDERLINE,
  BLANK,
  CELL_WORDS,
  COMBINED,
  CP_MASK,
  RIGHT_HALF,
  type Cell,
  cellWidth,
  decodeColor,
  Line,
  Scrollback,
  TextTable,
  WIDE,
  WIDTH_SHIFT,
  WRAP_PAD,
} from "./buffer";
import { LINE_DRAWING } from "./charsets";
import {
  isPictographic,
  VS16,
  W_CONTROL,
  W_MODIFIER,
  W_NARROW,
  W_REGIONAL,
  W_TEXT_PICTO,
  PICTOGRAPHIC,
  W_WIDE,
  W_ZERO,
  widthClass,
  widthInfo,
  ZWJ,
} from "./width";

export type CursorShape = "block" | "underline" | "bar" | null;
export type MarkerType = "A" | "B" | "C" | "D";

export interface PromptMarker {
  /** Buffer row: scrollback rows first, then grid rows. */
  row: number;
  type: MarkerType;
  exitCode?: number;
}

export interface Modes {
  applicationCursorKeys: boolean;
  bracketedPaste: boolean;
  modifyOtherKeys: number;
  originMode: boolean;
  autoWrap: boolean;
  insertMode: boolean;
  focusReporting: boolean;
  mouseMode: 0 | 1000 | 1002 | 1003;
  sgrMouse: boolean;
  synchronized: boolean;
  cursorShape: CursorShape;
  cursorBlink: boolean;
}

/** A text selection between two buffer positions (inclusive), in either order. */
export interface SelectionRange {
  start: { row: number; col: number };
  end: { row: number; col: number };
}

export const DEFAULT_SCROLLBACK = 10000;
const MARKER_LIMIT = 1000;
const MARKER_KEEP = 500;
const GRAPHEME_LIMIT = 65536;
const URL_LIMIT = 4096;
const CLUSTER_MAX_UNITS = 32;
const JOIN_CACHE_LIMIT = 65536;

const CHARSET_ASCII = 0;
const CHARSET_LINES = 1;

interface SavedCursor {
  row: number;
  col: number;
  fg: number;
  bg: number;
  wrapPending: boolean;
  originMode: boolean;
  charsets: [number, number];
  activeCharset: number;
}

interface MainState {
  grid: Line[];
  scrollback: Scrollback;
  row: number;
  col: number;
  wrapPending: boolean;
  saved: SavedCursor | null;
  fullCursor: SavedCursor | null;
}

function defaultModes(): Modes {
  return {
    applicationCursorKeys: false,
    bracketedPaste: false,
    modifyOtherKeys: 0,
    originMode: false,
    autoWrap: true,
    insertMode: false,
    focusReporting: false,
    mouseMode: 0,
    sgrMouse: false,
    synchronized: false,
    cursorShape: null,
    cursorBlink: false,
  };
}

/** Stores a row in the scrollback form: trailing blanks dropped unless the next row continues it. */
function storeTrimmed(line: Line, next: Line | undefined): void {
  if (!next || !next.wrapped) line.cols = line.trimmedLength();
}

function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}

export class Screen {
  rows: number;
  cols: number;
  grid: Line[] = [];
  scrollback: Scrollback;
  /** Rows ever dropped from the top of the scrollback; converts stored rows to buffer rows. */
  private dropped = 0;

  row = 0;
  col = 0;
  cursorVisible = true;
  wrapPending = false;
  private saved: SavedCursor | null = null;
  private main: MainState | null = null;

  top = 0;
  bottom: number;
  modes: Modes = defaultModes();
  private tabs: Uint8Array;
  private charsets: [number, number] = [CHARSET_ASCII, CHARSET_ASCII];
  private activeCharset = 0;

  title = "";
  cwd = "";
  /** Current foreground word (colour + attributes), background word and hyperlink id for new cells. */
  fg = 0;
  bg = 0;
  urlId = 0;
  readonly graphemes = new TextTable(GRAPHEME_LIMIT);
  readonly urls = new TextTable(URL_LIMIT);
  /** Grapheme id of "symbol + U+FE0F" per text-presentation symbol. */
  private readonly emojiForm = new Map<number, number>();
  /** (cell content, code point) to the grapheme id of the joined cluster, so repeated sequences skip string work. */
  private readonly joins = new Map<number, number>();
  /** Scratch code units for building row texts. */
  private readonly units: number[] = [];

  private markerRows: number[] = [];
  private markerTypes: MarkerType[] = [];
  private markerCodes: (number | undefined)[] = [];

  viewportOffset = 0;
  pixelOffset = 0;
  private selection: { a: [number, number]; b: [number, number] } | null = null;

  /** Grid rows changed since the last `takeDirty`, as [dirtyStart, dirtyEnd). */
  dirtyStart: number;
  dirtyEnd = 0;

  constructor(rows: number, cols: number, maxScrollback = DEFAULT_SCROLLBACK) {
    this.rows = Math.max(1, Math.floor(rows) || 1);
    this.cols = Math.max(1, Math.floor(cols) || 1);
    this.bottom = this.rows;
    this.scrollback = new Scrollback(maxScrollback);
    for (let r = 0; r < this.rows; r++) this.grid.push(new Line(this.cols));
    this.tabs = this.defaultTabs(this.cols);
    this.dirtyStart = 0;
    this.dirtyEnd = this.rows;
  }

  get altActive(): boolean {
    return this.main !== null;
  }

  // ---- dirty tracking

  private touch(row: number): void {
    if (row < this.dirtyStart) this.dirtyStart = row;
    if (row >= this.dirtyEnd) this.dirtyEnd = row + 1;
  }

  markAllDirty(): void {
    this.dirtyStart = 0;
    this.dirtyEnd = this.rows;
  }

  /** Returns and clears the changed grid rows, or null when nothing changed. */
  takeDirty(): { start: number; end: number } | null {
    if (this.dirtyEnd <= this.dirtyStart) return null;
    const range = { start: this.dirtyStart, end: Math.min(this.dirtyEnd, this.rows) };
    this.dirtyStart = this.rows;
    this.dirtyEnd = 0;
    return range;
  }

  // ---- writing text

  /**
   * Writes the run of printable ASCII bytes that starts at `start` (stopping at the first other byte
   * or at `limit`) and returns where the run ended.
   */
  writeAscii(bytes: Uint8Array, start: number, limit: number): number {
    let i = start;
    if (this.charsets[this.activeCharset] === CHARSET_LINES || this.modes.insertMode) {
      while (i < limit && bytes[i] >= 0x20 && bytes[i] < 0x7f) this.writeCodepoint(bytes[i++]);
      return i;
    }
    const cols = this.cols;
    const fg = this.fg;
    const bg = this.bg;
    const url = this.urlId;
    while (i < limit && bytes[i] >= 0x20 && bytes[i] < 0x7f) {
      if (this.wrapPending) this.wrapToNextRow();
      const line = this.grid[this.row];
      const d = line.data;
      let col = this.col;
      const max = Math.min(cols - col, limit - i);
      if (col > 0 && d[col * CELL_WORDS] === RIGHT_HALF) this.blankCell(line, col - 1);
      let p = col * CELL_WORDS;
      let k = 0;
      if (line.plain && (fg | bg | url) === 0) {
        // Default style on a row without styled cells: only the characters change.
        while (k < max) {
          const b = bytes[i + k];
          if (b < 0x20 || b >= 0x7f) break;
          d[p] = b;
          p += CELL_WORDS;
          k++;
        }
      } else {
        if ((fg | bg | url) !== 0) line.plain = false;
        while (k < max) {
          const b = bytes[i + k];
          if (b < 0x20 || b >= 0x7f) break;
          d[p] = b;
          d[p + 1] = fg;
          d[p + 2] = bg;
          d[p + 3] = url;
          p += CELL_WORDS;
          k++;
        }
      }
      col += k;
      i += k;
      if (col < cols && d[p] === RIGHT_HALF) this.blankCell(line, col);
      this.touch(this.row);
      if (col >= cols) {
        col = cols - 1;
        if (this.modes.autoWrap) {
          this.wrapPending = true;
        } else {
          // Without auto-wrap the rest of the run overwrites the last column.
          while (i < limit && bytes[i] >= 0x20 && bytes[i] < 0x7f) d[col * CELL_WORDS] = bytes[i++];
        }
      }
      this.col = col;
      if (k < max) break;
    }
    return i;
  }

  /** Writes decoded text; plain narrow and wide characters take a fast path, the rest `writeCodepoint`. */
  writeCodepoints(cps: Uint32Array, count: number): void {
    if (this.charsets[this.activeCharset] === CHARSET_LINES || this.modes.insertMode) {
      for (let k = 0; k < count; k++) this.writeCodepoint(cps[k]);
      return;
    }
    const cols = this.cols;
    const fg = this.fg;
    const bg = this.bg;
    const url = this.urlId;
    let k = 0;
    while (k < count) {
      if (this.wrapPending) {
        const info = widthInfo(cps[k]);
        // Only a plain character wraps here; anything else may join the cell under the cursor.
        if (info === W_NARROW || info === W_WIDE) this.wrapToNextRow();
        else {
          this.writeCodepoint(cps[k++]);
          continue;
        }
      }
      const row = this.row;
      const line = this.grid[row];
      const d = line.data;
      let col = this.col;
      const first = k;
      let full = false;
      if ((fg | bg | url) !== 0) line.plain = false;
      // Plain characters up to the end of this row.
      while (k < count) {
        const cp = cps[k];
        const info = widthInfo(cp);
        let width: number;
        if (info === W_NARROW) width = 1;
        else if (info === W_WIDE && col < cols - 1) width = 2;
        else break;
        const p = col * CELL_WORDS;
        if (col > 0 && d[p] === RIGHT_HALF) this.blankCell(line, col - 1);
        if (width === 1) {
          d[p] = cp;
        } else {
          d[p] = cp | WIDE;
          d[p + 4] = RIGHT_HALF;
          d[p + 5] = fg;
          d[p + 6] = bg;
          d[p + 7] = url;
        }
        d[p + 1] = fg;
        d[p + 2] = bg;
        d[p + 3] = url;
        col += width;
        k++;
        if (col >= cols) {
          full = true;
          break;
        }
        if (d[col * CELL_WORDS] === RIGHT_HALF) this.blankCell(line, col);
      }
      if (k > first) this.touch(row);
      if (full) {
        this.col = cols - 1;
        this.wrapPending = this.modes.autoWrap;
        continue;
      }
      this.col = col;
      if (k < count) {
        const cp = cps[k++];
        const info = widthInfo(cp);
        if (info === (W_WIDE | PICTOGRAPHIC) && !this.previousEndsWithZwj()) this.writeCell(cp | WIDE, 2);
        else this.writeCodepoint(cp);
      }
    }
  }

  /** Writes one decoded code point at the cursor (joining it to the previous cell when it extends it). */
  writeCodepoint(cp: number): void {
    if (cp < 0x80 && this.charsets[this.activeCharset] === CHARSET_LINES && LINE_DRAWING[cp] !== 0) {
      cp = LINE_DRAWING[cp];
    }
    const cls = widthClass(cp);
    if (cls === W_CONTROL) return;
    if (cls === W_NARROW) {
      if (isPictographic(cp) && this.previousEndsWithZwj()) this.joinPrevious(cp);
      else this.writeCell(cp, 1);
      return;
    }
    if (cls === W_ZERO) {
      this.joinPrevious(cp);
      return;
    }
    if (cls === W_MODIFIER && this.previousIsPictographic()) {
      this.joinPrevious(cp);
      return;
    }
    if (cls === W_REGIONAL && this.previousIsLoneRegional()) {
      this.joinPrevious(cp);
      return;
    }
    if (isPictographic(cp) && this.previousEndsWithZwj()) {
      this.joinPrevious(cp);
      return;
    }
    if (cls === W_TEXT_PICTO) {
      let id = this.emojiForm.get(cp);
      if (id === undefined) {
        id = this.graphemes.intern(String.fromCodePoint(cp, VS16));
        if (id !== 0) this.emojiForm.set(cp, id);
      }
      this.writeCell(id ? id | COMBINED | WIDE : cp | WIDE, 2);
      return;
    }
    this.writeCell(cp | WIDE, 2);
  }

  private wrapToNextRow(): void {
    this.wrapPending = false;
    this.col = 0;
    this.lineFeed();
    this.grid[this.row].wrapped = true;
  }

  private writeCell(content: number, width: number): void {
    const cols = this.cols;
    if (width > cols) return;
    if (this.wrapPending && this.modes.autoWrap) this.wrapToNextRow();
    this.wrapPending = false;
    if (width === 2 && this.col === cols - 1) {
      if (!this.modes.autoWrap) return;
      const last = this.grid[this.row];
      if (this.col > 0 && cellWidth(last.content(this.col)) === 0) this.blankCell(last, this.col - 1);
      this.blankCell(last, this.col);
      this.grid[this.row].data[this.col * CELL_WORDS] = WRAP_PAD;
      this.touch(this.row);
      this.wrapToNextRow();
    }
    const line = this.grid[this.row];
    const col = this.col;
    if (width === 2 && !this.main && this.skipsRedrawnEmoji(line, col, content)) {
      this.advance(3);
      return;
    }
    if (this.modes.insertMode) this.shiftRight(line, col, width);
    if ((this.fg | this.bg | this.urlId) !== 0) line.plain = false;
    const d = line.data;
    if (col > 0 && cellWidth(d[col * CELL_WORDS]) === 0) this.blankCell(line, col - 1);
    let p = col * CELL_WORDS;
    d[p] = content;
    d[p + 1] = this.fg;
    d[p + 2] = this.bg;
    d[p + 3] = this.urlId;
    if (width === 2) {
      p += CELL_WORDS;
      d[p] = RIGHT_HALF;
      d[p + 1] = this.fg;
      d[p + 2] = this.bg;
      d[p + 3] = this.urlId;
    }
    const next = col + width;
    if (next < cols && cellWidth(d[next * CELL_WORDS]) === 0) this.blankCell(line, next);
    this.touch(this.row);
    this.advance(width);
  }

  private advance(width: number): void {
    const next = this.col + width;
    if (next >= this.cols) {
      this.col = this.cols - 1;
      this.wrapPending = this.modes.autoWrap;
    } else {
      this.col = next;
    }
  }

  /** A shell redrawing a line may send an emoji again that already sits right of the cursor. */
  private skipsRedrawnEmoji(line: Line, col: number, content: number): boolean {
    if (col + 2 >= this.cols) return false;
    if (!line.isBlank(col)) return false;
    if (line.content(col + 1) !== content) return false;
    const cp = content & COMBINED ? 0x1f300 : content & CP_MASK;
    return cp >= 0x1f000 || isPictographic(cp);
  }

  /** Column of the cell a zero-width code point joins, or -1. */
  private previousCol(): number {
    const line = this.grid[this.row];
    let col = this.wrapPending ? this.col : this.col - 1;
    if (col < 0) return -1;
    if (cellWidth(line.content(col)) === 0 && col > 0) col--;
    return col;
  }

  /** First code point of the grapheme in a content word. */
  private firstCodepoint(content: number): number {
    return content & COMBINED ? this.graphemes.text(content & CP_MASK).codePointAt(0)! : content & CP_MASK;
  }

  private previousEndsWithZwj(): boolean {
    const col = this.previousCol();
    if (col < 0) return false;
    const content = this.grid[this.row].content(col);
    // Only a joined cluster can end with a ZWJ.
    if ((content & COMBINED) === 0) return false;
    const text = this.graphemes.text(content & CP_MASK);
    return text.charCodeAt(text.length - 1) === ZWJ;
  }

  private previousIsPictographic(): boolean {
    const col = this.previousCol();
    if (col < 0) return false;
    const cp = this.firstCodepoint(this.grid[this.row].content(col));
    return isPictographic(cp) || cp >= 0x1f300;
  }

  private previousIsLoneRegional(): boolean {
    const col = this.previousCol();
    if (col < 0) return false;
    const content = this.grid[this.row].content(col);
    const cp = content & CP_MASK;
    return (content & COMBINED) === 0 && cp >= 0x1f1e6 && cp <= 0x1f1ff;
  }

  /** Grapheme id of a cell's grapheme extended by one code point: 0 when it cannot grow, -1 when unchanged. */
  private joinedId(content: number, cp: number): number {
    const key = (content & 0xffffff) * 0x200000 + cp;
    const cached = this.joins.get(key);
    if (cached !== undefined) return cached;
    const base = this.contentText(content);
    let id: number;
    if (cp === VS16 && base.includes("\uFE0F")) id = -1;
    else {
      const text = base + String.fromCodePoint(cp);
      id = text.length > CLUSTER_MAX_UNITS ? 0 : this.graphemes.intern(text);
    }
    if (this.joins.size >= JOIN_CACHE_LIMIT) this.joins.clear();
    this.joins.set(key, id);
    return id;
  }

  private joinPrevious(cp: number): void {
    const col = this.previousCol();
    if (col < 0) return;
    const line = this.grid[this.row];
    const content = line.content(col);
    const id = this.joinedId(content, cp);
    if (id <= 0) return;
    let width = cellWidth(content);
    const grow =
      width === 1 &&
      (cp === VS16 ? isPictographic(this.firstCodepoint(content)) : widthClass(cp) !== W_ZERO) &&
      !this.wrapPending &&
      col === this.col - 1 &&
      this.col < this.cols;
    if (grow) width = 2;
    line.data[col * CELL_WORDS] = id | COMBINED | ((width ^ 1) << WIDTH_SHIFT);
    if (grow) {
      const p = this.col * CELL_WORDS;
      if (this.col + 1 < this.cols && cellWidth(line.content(this.col + 1)) === 0) {
        this.blankCell(line, this.col + 1);
      }
      line.data[p] = RIGHT_HALF;
      line.data[p + 1] = line.data[col * CELL_WORDS + 1];
      line.data[p + 2] = line.data[col * CELL_WORDS + 2];
      line.data[p + 3] = line.data[col * CELL_WORDS + 3];
      this.advance(1);
    }
    this.touch(this.row);
  }

  /** Grapheme left of the cursor (the cursor cell while wrap is pending) and its width. */
  graphemeBeforeCursor(): { text: string; width: number } {
    const col = this.previousCol();
    if (col < 0) return { text: "", width: 0 };
    const content = this.grid[this.row].content(col);
    return { text: this.contentText(content), width: cellWidth(content) };
  }

  /** Text of a content word: the grapheme, or "" for the right half of a wide character. */
  contentText(content: number): string {
    if (content & COMBINED) return this.graphemes.text(content & CP_MASK);
    if (cellWidth(content) === 0) return "";
    const cp = content & CP_MASK;
    return cp === 0 ? " " : String.fromCodePoint(cp);
  }

  private blankCell(line: Line, col: number): void {
    const p = col * CELL_WORDS;
    line.data[p] = BLANK;
    line.data[p + 1] = 0;
    line.data[p + 2] = this.bg;
    line.data[p + 3] = 0;
    if (this.bg !== 0) line.plain = false;
  }

  private shiftRight(line: Line, col: number, n: number): void {
    const cols = this.cols;
    if (n >= cols - col) {
      line.fill(col, cols, this.bg);
      return;
    }
    line.data.copyWithin((col + n) * CELL_WORDS, col * CELL_WORDS, (cols - n) * CELL_WORDS);
    line.fill(col, col + n, this.bg);
    if (cellWidth(line.content(cols - 1)) === 2) this.blankCell(line, cols - 1);
  }

  // ---- cursor movement and line feeds

  lineFeed(): void {
    this.wrapPending = false;
    if (this.row === this.bottom - 1) this.scrollUp(1);
    else if (this.row < this.rows - 1) this.row++;
  }

  reverseIndex(): void {
    this.wrapPending = false;
    if (this.row === this.top) this.scrollDown(1);
    else if (this.row > 0) this.row--;
  }

  carriageReturn(): void {
    this.wrapPending = false;
    this.col = 0;
  }

  backspace(): void {
    if (this.wrapPending) {
      this.wrapPending = false;
      return;
    }
    if (this.col > 0) this.col--;
  }

  cursorUp(n: number): void {
    const limit = this.row >= this.top ? this.top : 0;
    this.row = Math.max(limit, this.row - n);
    this.wrapPending = false;
  }

  cursorDown(n: number): void {
    const limit = this.row < this.bottom ? this.bottom - 1 : this.rows - 1;
    this.row = Math.min(limit, this.row + n);
    this.wrapPending = false;
  }

  cursorForward(n: number): void {
    this.col = Math.min(this.cols - 1, this.col + n);
    this.wrapPending = false;
  }

  cursorBack(n: number): void {
    this.col = Math.max(0, this.col - n);
    this.wrapPending = false;
  }

  setColumn(col: number): void {
    this.col = clamp(col, 0, this.cols - 1);
    this.wrapPending = false;
  }

  /** Row in screen terms, or relative to the region top in origin mode. */
  setRow(row: number): void {
    if (this.modes.originMode) this.row = clamp(this.top + row, this.top, this.bottom - 1);
    else this.row = clamp(row, 0, this.rows - 1);
    this.wrapPending = false;
  }

  setCursor(row: number, col: number): void {
    this.setRow(row);
    this.setColumn(col);
  }

  /** Cursor row as reported to the program (relative to the region top in origin mode). */
  reportedRow(): number {
    return this.modes.originMode ? this.row - this.top : this.row;
  }

  tabForward(n: number): void {
    for (let k = 0; k < n && this.col < this.cols - 1; k++) {
      let c = this.col + 1;
      while (c < this.cols - 1 && !this.tabs[c]) c++;
      this.col = c;
    }
    this.wrapPending = false;
  }

  tabBackward(n: number): void {
    for (let k = 0; k < n && this.col > 0; k++) {
      let c = this.col - 1;
      while (c > 0 && !this.tabs[c]) c--;
      this.col = c;
    }
    this.wrapPending = false;
  }

  setTabStop(): void {
    this.tabs[this.col] = 1;
  }

  clearTabStop(all: boolean): void {
    if (all) this.tabs.fill(0);
    else this.tabs[this.col] = 0;
  }

  private defaultTabs(cols: number): Uint8Array {
    const tabs = new Uint8Array(cols);
    for (let c = 8; c < cols; c += 8) tabs[c] = 1;
    return tabs;
  }

  // ---- scrolling

  /** Scrolls the region up by n rows; on the main screen with the region at the top, rows go to the scrollback. */
  scrollUp(n: number): void {
    n = Math.min(n, this.bottom - this.top);
    const toScrollback = this.top === 0 && !this.main;
    for (let k = 0; k < n; k++) {
      const line = this.grid[this.top];
      let fresh: Line | undefined = line;
      if (toScrollback) {
        fresh = this.scrollback.push(line);
        if (fresh) this.dropOldest();
        if (this.viewportOffset > 0) {
          this.viewportOffset = Math.min(this.viewportOffset + 1, this.scrollback.length);
        }
      }
      if (fresh) fresh.reset(this.cols, this.bg);
      else fresh = new Line(this.cols, this.bg);
      const g = this.grid;
      if (this.top === 0 && this.bottom === this.rows) {
        g.shift();
        g.push(fresh);
      } else {
        for (let r = this.top; r < this.bottom - 1; r++) g[r] = g[r + 1];
        g[this.bottom - 1] = fresh;
      }
    }
    this.dirtyStart = Math.min(this.dirtyStart, this.top);
    this.dirtyEnd = Math.max(this.dirtyEnd, this.bottom);
    if (toScrollback) this.markAllDirty();
  }

  scrollDown(n: number): void {
    n = Math.min(n, this.bottom - this.top);
    const g = this.grid;
    for (let k = 0; k < n; k++) {
      const line = g[this.bottom - 1];
      for (let r = this.bottom - 1; r > this.top; r--) g[r] = g[r - 1];
      line.reset(this.cols, this.bg);
      g[this.top] = line;
    }
    this.dirtyStart = Math.min(this.dirtyStart, this.top);
    this.dirtyEnd = Math.max(this.dirtyEnd, this.bottom);
  }

  /** The oldest scrollback row was dropped: markers, selection and viewport follow. */
  private dropOldest(): void {
    this.dropped++;
    if (this.markerRows.length > 0 && this.markerRows[0] < this.dropped) this.pruneMarkers();
  }

  setScrollRegion(top: number, bottom: number): void {
    top = clamp(top, 0, this.rows - 1);
    bottom = clamp(bottom, 1, this.rows);
    if (bottom - top < 2) return;
    this.top = top;
    this.bottom = bottom;
    this.setCursor(0, 0);
  }

  insertLines(n: number): void {
    if (this.row < this.top || this.row >= this.bottom) return;
    const saveTop = this.top;
    this.top = this.row;
    this.scrollDown(n);
    this.top = saveTop;
    this.col = 0;
    this.wrapPending = false;
  }

  deleteLines(n: number): void {
    if (this.row < this.top || this.row >= this.bottom) return;
    const saveTop = this.top;
    this.top = this.row;
    n = Math.min(n, this.bottom - this.top);
    const g = this.grid;
    for (let k = 0; k < n; k++) {
      const line = g[this.top];
      for (let r = this.top; r < this.bottom - 1; r++) g[r] = g[r + 1];
      line.reset(this.cols, this.bg);
      g[this.bottom - 1] = line;
    }
    this.dirtyStart = Math.min(this.dirtyStart, this.top);
    this.dirtyEnd = Math.max(this.dirtyEnd, this.bottom);
    this.top = saveTop;
    this.col = 0;
    this.wrapPending = false;
  }

  // ---- erasing and character insert/delete

  /** Blanks cells [from, to) of a grid row, repairing wide characters cut at either edge. */
  private eraseCells(row: number, from: number, to: number): void {
    const line = this.grid[row];
    from = clamp(from, 0, this.cols);
    to = clamp(to, 0, this.cols);
    if (from >= to) return;
    if (from > 0 && cellWidth(line.content(from)) === 0) this.blankCell(line, from - 1);
    if (to < this.cols && cellWidth(line.content(to)) === 0) this.blankCell(line, to);
    line.fill(from, to, this.bg);
    this.touch(row);
  }

  eraseInDisplay(mode: number): void {
    this.wrapPending = false;
    if (mode === 0) {
      this.eraseCells(this.row, this.col, this.cols);
      for (let r = this.row + 1; r < this.rows; r++) this.eraseRow(r);
    } else if (mode === 1) {
      for (let r = 0; r < this.row; r++) this.eraseRow(r);
      this.eraseCells(this.row, 0, this.col + 1);
    } else if (mode === 2 || mode === 3) {
      for (let r = 0; r < this.rows; r++) this.eraseRow(r);
    }
  }

  private eraseRow(r: number): void {
    this.grid[r].fill(0, this.cols, this.bg);
    this.grid[r].wrapped = false;
    this.touch(r);
  }

  eraseInLine(mode: number): void {
    this.wrapPending = false;
    if (mode === 0) this.eraseCells(this.row, this.col, this.cols);
    else if (mode === 1) this.eraseCells(this.row, 0, this.col + 1);
    else if (mode === 2) this.eraseCells(this.row, 0, this.cols);
  }

  eraseChars(n: number): void {
    this.wrapPending = false;
    this.eraseCells(this.row, this.col, this.col + n);
  }

  insertChars(n: number): void {
    this.wrapPending = false;
    const line = this.grid[this.row];
    if (cellWidth(line.content(this.col)) === 0 && this.col > 0) this.blankCell(line, this.col - 1);
    this.shiftRight(line, this.col, n);
    this.touch(this.row);
  }

  deleteChars(n: number): void {
    this.wrapPending = false;
    const line = this.grid[this.row];
    const cols = this.cols;
    const col = this.col;
    n = Math.min(n, cols - col);
    if (cellWidth(line.content(col)) === 0 && col > 0) this.blankCell(line, col - 1);
    line.data.copyWithin(col * CELL_WORDS, (col + n) * CELL_WORDS, cols * CELL_WORDS);
    line.fill(cols - n, cols, this.bg);
    if (cellWidth(line.content(col)) === 0) this.blankCell(line, col);
    this.touch(this.row);
  }

  // ---- cursor save/restore, character sets

  private cursorState(): SavedCursor {
    return {
      row: this.row,
      col: this.col,
      fg: this.fg,
      bg: this.bg,
      wrapPending: this.wrapPending,
      originMode: this.modes.originMode,
      charsets: [this.charsets[0], this.charsets[1]],
      activeCharset: this.activeCharset,
    };
  }

  private applyCursorState(s: SavedCursor | null): void {
    if (!s) {
      this.row = 0;
      this.col = 0;
      this.fg = 0;
      this.bg = 0;
      this.wrapPending = false;
      this.modes.originMode = false;
      this.charsets = [CHARSET_ASCII, CHARSET_ASCII];
      this.activeCharset = 0;
      return;
    }
    this.row = clamp(s.row, 0, this.rows - 1);
    this.col = clamp(s.col, 0, this.cols - 1);
    this.fg = s.fg;
    this.bg = s.bg;
    this.wrapPending = s.wrapPending && this.modes.autoWrap;
    this.modes.originMode = s.originMode;
    this.charsets = [s.charsets[0], s.charsets[1]];
    this.activeCharset = s.activeCharset;
  }

  saveCursor(): void {
    this.saved = this.cursorState();
  }

  restoreCursor(): void {
    this.applyCursorState(this.saved);
  }

  /** ESC ( F / ESC ) F: designates "0" (line drawing) or anything else (ASCII) for G0 or G1. */
  designateCharset(slot: number, final: number): void {
    this.charsets[slot & 1] = final === 0x30 ? CHARSET_LINES : CHARSET_ASCII;
  }

  /** SO / SI: makes G1 or G0 the active set. */
  shiftCharset(slot: number): void {
    this.activeCharset = slot & 1;
  }

  setOriginMode(on: boolean): void {
    this.modes.originMode = on;
    this.setCursor(0, 0);
  }

  // ---- alternate screen

  /** Enters the alternate screen; `fullCursor` keeps the whole cursor state for the way back (mode 1049). */
  enterAlternate(fullCursor: boolean): void {
    if (this.main) return;
    this.main = {
      grid: this.grid,
      scrollback: this.scrollback,
      row: this.row,
      col: this.col,
      wrapPending: this.wrapPending,
      saved: this.saved,
      fullCursor: fullCursor ? this.cursorState() : null,
    };
    this.grid = [];
    for (let r = 0; r < this.rows; r++) this.grid.push(new Line(this.cols));
    this.scrollback = new Scrollback(0);
    this.top = 0;
    this.bottom = this.rows;
    this.viewportOffset = 0;
    this.pixelOffset = 0;
    this.selection = null;
    this.markAllDirty();
  }

  leaveAlternate(restoreFull: boolean): void {
    const m = this.main;
    if (!m) return;
    this.main = null;
    this.grid = m.grid;
    this.scrollback = m.scrollback;
    this.row = clamp(m.row, 0, this.rows - 1);
    this.col = clamp(m.col, 0, this.cols - 1);
    this.wrapPending = m.wrapPending;
    this.saved = m.saved;
    if (restoreFull && m.fullCursor) this.applyCursorState(m.fullCursor);
    this.top = 0;
    this.bottom = this.rows;
    this.modes.synchronized = false;
    this.modes.mouseMode = 0;
    this.modes.focusReporting = false;
    this.selection = null;
    this.markAllDirty();
  }

  // ---- prompt markers

  addMarker(type: MarkerType, exitCode?: number): void {
    this.markerRows.push(this.dropped + this.scrollback.length + this.row);
    this.markerTypes.push(type);
    this.markerCodes.push(exitCode);
    if (this.markerRows.length > MARKER_LIMIT) {
      const cut = this.markerRows.length - MARKER_KEEP;
      this.markerRows.splice(0, cut);
      this.markerTypes.splice(0, cut);
      this.markerCodes.splice(0, cut);
    }
  }

  private pruneMarkers(): void {
    let cut = 0;
    while (cut < this.markerRows.length && this.markerRows[cut] < this.dropped) cut++;
    this.markerRows.splice(0, cut);
    this.markerTypes.splice(0, cut);
    this.markerCodes.splice(0, cut);
  }

  private clearMarkers(): void {
    this.markerRows = [];
    this.markerTypes = [];
    this.markerCodes = [];
  }

  get markers(): PromptMarker[] {
    return this.markerRows.map((r, i) => {
      const m: PromptMarker = { row: r - this.dropped, type: this.markerTypes[i] };
      if (this.markerCodes[i] !== undefined) m.exitCode = this.markerCodes[i];
      return m;
    });
  }

  /** True at a shell prompt: the last marker is a prompt or command start, and the view follows output. */
  isAtPrompt(): boolean {
    if (this.main || this.viewportOffset > 0 || this.markerTypes.length === 0) return false;
    const last = this.markerTypes[this.markerTypes.length - 1];
    return last === "A" || last === "B";
  }

  // ---- resize, reset, clear

  resize(rows: number, cols: number): void {
    rows = Math.max(1, Math.floor(rows) || 1);
    cols = Math.max(1, Math.floor(cols) || 1);
    if (rows === this.rows && cols === this.cols) return;
    if (this.main) {
      this.fitGrid(this.grid, rows, cols);
      this.fitGrid(this.main.grid, rows, cols);
      this.main.row = Math.min(this.main.row, rows - 1);
      this.main.col = Math.min(this.main.col, cols - 1);
      this.rows = rows;
      this.cols = cols;
      this.row = Math.min(this.row, rows - 1);
      this.col = Math.min(this.col, cols - 1);
    } else if (cols !== this.cols) {
      this.reflow(rows, cols);
    } else {
      this.resizeRows(rows);
    }
    const cut = this.scrollback.replace(this.scrollback.toArray());
    for (let k = 0; k < cut; k++) this.dropOldest();
    this.top = 0;
    this.bottom = this.rows;
    this.wrapPending = false;
    this.viewportOffset = 0;
    this.pixelOffset = 0;
    this.selection = null;
    this.tabs = this.defaultTabs(this.cols);
    if (this.saved) {
      this.saved.row = Math.min(this.saved.row, this.rows - 1);
      this.saved.col = Math.min(this.saved.col, this.cols - 1);
    }
    this.markAllDirty();
  }

  /** Cuts or pads every row to `cols` and the grid to `rows` (alternate screen resize). */
  private fitGrid(grid: Line[], rows: number, cols: number): void {
    while (grid.length > rows) grid.pop();
    while (grid.length < rows) grid.push(new Line(cols));
    for (const line of grid) {
      if (line.cols > cols) {
        line.cols = cols;
        if (cellWidth(line.content(cols - 1)) === 2) line.fill(cols - 1, cols);
      } else {
        line.setCols(cols);
      }
    }
  }

  private resizeRows(rows: number): void {
    const grid = this.grid;
    // Shrinking: blank rows below the cursor go first, then top rows move to the scrollback.
    while (grid.length > rows && grid.length - 1 > this.row && grid[grid.length - 1].trimmedLength() === 0) {
      grid.pop();
    }
    while (grid.length > rows) {
      const line = grid.shift()!;
      storeTrimmed(line, grid[0]);
      if (this.scrollback.push(line)) this.dropOldest();
      this.row--;
    }
    // Growing: rows come back from the scrollback first, then blank rows are added.
    while (grid.length < rows && this.scrollback.length > 0) {
      const line = this.scrollback.pop()!;
      line.setCols(this.cols);
      grid.unshift(line);
      this.row++;
    }
    while (grid.length < rows) grid.push(new Line(this.cols));
    this.rows = rows;
    this.row = clamp(this.row, 0, rows - 1);
  }

  /** Re-wraps scrollback and grid to a new width, keeping the cursor in its logical line. */
  private reflow(rows: number, cols: number): void {
    const all = this.scrollback.toArray();
    const cursorIndex = all.length + this.row;
    for (const line of this.grid) all.push(line);
    // Drop blank rows after the cursor's row; they are padded back below.
    let last = all.length - 1;
    while (last > cursorIndex && all[last].trimmedLength() === 0 && !all[last].wrapped) last--;
    const out: Line[] = [];
    let cursorRow = 0;
    let cursorCol = 0;
    let i = 0;
    while (i <= last) {
      // One logical line: rows i..j joined along their wrapped flags.
      let j = i;
      while (j + 1 <= last && all[j + 1].wrapped) j++;
      let cursorOffset = -1;
      let total = 0;
      const segs: Line[] = [];
      const lens: number[] = [];
      for (let r = i; r <= j; r++) {
        const line = all[r];
        // Rows that continue are full width, except a blank last cell left where a wide character wrapped.
        let len = r === j ? line.trimmedLength() : this.cols;
        if (r < j && line.content(this.cols - 1) === WRAP_PAD) len--;
        if (r === cursorIndex) cursorOffset = total + this.col;
        segs.push(line);
        lens.push(len);
        total += len;
      }
      if (i === j && cursorOffset < 0 && total <= cols) {
        // A single row that fits: kept as it is, cut or padded to the new width.
        const line = all[i];
        if (line.cols > cols) line.cols = cols;
        line.setCols(cols);
        out.push(line);
        i = j + 1;
        continue;
      }
      let line = new Line(cols);
      let col = 0;
      let placedCursor = false;
      let c = 0;
      for (let sgi = 0; sgi < segs.length; sgi++) {
        const src = segs[sgi].data;
        if (!segs[sgi].plain) line.plain = false;
        const stored = segs[sgi].cols;
        const len = lens[sgi];
        for (let sc = 0; sc < len; sc++, c++) {
          const content = sc < stored ? src[sc * CELL_WORDS] : BLANK;
          const w = cellWidth(content);
          if (w === 0 && c > 0) continue;
          const need = w === 2 ? 2 : 1;
          if (col + need > cols) {
            if (col < cols) line.data[col * CELL_WORDS] = WRAP_PAD;
            out.push(line);
            line = new Line(cols);
            line.wrapped = true;
            if (!segs[sgi].plain) line.plain = false;
            col = 0;
          }
          if (c === cursorOffset) {
            cursorRow = out.length;
            cursorCol = col;
            placedCursor = true;
          }
          if (need > cols) {
            col++;
            continue;
          }
          const d = line.data;
          for (let k = 0; k < need; k++) {
            const from = (sc + k) * CELL_WORDS;
            const to = (col + k) * CELL_WORDS;
            if (sc + k < stored) {
              d[to] = src[from];
              d[to + 1] = src[from + 1];
              d[to + 2] = src[from + 2];
              d[to + 3] = src[from + 3];
            } else {
              d[to] = k === 0 ? BLANK : RIGHT_HALF;
            }
          }
          if (cursorOffset === c + 1 && w === 2) {
            // Cursor sat on the right half: keep it there.
            cursorRow = out.length;
            cursorCol = col + 1;
            placedCursor = true;
          }
          col += need;
        }
      }
      out.push(line);
      if (cursorOffset >= 0 && !placedCursor) {
        // The cursor is past the end of the text: continue counting blank cells.
        let r = out.length - 1;
        let cc = col + (cursorOffset - total);
        while (cc >= cols) {
          const more = new Line(cols);
          more.wrapped = true;
          out.push(more);
          cc -= cols;
          r++;
        }
        cursorRow = r;
        cursorCol = cc;
      }
      i = j + 1;
    }
    // The cursor's row stays at the same screen row where possible.
    let start = Math.max(0, cursorRow - this.row);
    if (out.length - start < rows) start = Math.max(0, Math.min(start, out.length - rows));
    if (cursorRow - start >= rows) start = cursorRow - rows + 1;
    const grid = out.slice(start, start + rows);
    while (grid.length < rows) grid.push(new Line(cols));
    const back = out.slice(0, start);
    for (let k = 0; k < back.length; k++) storeTrimmed(back[k], out[k + 1]);
    this.scrollback.clear();
    this.scrollback.replace(back);
    this.grid = grid;
    this.rows = rows;
    this.cols = cols;
    this.row = clamp(cursorRow - start, 0, rows - 1);
    this.col = clamp(cursorCol, 0, cols - 1);
    this.clearMarkers();
  }

  /** Full reset (ESC c): modes, attributes, region, tabs and character sets to defaults, blank screen. */
  reset(): void {
    if (this.main) this.leaveAlternate(false);
    this.modes = defaultModes();
    this.fg = 0;
    this.bg = 0;
    this.urlId = 0;
    this.saved = null;
    this.charsets = [CHARSET_ASCII, CHARSET_ASCII];
    this.activeCharset = 0;
    this.top = 0;
    this.bottom = this.rows;
    this.tabs = this.defaultTabs(this.cols);
    this.cursorVisible = true;
    for (let r = 0; r < this.rows; r++) this.eraseRow(r);
    this.row = 0;
    this.col = 0;
    this.wrapPending = false;
    this.viewportOffset = 0;
    this.pixelOffset = 0;
    this.markAllDirty();
  }

  /** Clear screen: drops scrollback and prompt markers, blanks the grid, cursor home. */
  clear(): void {
    this.dropped += this.scrollback.length;
    this.scrollback.clear();
    this.clearMarkers();
    for (let r = 0; r < this.rows; r++) this.eraseRow(r);
    this.row = 0;
    this.col = 0;
    this.wrapPending = false;
    this.viewportOffset = 0;
    this.pixelOffset = 0;
    this.selection = null;
    this.markAllDirty();
  }

  setMaxScrollback(max: number): void {
    if (this.main) this.main.scrollback.max = max;
    else this.scrollback.max = max;
    const sb = this.main ? this.main.scrollback : this.scrollback;
    const cut = sb.replace(sb.toArray());
    for (let k = 0; k < cut; k++) this.dropOldest();
    this.viewportOffset = Math.min(this.viewportOffset, this.scrollback.length);
  }

  // ---- buffer rows and viewport

  /** Rows in the buffer: scrollback then grid. */
  get length(): number {
    return this.scrollback.length + this.rows;
  }

  /** Buffer row i (0 = oldest scrollback row). */
  line(i: number): Line | undefined {
    if (i < 0) return undefined;
    const sb = this.scrollback.length;
    return i < sb ? this.scrollback.get(i) : this.grid[i - sb];
  }

  bufferRowOfScreenRow(row: number): number {
    return this.scrollback.length - this.viewportOffset + row;
  }

  screenRowOfBufferRow(bufferRow: number): number {
    return bufferRow - this.scrollback.length + this.viewportOffset;
  }

  scrollLines(delta: number): void {
    const next = clamp(this.viewportOffset + Math.trunc(delta), 0, this.scrollback.length);
    if (next !== this.viewportOffset) {
      this.viewportOffset = next;
      this.markAllDirty();
    }
  }

  /** Smooth scrolling: positive pixels move the view up (into the scrollback). */
  scrollPixels(pixels: number, rowHeight: number): void {
    if (rowHeight <= 0 || !Number.isFinite(pixels)) return;
    let total = this.viewportOffset * rowHeight + this.pixelOffset + pixels;
    total = clamp(total, 0, this.scrollback.length * rowHeight);
    this.viewportOffset = Math.floor(total / rowHeight);
    this.pixelOffset = total - this.viewportOffset * rowHeight;
    this.markAllDirty();
  }

  scrollToBottom(): void {
    if (this.viewportOffset !== 0 || this.pixelOffset !== 0) {
      this.viewportOffset = 0;
      this.pixelOffset = 0;
      this.markAllDirty();
    }
  }

  /** Rows to draw: the viewport plus `above`/`below` extra rows (undefined where there is none). */
  visibleLines(above = 0, below = 0): (Line | undefined)[] {
    const first = this.bufferRowOfScreenRow(0) - above;
    const out: (Line | undefined)[] = [];
    for (let r = 0; r < above + this.rows + below; r++) out.push(this.line(first + r));
    return out;
  }

  // ---- cell and text queries

  /** Readable cell of buffer row `row` (blank beyond the row's stored length). */
  cellAt(row: number, col: number): Cell {
    const line = this.line(row);
    const i = col * CELL_WORDS;
    const inside = line !== undefined && col >= 0 && col < line.cols;
    const content = inside ? line.data[i] : BLANK;
    const fg = inside ? line.data[i + 1] : 0;
    const bg = inside ? line.data[i + 2] : 0;
    const url = inside ? line.data[i + 3] : 0;
    return {
      char: this.contentText(content),
      fg: decodeColor(fg),
      bg: decodeColor(bg),
      attrs: {
        bold: (fg & ATTR_BOLD) !== 0,
        italic: (fg & ATTR_ITALIC) !== 0,
        underline: (fg & ATTR_UNDERLINE) !== 0,
        strikethrough: (fg & ATTR_STRIKE) !== 0,
        inverse: (fg & ATTR_INVERSE) !== 0,
        dim: (fg & ATTR_DIM) !== 0,
        url: this.urls.text(url),
      },
      width: cellWidth(content),
    };
  }

  /** Hyperlink target at a screen cell, or "". */
  hyperlinkAt(screenRow: number, col: number): string {
    const line = this.line(this.bufferRowOfScreenRow(screenRow));
    if (!line || col < 0 || col >= line.cols) return "";
    return this.urls.text(line.data[col * CELL_WORDS + 3]);
  }

  /** Text of cells [from, to) of a row, right halves of wide characters skipped. */
  lineText(line: Line, from = 0, to = line.cols): string {
    const units = this.units;
    units.length = 0;
    to = Math.min(to, line.cols);
    const d = line.data;
    for (let c = Math.max(0, from); c < to; c++) {
      const content = d[c * CELL_WORDS];
      if (cellWidth(content) === 0) continue;
      const cp = content & CP_MASK;
      if (content & COMBINED) {
        const text = this.graphemes.text(cp);
        for (let k = 0; k < text.length; k++) units.push(text.charCodeAt(k));
      } else if (cp === 0) {
        units.push(0x20);
      } else if (cp >= 0x10000) {
        units.push(0xd800 + ((cp - 0x10000) >> 10), 0xdc00 + ((cp - 0x10000) & 0x3ff));
      } else {
        units.push(cp);
      }
    }
    let out = "";
    for (let k = 0; k < units.length; k += 4096) out += String.fromCharCode(...units.slice(k, k + 4096));
    return out;
  }

  /** Text of a visible row, trailing blanks trimmed. */
  rowText(screenRow: number): string {
    const line = this.line(this.bufferRowOfScreenRow(screenRow));
    return line ? this.lineText(line).replace(/ +$/, "") : "";
  }

  /** Scrollback and grid as text: wrapped rows joined, trailing white space and line breaks removed. */
  getText(): string {
    const logical: string[] = [];
    let current = "";
    for (let i = 0; i < this.length; i++) {
      const line = this.line(i)!;
      if (i > 0 && !line.wrapped) {
        logical.push(current.replace(/\s+$/u, ""));
        current = "";
      }
      // Trailing blanks of a row only matter when the next row continues it.
      const next = i + 1 < this.length ? this.line(i + 1)! : undefined;
      current += this.lineText(line, 0, next?.wrapped ? line.cols : line.trimmedLength());
    }
    logical.push(current.replace(/\s+$/u, ""));
    return logical.join("\n").replace(/\n+$/, "");
  }

  /** Memory held by the rows, in bytes (estimate). */
  memoryEstimate(): number {
    let bytes = 0;
    for (let i = 0; i < this.length; i++) bytes += this.line(i)!.data.byteLength + 48;
    if (this.main) for (const line of this.main.grid) bytes += line.data.byteLength + 48;
    return bytes;
  }

  // ---- selection (buffer rows; kept in place while rows scroll off the top)

  setSelection(range: SelectionRange | null): void {
    if (!range) {
      this.selection = null;
    } else {
      this.selection = {
        a: [range.start.row + this.dropped, range.start.col],
        b: [range.end.row + this.dropped, range.end.col],
      };
    }
    this.markAllDirty();
  }

  /** The selection in buffer rows, ordered start before end, or null. */
  getSelection(): SelectionRange | null {
    const s = this.selection;
    if (!s) return null;
    let [a, b] = [s.a, s.b];
    if (a[0] > b[0] || (a[0] === b[0] && a[1] > b[1])) [a, b] = [b, a];
    const start = { row: a[0] - this.dropped, col: a[1] };
    const end = { row: b[0] - this.dropped, col: b[1] };
    if (end.row < 0) return null;
    if (start.row < 0) {
      start.row = 0;
      start.col = 0;
    }
    return { start, end };
  }

  /** Selected text: rows joined with line breaks except along wrapped rows, trailing blanks trimmed. */
  selectedText(): string {
    const sel = this.getSelection();
    if (!sel) return "";
    let out = "";
    for (let r = sel.start.row; r <= sel.end.row && r < this.length; r++) {
      const line = this.line(r)!;
      const from = r === sel.start.row ? sel.start.col : 0;
      const to = r === sel.end.row ? sel.end.col + 1 : line.cols;
      if (r > sel.start.row && !line.wrapped) out += "\n";
      let text = this.lineText(line, from, to);
      const next = this.line(r + 1);
      if (r === sel.end.row || !next || !next.wrapped) text = text.replace(/ +$/, "");
      out += text;
    }
    return out;
  }
}
