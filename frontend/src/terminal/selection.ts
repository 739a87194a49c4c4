// Text selection by mouse on a terminal screen: drag ranges, word and line selection, in buffer
// rows so a selection stays on its text while output scrolls. Pure functions over the screen.

import type { Screen, SelectionRange } from "./core/screen";

export interface BufferPoint {
  row: number;
  col: number;
}

const WORD = /[\p{L}\p{N}_\-./~:@%+=?&#]/u;

/** Range from a drag between two points, in reading order; a drag ending left of its start excludes that cell. */
export function dragRange(anchor: BufferPoint, head: BufferPoint): SelectionRange {
  const forward = head.row > anchor.row || (head.row === anchor.row && head.col >= anchor.col);
  return forward ? { start: anchor, end: head } : { start: head, end: anchor };
}

/** The word (run of word characters) around a cell, or the cell itself when it is not in one. */
export function wordRange(screen: Screen, at: BufferPoint): SelectionRange {
  const isWord = (col: number) => {
    const cell = screen.cellAt(at.row, col);
    if (cell.width === 0) return true;
    return WORD.test(cell.char);
  };
  if (!isWord(at.col)) return { start: at, end: at };
  let from = at.col;
  let to = at.col;
  while (from > 0 && isWord(from - 1)) from--;
  while (to < screen.cols - 1 && isWord(to + 1)) to++;
  return { start: { row: at.row, col: from }, end: { row: at.row, col: to } };
}

/** The whole logical line (wrapped rows included) around a row. */
export function lineRange(screen: Screen, row: number): SelectionRange {
  let first = row;
  while (first > 0 && screen.line(first)?.wrapped) first--;
  let last = row;
  while (last + 1 < screen.length && screen.line(last + 1)?.wrapped) last++;
  return { start: { row: first, col: 0 }, end: { row: last, col: screen.cols - 1 } };
}
