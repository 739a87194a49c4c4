// Cell storage of the terminal: rows as typed arrays (four words per cell), interned grapheme and
// hyperlink texts, and the scrollback ring. Cells are packed numbers, never objects; `cellAt` turns
// one into a `Cell` for callers that want the readable form. Owned by one Screen (single-threaded).

/** Words per cell: content, foreground + attributes, background, hyperlink id. */
export const CELL_WORDS = 4;

// Content word: code point (or grapheme id when COMBINED is set) in bits 0-20, width XOR 1 in bits
// 21-22, so that an all-zero cell is a default blank and rows clear with a plain fill.
export const CP_MASK = 0x1fffff;
export const WIDTH_SHIFT = 21;
export const COMBINED = 1 << 23;
export const BLANK = 0;
/** Content word of the right half of a wide character. */
export const RIGHT_HALF = 1 << WIDTH_SHIFT;
/** The empty last cell of a row left where a wide character moved on to the next row. */
export const WRAP_PAD = 1 << 24;
/** Width bits of a two-cell character. */
export const WIDE = 3 << WIDTH_SHIFT;

// Colour words: value in bits 0-23, mode in bits 24-25. The foreground word carries the attributes.
export const COLOR_MASK = 0x3ffffff;
export const MODE_INDEXED = 1 << 24;
export const MODE_RGB = 2 << 24;
export const MODE_MASK = 3 << 24;
export const ATTR_BOLD = 1 << 26;
export const ATTR_DIM = 1 << 27;
export const ATTR_ITALIC = 1 << 28;
export const ATTR_UNDERLINE = 1 << 29;
export const ATTR_INVERSE = 1 << 30;
export const ATTR_STRIKE = (1 << 31) >>> 0;

export type Color =
  | { kind: "default" }
  | { kind: "indexed"; index: number }
  | { kind: "rgb"; r: number; g: number; b: number };

export interface CellAttrs {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strikethrough: boolean;
  inverse: boolean;
  dim: boolean;
  url: string;
}

export interface Cell {
  char: string;
  fg: Color;
  bg: Color;
  attrs: CellAttrs;
  width: number;
}

export function cellWidth(content: number): number {
  return ((content >>> WIDTH_SHIFT) & 3) ^ 1;
}

export function decodeColor(word: number): Color {
  const mode = word & MODE_MASK;
  if (mode === MODE_INDEXED) return { kind: "indexed", index: word & 0xff };
  if (mode === MODE_RGB) return { kind: "rgb", r: (word >>> 16) & 0xff, g: (word >>> 8) & 0xff, b: word & 0xff };
  return { kind: "default" };
}

// Rows take their storage from shared slabs: one typed-array allocation per many rows is far
// cheaper than one per row when output scrolls into a fresh scrollback.
const SLAB_WORDS = 1 << 18;
let slab = new Uint32Array(SLAB_WORDS);
let slabUsed = 0;

function allocCells(cells: number): Uint32Array {
  const words = cells * CELL_WORDS;
  if (words > SLAB_WORDS / 8) return new Uint32Array(words);
  if (slabUsed + words > SLAB_WORDS) {
    slab = new Uint32Array(SLAB_WORDS);
    slabUsed = 0;
  }
  const view = slab.subarray(slabUsed, slabUsed + words);
  slabUsed += words;
  return view;
}

/** One row of cells. `cols` is the logical length (scrollback rows are stored trimmed). */
export class Line {
  data: Uint32Array;
  cols: number;
  wrapped = false;
  /**
   * True only while every cell has default colours, no attributes and no link (all three attribute
   * words zero), so default-styled text needs to store just the content words. Any write that may
   * store a non-zero attribute word clears it.
   */
  plain: boolean;

  constructor(cols: number, bg = 0) {
    this.data = allocCells(Math.max(cols, 1));
    this.cols = cols;
    this.plain = true;
    if (bg !== 0) this.fill(0, cols, bg);
  }

  /** Blanks cells [from, to) with the given background. */
  fill(from: number, to: number, bg = 0): void {
    const d = this.data;
    d.fill(0, from * CELL_WORDS, to * CELL_WORDS);
    if (bg !== 0) this.plain = false;
    if (bg !== 0) for (let i = from * CELL_WORDS + 2, end = to * CELL_WORDS; i < end; i += CELL_WORDS) d[i] = bg;
  }

