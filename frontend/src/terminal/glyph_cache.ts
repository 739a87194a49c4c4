// Pre-drawn glyphs for the canvas renderer, keyed by text, style and colour, so a frame copies
// bitmaps instead of shaping text again. Bounded: the cache empties itself when it grows too big.

export interface GlyphStyle {
  font: string;
  color: string;
  /** Cells the glyph covers (1 or 2). */
  cells: number;
}

const LIMIT = 4096;

export class GlyphCache {
  private readonly glyphs = new Map<string, HTMLCanvasElement>();

  constructor(
    private cellWidth: number,
    private cellHeight: number,
    private baseline: number,
    private scale: number,
  ) {}

  /** Drops every glyph (after a font, size or scale change). */
  reset(cellWidth: number, cellHeight: number, baseline: number, scale: number): void {
    this.glyphs.clear();
    this.cellWidth = cellWidth;
    this.cellHeight = cellHeight;
    this.baseline = baseline;
    this.scale = scale;
  }

  get(text: string, style: GlyphStyle): HTMLCanvasElement {
    const key = style.font + "\u0000" + style.color + "\u0000" + style.cells + "\u0000" + text;
    let glyph = this.glyphs.get(key);
    if (glyph) return glyph;
    if (this.glyphs.size >= LIMIT) this.glyphs.clear();
    glyph = document.createElement("canvas");
    glyph.width = Math.ceil(this.cellWidth * style.cells * this.scale);
    glyph.height = Math.ceil(this.cellHeight * this.scale);
    const ctx = glyph.getContext("2d");
    if (ctx) {
      ctx.scale(this.scale, this.scale);
      ctx.font = style.font;
      ctx.fillStyle = style.color;
      ctx.textBaseline = "alphabetic";
      ctx.fillText(text, 0, this.baseline);
    }
    this.glyphs.set(key, glyph);
    return glyph;
  }

  get size(): number {
    return this.glyphs.size;
  }
}
