// The drawing contract shared by the terminal and editor panes: a grid of cells read row by row
// from a `GridSource`, drawn by a `GridRenderer` that is told which rows changed. Sources never
// call renderers; the pane asks the model for its changed rows and passes them on.

/** Cell flags in `GridRow.flags`. */
export const CELL_BOLD = 1;
export const CELL_ITALIC = 2;
export const CELL_UNDERLINE = 4;
export const CELL_STRIKE = 8;
export const CELL_SELECTED = 16;
export const CELL_DIM = 32;

/** One row's cells, resolved to what is drawn (colours as 0xRRGGBB). Reused between reads. */
export class GridRow {
  text: string[] = [];
  width: Uint8Array;
  fg: Uint32Array;
  bg: Uint32Array;
  flags: Uint8Array;

  constructor(public cols: number) {
    this.width = new Uint8Array(cols);
    this.fg = new Uint32Array(cols);
    this.bg = new Uint32Array(cols);
    this.flags = new Uint8Array(cols);
    this.text = new Array<string>(cols).fill(" ");
  }
}

export type CursorStyle = "block" | "underline" | "bar";

export interface GridCursor {
  row: number;
  col: number;
  style: CursorStyle;
  /** Cell width under the cursor (2 on a wide character). */
  width: number;
}

export interface GridSource {
  readonly rows: number;
  readonly cols: number;
  /** Default background (0xRRGGBB), drawn where a row has no cell. */
  readonly background: number;
  readRow(row: number, out: GridRow): void;
  /** The cursor to draw, or null when hidden. */
  cursor(): GridCursor | null;
}

export interface GridMetrics {
  /** CSS pixels per cell. */
  cellWidth: number;
  cellHeight: number;
}

export interface GridRenderer {
  /** Sets the grid size in cells; the next render draws everything. */
  resize(rows: number, cols: number): void;
  /** Draws rows [dirty.start, dirty.end) (everything when null) and the cursor. */
  render(source: GridSource, dirty: { start: number; end: number } | null): void;
  readonly metrics: GridMetrics;
  /** Cell under a point given in CSS pixels relative to the drawing surface (clamped to the grid). */
  cellAt(x: number, y: number): { row: number; col: number };
  dispose(): void;
}
