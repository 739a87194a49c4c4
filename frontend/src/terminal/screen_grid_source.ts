// Presents the emulator's screen (viewport, colours, attributes, selection, cursor) as a
// `GridSource` for a renderer. Reads the model only; owned by the pane on the page's event loop.

import {
  ATTR_BOLD,
  ATTR_DIM,
  ATTR_INVERSE,
  ATTR_ITALIC,
  ATTR_STRIKE,
  ATTR_UNDERLINE,
  CELL_WORDS,
  cellWidth,
} from "./core/buffer";
import type { Screen } from "./core/screen";
import {
  CELL_BOLD,
  CELL_DIM,
  CELL_ITALIC,
  CELL_SELECTED,
  CELL_STRIKE,
  CELL_UNDERLINE,
  type GridCursor,
  type GridRow,
  type GridSource,
} from "./grid_renderer";
import { DEFAULT_THEME, dimmed, resolveColor, type TerminalTheme } from "./palette";

export class ScreenGridSource implements GridSource {
  constructor(
    private readonly screen: Screen,
    public theme: TerminalTheme = DEFAULT_THEME,
  ) {}

  get rows(): number {
    return this.screen.rows;
  }

  get cols(): number {
    return this.screen.cols;
  }

  get background(): number {
    return this.theme.background;
  }

  readRow(row: number, out: GridRow): void {
    const s = this.screen;
    const theme = this.theme;
    const bufferRow = s.bufferRowOfScreenRow(row);
    const line = s.line(bufferRow);
    const sel = s.getSelection();
    let selFrom = -1;
    let selTo = -1;
    if (sel && bufferRow >= sel.start.row && bufferRow <= sel.end.row) {
      selFrom = bufferRow === sel.start.row ? sel.start.col : 0;
      selTo = bufferRow === sel.end.row ? sel.end.col : out.cols - 1;
    }
    const stored = line ? Math.min(line.cols, out.cols) : 0;
    for (let c = 0; c < out.cols; c++) {
      let flags = c >= selFrom && c <= selTo ? CELL_SELECTED : 0;
      if (c >= stored) {
        out.text[c] = " ";
        out.width[c] = 1;
        out.fg[c] = theme.foreground;
        out.bg[c] = theme.background;
        out.flags[c] = flags;
        continue;
      }
      const i = c * CELL_WORDS;
      const content = line!.data[i];
      const fgWord = line!.data[i + 1];
      let width = cellWidth(content);
      let text = width === 0 ? "" : s.contentText(content);
      // The left half of a wide character cut off at the row's end is drawn blank.
      if (width === 2 && c === out.cols - 1) {
        width = 1;
        text = " ";
      }
      let fg = resolveColor(fgWord, theme.foreground, theme);
      let bg = resolveColor(line!.data[i + 2], theme.background, theme);
      if (fgWord & ATTR_INVERSE) [fg, bg] = [bg, fg];
      if (fgWord & ATTR_DIM) fg = dimmed(fg, bg);
      if (fgWord & ATTR_BOLD) flags |= CELL_BOLD;
      if (fgWord & ATTR_ITALIC) flags |= CELL_ITALIC;
      if (fgWord & ATTR_UNDERLINE) flags |= CELL_UNDERLINE;
      if (fgWord & ATTR_STRIKE) flags |= CELL_STRIKE;
      if (fgWord & ATTR_DIM) flags |= CELL_DIM;
      out.text[c] = text;
      out.width[c] = width;
      out.fg[c] = fg;
      out.bg[c] = bg;
      out.flags[c] = flags;
    }
  }

  cursor(): GridCursor | null {
    const s = this.screen;
    if (!s.cursorVisible) return null;
    const row = s.row + s.viewportOffset;
    if (row >= s.rows) return null;
    const shape = s.modes.cursorShape ?? "block";
    const width = cellWidth(s.grid[s.row].content(s.col)) === 2 ? 2 : 1;
    return { row, col: s.col, style: shape, width };
  }
}
