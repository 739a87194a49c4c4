import { describe, expect, it } from "vitest";
import { Terminal } from "./core/terminal";
import { encodeUtf8 } from "./core/utf8";
import { CELL_BOLD, CELL_SELECTED, CELL_UNDERLINE, GridRow } from "./grid_renderer";
import { DEFAULT_THEME, dimmed, indexedColor, resolveColor } from "./palette";
import { RowPlan } from "./row_plan";
import { ScreenGridSource } from "./screen_grid_source";
import { dragRange, lineRange, wordRange } from "./selection";

function term(rows: number, cols: number, text: string) {
  const t = new Terminal({ rows, cols });
  t.write(encodeUtf8(text));
  return t;
}

describe("palette", () => {
  it.each([
    [1, DEFAULT_THEME.ansi[1]],
    [16, 0x000000],
    [21, 0x0000ff],
    [196, 0xff0000],
    [231, 0xffffff],
    [232, 0x080808],
    [255, 0xeeeeee],
  ])("index %i is %s", (n, rgb) => {
    expect(indexedColor(n, DEFAULT_THEME)).toBe(rgb);
  });

  it("resolves default, indexed and rgb words and dims toward the background", () => {
    expect(resolveColor(0, 0x123456, DEFAULT_THEME)).toBe(0x123456);
    expect(resolveColor((2 << 24) | 0xabcdef, 0, DEFAULT_THEME)).toBe(0xabcdef);
    expect(dimmed(0xffffff, 0x000000)).toBe(0x7f7f7f);
  });
});

describe("screen grid source", () => {
  it("resolves colours, inverse, attributes, selection and cut wide characters", () => {
    const t = term(2, 5, "\x1b[1;4;31ma\x1b[0;7mb\x1b[0m  中");
    t.screen.setSelection({ start: { row: 0, col: 1 }, end: { row: 0, col: 2 } });
    const source = new ScreenGridSource(t.screen);
    const row = new GridRow(5);
    source.readRow(0, row);
    expect(row.fg[0]).toBe(DEFAULT_THEME.ansi[1]);
    expect(row.flags[0]).toBe(CELL_BOLD | CELL_UNDERLINE);
    expect([row.fg[1], row.bg[1]]).toEqual([DEFAULT_THEME.background, DEFAULT_THEME.foreground]);
    expect([...row.flags].map((f) => (f & CELL_SELECTED) !== 0)).toEqual([false, true, true, false, false]);
    // 中 wrapped to the next row; drawn there as a wide cell.
    source.readRow(1, row);
    expect([row.text[0], row.width[0], row.text[1], row.width[1]]).toEqual(["中", 2, "", 0]);
  });

  it("follows the viewport and hides the cursor when it is scrolled out of view", () => {
    const t = term(2, 5, "a\r\nb\r\nc");
    const source = new ScreenGridSource(t.screen);
    expect(source.cursor()).toEqual({ row: 1, col: 1, style: "block", width: 1 });
    t.screen.scrollLines(1);
    const row = new GridRow(5);
    source.readRow(0, row);
    expect(row.text[0]).toBe("a");
    expect(source.cursor()).toBeNull();
  });
});

describe("selection ranges", () => {
  it("orders drags and picks words and wrapped lines", () => {
    expect(dragRange({ row: 3, col: 1 }, { row: 1, col: 4 })).toEqual({
      start: { row: 1, col: 4 },
      end: { row: 3, col: 1 },
    });
    const t = term(3, 10, "ls /tmp/a-b  x\r\nnext");
    expect(wordRange(t.screen, { row: 0, col: 5 })).toEqual({ start: { row: 0, col: 3 }, end: { row: 0, col: 9 } });
    expect(wordRange(t.screen, { row: 0, col: 2 })).toEqual({ start: { row: 0, col: 2 }, end: { row: 0, col: 2 } });
    expect(lineRange(t.screen, 1)).toEqual({ start: { row: 0, col: 0 }, end: { row: 1, col: 9 } });
    t.screen.setSelection(lineRange(t.screen, 0));
    expect(t.screen.selectedText()).toBe("ls /tmp/a-b  x");
  });

  it("stays on its text when rows scroll off a full scrollback", () => {
    const t = new Terminal({ rows: 2, cols: 5, scrollback: 2 });
    t.write(encodeUtf8("a\r\nb\r\nc\r\nd"));
    t.screen.setSelection({ start: { row: 1, col: 0 }, end: { row: 1, col: 0 } });
    expect(t.screen.selectedText()).toBe("b");
    t.write(encodeUtf8("\r\ne"));
    expect(t.screen.selectedText()).toBe("b");
  });
});

describe("row plan", () => {
  it("paints everything first, then changed rows and the rows the cursor moved between", () => {
    const plan = new RowPlan();
    expect(plan.rows(4, { start: 1, end: 2 }, 0)).toEqual([0, 1, 2, 3]);
    expect(plan.rows(4, { start: 1, end: 2 }, 0)).toEqual([1]);
    expect(plan.rows(4, { start: 0, end: 0 }, 3)).toEqual([0, 3]);
    expect(plan.rows(4, { start: 0, end: 0 }, 3, 5)).toEqual([3]);
    expect(plan.rows(4, { start: 2, end: 9 }, 3, 5)).toEqual([2, 3]);
    plan.invalidate();
    expect(plan.rows(4, { start: 0, end: 0 }, 3, 5)).toEqual([0, 1, 2, 3]);
  });
});
