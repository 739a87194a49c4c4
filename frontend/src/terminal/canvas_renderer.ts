// Canvas 2D implementation of `GridRenderer`: paints only the rows it is told changed (plus the
// rows the cursor moved between), backgrounds in runs, glyphs from a `GlyphCache`, decorations,
// selection and the cursor. Runs on the page's event loop; owns its canvas element.

import { GlyphCache } from "./glyph_cache";
import {
  CELL_BOLD,
  CELL_ITALIC,
  CELL_SELECTED,
  CELL_STRIKE,
  CELL_UNDERLINE,
  type GridMetrics,
  type GridRenderer,
  GridRow,
  type GridSource,
} from "./grid_renderer";
import { cssColor } from "./palette";
import { RowPlan } from "./row_plan";

export interface CanvasRendererOptions {
  fontFamily: string;
  fontSize: number;
  lineHeight?: number;
  cursorColor: number;
  selectionColor: number;
}

export class CanvasGridRenderer implements GridRenderer {
  readonly canvas: HTMLCanvasElement;
  private readonly ctx: CanvasRenderingContext2D;
  private readonly glyphs: GlyphCache;
  private readonly plan = new RowPlan();
  private row: GridRow;
  private rows: number;
  private cols: number;
  private scale = 1;
  private baseline = 0;
  metrics: GridMetrics = { cellWidth: 8, cellHeight: 16 };

  constructor(
    parent: HTMLElement,
    rows: number,
    cols: number,
    private options: CanvasRendererOptions,
  ) {
    this.canvas = document.createElement("canvas");
    this.canvas.style.display = "block";
    parent.appendChild(this.canvas);
    const ctx = this.canvas.getContext("2d", { alpha: false });
    if (!ctx) throw new Error("Canvas 2D is not available");
    this.ctx = ctx;
    this.rows = rows;
    this.cols = cols;
    this.row = new GridRow(cols);
    this.glyphs = new GlyphCache(8, 16, 12, 1);
    this.measure();
  }

  private font(flags: number): string {
    const style = (flags & CELL_ITALIC ? "italic " : "") + (flags & CELL_BOLD ? "bold " : "");
    return style + this.options.fontSize + "px " + this.options.fontFamily;
  }

  /** Measures the cell from the font and sizes the canvas for the device pixel ratio. */
  private measure(): void {
    this.scale = window.devicePixelRatio || 1;
    this.ctx.font = this.font(0);
    const m = this.ctx.measureText("W");
    const cellWidth = Math.max(1, m.width);
    const cellHeight = Math.max(1, Math.ceil(this.options.fontSize * (this.options.lineHeight ?? 1.2)));
    const ascent = m.actualBoundingBoxAscent || this.options.fontSize * 0.8;
    const descent = m.actualBoundingBoxDescent || this.options.fontSize * 0.2;
    this.baseline = Math.round((cellHeight + ascent - descent) / 2);
    this.metrics = { cellWidth, cellHeight };
    this.glyphs.reset(cellWidth, cellHeight, this.baseline, this.scale);
    const w = this.cols * cellWidth;
    const h = this.rows * cellHeight;
    this.canvas.width = Math.ceil(w * this.scale);
    this.canvas.height = Math.ceil(h * this.scale);
    this.canvas.style.width = w + "px";
    this.canvas.style.height = h + "px";
    this.plan.invalidate();
  }

  setOptions(options: CanvasRendererOptions): void {
    this.options = options;
    this.measure();
  }

  resize(rows: number, cols: number): void {
    this.rows = Math.max(1, rows);
    this.cols = Math.max(1, cols);
    this.row = new GridRow(this.cols);
    this.measure();
  }

  cellAt(x: number, y: number): { row: number; col: number } {
    const { cellWidth, cellHeight } = this.metrics;
    const clamp = (v: number, hi: number) => Math.min(Math.max(v, 0), hi);
    return {
      row: clamp(Math.floor(y / cellHeight), this.rows - 1),
      col: clamp(Math.floor(x / cellWidth), this.cols - 1),
    };
  }

  render(source: GridSource, dirty: { start: number; end: number } | null): void {
    if (source.rows !== this.rows || source.cols !== this.cols) this.resize(source.rows, source.cols);
    const cursor = source.cursor();
    const ctx = this.ctx;
    ctx.setTransform(this.scale, 0, 0, this.scale, 0, 0);
    for (const r of this.plan.rows(this.rows, dirty, cursor ? cursor.row : -1, cursor ? cursor.col : 0)) {
      source.readRow(r, this.row);
      this.paintRow(r, source.background);
      if (cursor && cursor.row === r) this.paintCursor(cursor.col, r, cursor.style, cursor.width);
    }
  }

  private paintRow(r: number, background: number): void {
    const ctx = this.ctx;
    const { cellWidth: cw, cellHeight: ch } = this.metrics;
    const row = this.row;
    const y = r * ch;
    ctx.fillStyle = cssColor(background);
    ctx.fillRect(0, y, this.cols * cw, ch);
    // Backgrounds in runs of one colour.
    let start = 0;
    for (let c = 1; c <= this.cols; c++) {
      if (c === this.cols || row.bg[c] !== row.bg[start]) {
        if (row.bg[start] !== background) {
          ctx.fillStyle = cssColor(row.bg[start]);
          ctx.fillRect(start * cw, y, (c - start) * cw, ch);
        }
        start = c;
      }
    }
    for (let c = 0; c < this.cols; c++) {
      const flags = row.flags[c];
      const width = row.width[c];
      if (width === 0) continue;
      const x = c * cw;
      const text = row.text[c];
      const color = cssColor(row.fg[c]);
      if (text !== " " && text !== "") {
        const glyph = this.glyphs.get(text, { font: this.font(flags), color, cells: width });
        ctx.drawImage(glyph, x, y, glyph.width / this.scale, glyph.height / this.scale);
      }
      if (flags & (CELL_UNDERLINE | CELL_STRIKE)) {
        ctx.fillStyle = color;
        if (flags & CELL_UNDERLINE) ctx.fillRect(x, y + ch - 2, cw * width, 1);
        if (flags & CELL_STRIKE) ctx.fillRect(x, y + Math.round(ch / 2), cw * width, 1);
      }
    }
    // Selection as a translucent layer over the text.
    ctx.globalAlpha = 0.5;
    ctx.fillStyle = cssColor(this.options.selectionColor);
    for (let c = 0; c < this.cols; c++) {
      if (row.flags[c] & CELL_SELECTED) ctx.fillRect(c * cw, y, cw, ch);
    }
    ctx.globalAlpha = 1;
  }

  private paintCursor(col: number, r: number, style: string, width: number): void {
    const ctx = this.ctx;
    const { cellWidth: cw, cellHeight: ch } = this.metrics;
    const x = col * cw;
    const y = r * ch;
    ctx.fillStyle = cssColor(this.options.cursorColor);
    if (style === "bar") {
      ctx.fillRect(x, y, 2, ch);
    } else if (style === "underline") {
      ctx.fillRect(x, y + ch - 2, cw * width, 2);
    } else {
      ctx.globalAlpha = 0.6;
      ctx.fillRect(x, y, cw * width, ch);
      ctx.globalAlpha = 1;
    }
  }

  dispose(): void {
    this.canvas.remove();
  }
}