  /** Reuses this row for a new blank row of `cols` cells. */
  reset(cols: number, bg = 0): void {
    if (this.data.length < cols * CELL_WORDS) this.data = new Uint32Array(cols * CELL_WORDS);
    this.cols = cols;
    this.wrapped = false;
    this.plain = true;
    this.fill(0, cols, bg);
  }

  /** Changes the logical length, padding with blanks. */
  setCols(cols: number): void {
    if (this.data.length < cols * CELL_WORDS) {
      const grown = new Uint32Array(cols * CELL_WORDS);
      grown.set(this.data.subarray(0, this.cols * CELL_WORDS));
      this.data = grown;
    }
    if (cols > this.cols) this.fill(this.cols, cols);
    this.cols = cols;
  }

  content(col: number): number {
    return this.data[col * CELL_WORDS];
  }

  isBlank(col: number): boolean {
    const i = col * CELL_WORDS;
    const d = this.data;
    const c = d[i];
    return (c === BLANK || c === 0x20 || c === WRAP_PAD) && (d[i + 1] | d[i + 2] | d[i + 3]) === 0;
  }

  /** Length without trailing default blank cells (a written space with default colours is blank). */
  trimmedLength(): number {
    const d = this.data;
    let n = this.cols;
    while (n > 0) {
      const i = (n - 1) * CELL_WORDS;
      const c = d[i];
      if ((c !== BLANK && c !== 0x20 && c !== WRAP_PAD) || (d[i + 1] | d[i + 2] | d[i + 3]) !== 0) break;
      n--;
    }
    return n;
  }

  copyFrom(src: Line): void {
    if (this.data.length < src.cols * CELL_WORDS) this.data = new Uint32Array(src.cols * CELL_WORDS);
    this.data.set(src.data.subarray(0, src.cols * CELL_WORDS));
    this.cols = src.cols;
    this.wrapped = src.wrapped;
    this.plain = src.plain;
  }
}

/** Interned texts (grapheme clusters or hyperlink targets) referred to by number from cells. */
export class TextTable {
  private readonly ids = new Map<string, number>();
  private readonly texts: string[] = [""];

  constructor(private readonly limit: number) {}

  /** Id of `text` (ids start at 1), or 0 when the table is full. */
  intern(text: string): number {
    let id = this.ids.get(text);
    if (id !== undefined) return id;
    if (this.texts.length > this.limit) return 0;
    id = this.texts.length;
    this.texts.push(text);
    this.ids.set(text, id);
    return id;
  }

  text(id: number): string {
    return this.texts[id] ?? "";
  }

  get size(): number {
    return this.texts.length - 1;
  }
}

/** Rows pushed off the top of the main screen, oldest first, in a fixed-capacity ring. */
export class Scrollback {
  private ring: (Line | undefined)[] = [];
  private start = 0;
  length = 0;

  constructor(public max: number) {}

  get(i: number): Line {
    return this.ring[(this.start + i) % this.ring.length]!;
  }

  /** Appends a row; returns the oldest row when it had to be dropped (for reuse), else undefined. */
  push(line: Line): Line | undefined {
    if (this.max <= 0) return line;
    if (this.length < this.max) {
      if (this.ring.length < this.max && this.start === 0 && this.length === this.ring.length) {
        this.ring.push(line);
      } else {
        this.ring[(this.start + this.length) % this.ring.length] = line;
      }
      this.length++;
      return undefined;
    }
    const dropped = this.ring[this.start];
    this.ring[this.start] = line;
    this.start = (this.start + 1) % this.ring.length;
    return dropped;
  }

  /** Removes and returns the newest row. */
  pop(): Line | undefined {
    if (this.length === 0) return undefined;
    this.length--;
    const i = (this.start + this.length) % this.ring.length;
    const line = this.ring[i];
    this.ring[i] = undefined;
    return line;
  }

  /** All rows, oldest first. */
  toArray(): Line[] {
    const out: Line[] = [];
    for (let i = 0; i < this.length; i++) out.push(this.get(i));
    return out;
  }

  /** Replaces the content with `lines` (keeping at most `max`, newest kept); returns how many were cut. */
  replace(lines: Line[]): number {
    const cut = Math.max(0, lines.length - this.max);
    this.ring = lines.slice(cut);
    this.start = 0;
    this.length = this.ring.length;
    return cut;
  }

  clear(): void {
    this.ring = [];
    this.start = 0;
    this.length = 0;
  }
}
