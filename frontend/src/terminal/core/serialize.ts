// Serializer of the visible screen: escape sequences that redraw the grid and place the cursor when
// replayed into another terminal of the same size. Returns UTF-8 bytes.

import {
  ATTR_BOLD,
  ATTR_DIM,
  ATTR_INVERSE,
  ATTR_ITALIC,
  ATTR_STRIKE,
  ATTR_UNDERLINE,
  CELL_WORDS,
  COLOR_MASK,
  cellWidth,
  MODE_INDEXED,
  MODE_MASK,
  MODE_RGB,
} from "./buffer";
import type { Screen } from "./screen";
import { encodeUtf8 } from "./utf8";

const ESC = "\x1b";
const ATTR_CODES: [number, string][] = [
  [ATTR_BOLD, "1"],
  [ATTR_DIM, "2"],
  [ATTR_ITALIC, "3"],
  [ATTR_UNDERLINE, "4"],
  [ATTR_INVERSE, "7"],
  [ATTR_STRIKE, "9"],
];

function colorCodes(word: number, background: boolean): string {
  const mode = word & MODE_MASK;
  if (mode === MODE_INDEXED) {
    const n = word & 0xff;
    if (n < 8) return String((background ? 40 : 30) + n);
    if (n < 16) return String((background ? 100 : 90) + n - 8);
    return (background ? "48;5;" : "38;5;") + n;
  }
  if (mode === MODE_RGB) {
    return (
      (background ? "48;2;" : "38;2;") + ((word >>> 16) & 0xff) + ";" + ((word >>> 8) & 0xff) + ";" + (word & 0xff)
    );
  }
  return background ? "49" : "39";
}

function sgrFor(fg: number, bg: number): string {
  let s = ESC + "[0";
  for (const [bit, code] of ATTR_CODES) if ((fg & bit) !== 0) s += ";" + code;
  return s + ";" + colorCodes(fg & COLOR_MASK, false) + ";" + colorCodes(bg & COLOR_MASK, true) + "m";
}

/** The visible grid as replayable escape sequences (text form). */
export function serializeText(screen: Screen): string {
  let out = ESC + "[0m" + ESC + "[2J" + ESC + "[H";
  let lastFg = -1;
  let lastBg = -1;
  for (let r = 0; r < screen.rows; r++) {
    if (r > 0) out += ESC + "[" + (r + 1) + ";1H";
    const line = screen.grid[r];
    for (let c = 0; c < screen.cols; c++) {
      const i = c * CELL_WORDS;
      const content = line.data[i];
      if (cellWidth(content) === 0) continue;
      const fg = line.data[i + 1];
      const bg = line.data[i + 2];
      if (fg !== lastFg || bg !== lastBg) {
        out += sgrFor(fg, bg);
        lastFg = fg;
        lastBg = bg;
      }
      out += screen.contentText(content) || " ";
    }
  }
  return out + ESC + "[0m" + ESC + "[" + (screen.row + 1) + ";" + (screen.col + 1) + "H";
}

export function serialize(screen: Screen): Uint8Array {
  return encodeUtf8(serializeText(screen));
}
