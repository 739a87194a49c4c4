// Which rows a redraw must paint: the changed range, plus the rows the cursor left and entered,
// or everything after a resize or theme change. Pure bookkeeping, no drawing.

export class RowPlan {
  private full = true;
  private lastCursorRow = -1;
  private lastCursorCol = -1;

  /** The next plan paints every row. */
  invalidate(): void {
    this.full = true;
  }

  /** Rows to paint, ascending, for a changed range and the cursor's cell (row -1 when hidden). */
  rows(total: number, dirty: { start: number; end: number } | null, cursorRow: number, cursorCol = 0): number[] {
    const paint = new Uint8Array(total);
    if (this.full || dirty === null) {
      paint.fill(1);
    } else {
      for (let r = Math.max(0, dirty.start); r < Math.min(total, dirty.end); r++) paint[r] = 1;
      if (this.lastCursorRow !== cursorRow || this.lastCursorCol !== cursorCol) {
        if (this.lastCursorRow >= 0 && this.lastCursorRow < total) paint[this.lastCursorRow] = 1;
        if (cursorRow >= 0 && cursorRow < total) paint[cursorRow] = 1;
      }
    }
    this.full = false;
    this.lastCursorRow = cursorRow;
    this.lastCursorCol = cursorCol;
    const out: number[] = [];
    for (let r = 0; r < total; r++) if (paint[r]) out.push(r);
    return out;
  }
}
