import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { CellAttrs, Color } from "./buffer";
import type { ReportedMode } from "./handler";
import { Terminal } from "./terminal";
import { decodeUtf8, encodeUtf8 } from "./utf8";

function make(rows = 24, cols = 80, scrollback?: number) {
  const replies: string[] = [];
  const titles: string[] = [];
  const cwds: string[] = [];
  const modes: [ReportedMode, boolean | number][] = [];
  const t = new Terminal(
    { rows, cols, scrollback },
    {
      reply: (b) => replies.push(decodeUtf8(b)),
      title: (x) => titles.push(x),
      cwd: (x) => cwds.push(x),
      modeChange: (m, v) => modes.push([m, v]),
    },
  );
  const w = (text: string) => t.write(encodeUtf8(text));
  return { t, s: t.screen, w, replies, titles, cwds, modes };
}

const cursor = (s: Terminal["screen"]) => [s.row, s.col];

describe("device queries", () => {
  it.each([
    ["\x1b[3;5H\x1b[6n", "\x1b[3;5R"],
    ["\x1b[5n", "\x1b[0n"],
    ["\x1b[c", "\x1b[?1;2c"],
    ["\x1b[0c", "\x1b[?1;2c"],
    ["\x1b[>c", undefined],
    ["\x1b[?6n", undefined],
    // Origin mode reports the row relative to the region top.
    ["\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"],
    ["\x1b[999;999H\x1b[6n", "\x1b[24;80R"],
  ])("%j answers %j", (input, reply) => {
    const { w, replies } = make();
    w(input);
    expect(replies[0]).toBe(reply);
  });
});

describe("cursor movement and clamping", () => {
  it.each([
    ["\x1b[10;10H\x1b[3A", [6, 9]],
    ["\x1b[10;10H\x1b[B", [10, 9]],
    ["\x1b[10;10H\x1b[0C", [9, 10]],
    ["\x1b[10;10H\x1b[99D", [9, 0]],
    ["\x1b[10;10H\x1b[2E", [11, 0]],
    ["\x1b[10;10H\x1b[2F", [7, 0]],
    ["\x1b[10;10H\x1b[5G", [9, 4]],
    ["\x1b[10;10H\x1b[7d", [6, 9]],
    ["\x1b[;5H", [0, 4]],
    ["\x1b[65535;65535f", [23, 79]],
    ["\x1b[99999999999A", [0, 0]],
    ["\x1b[10;10H\x1b7\x1b[H\x1b8", [9, 9]],
    ["\x1b[10;10H\x1b[s\x1b[H\x1b[u", [9, 9]],
    ["ab\tc", [0, 9]],
    ["\x1b[1;20H\x1b[Z", [0, 16]],
    ["\x1b[3I", [0, 24]],
    ["\x1b[1;3H\x1bH\x1b[1;1H\tX", [0, 3]],
    ["\x1b[1;9H\x1b[g\x1b[1;1H\t", [0, 16]],
    ["\x1b[3g\t", [0, 79]],
    ["\x1b[5;10r", [0, 0]],
    ["\x1b[5;10r\x1b[20B", [9, 0]],
    ["x\x08\x08\x08", [0, 0]],
  ])("%j puts the cursor at %j", (input, pos) => {
    const { s, w } = make();
    w(input);
    expect(cursor(s)).toEqual(pos);
  });
});

describe("writing and wrapping", () => {
  it("leaves wrap pending after the last column, then starts a wrapped row", () => {
    const { s, w, t } = make(3, 80);
    w("\x1b[1;79Hab");
    expect(cursor(s)).toEqual([0, 79]);
    expect(s.wrapPending).toBe(true);
    w("c");
    expect(cursor(s)).toEqual([1, 1]);
    expect(s.grid[1].wrapped).toBe(true);
    expect(t.visibleText()[1]).toBe("c");
  });

  it("moves a wide character at the last column to the next row", () => {
    const { s, w } = make(3, 10);
    w("\x1b[1;10H中");
    expect(s.cellAt(0, 9).char).toBe(" ");
    expect(s.cellAt(1, 0)).toMatchObject({ char: "中", width: 2 });
    expect(s.cellAt(1, 1)).toMatchObject({ char: "", width: 0 });
    expect(cursor(s)).toEqual([1, 2]);
  });

  it("does not wrap with auto-wrap off", () => {
    const { t, s, w } = make(2, 5);
    w("\x1b[?7labcdefg");
    expect(t.visibleText()).toEqual(["abcdg", ""]);
    expect(cursor(s)).toEqual([0, 4]);
  });

  it("blanks both halves of a wide character that is half overwritten", () => {
    const { t, w } = make(2, 10);
    w("中文\x1b[1;2Hx");
    expect(t.visibleText()[0]).toBe(" x文");
    w("\x1b[1;4Hy");
    expect(t.visibleText()[0]).toBe(" x y");
  });

  it("joins combining marks, ZWJ sequences, flags and skin tones into one cell", () => {
    const { s, w } = make(2, 20);
    w("e\u0301|👩\u200d💻|🇩🇪|👍🏽|❤|❤\uFE0F|");
    const cells = [0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16].map((c) => s.cellAt(0, c));
    expect(cells.map((c) => [c.char, c.width])).toEqual([
      ["e\u0301", 1],
      ["|", 1],
      ["👩\u200d💻", 2],
      ["|", 1],
      ["🇩🇪", 2],
      ["|", 1],
      ["👍🏽", 2],
      ["|", 1],
      ["❤\uFE0F", 2],
      ["|", 1],
      ["❤\uFE0F", 2],
      ["|", 1],
    ]);
  });

  it("joins a zero-width character to the cell under the cursor while wrap is pending", () => {
    const { s, w } = make(2, 3);
    w("abc\u0301");
    expect(s.cellAt(0, 2).char).toBe("c\u0301");
  });

  it("shifts the row right in insert mode", () => {
    const { t, w } = make(1, 8);
    w("abcdef\x1b[1;3H\x1b[4hXY\x1b[4lZ");
    expect(t.visibleText()[0]).toBe("abXYZdef");
  });

  it("maps the line-drawing set and switches with SO/SI", () => {
    const { t, w } = make(1, 20);
    w("\x1b(0lqk\x1b(Bq\x1b)0\x0eqx\x0fq");
    expect(t.visibleText()[0]).toBe("┌─┐q─│q");
  });

  it("holds malformed and split UTF-8 as the user expects", () => {
    const { t } = make(1, 20);
    const bytes = encodeUtf8("中a");
    t.write(bytes.subarray(0, 1));
    t.write(bytes.subarray(1));
    t.write([0xe4, 0x41, 0xff, 0x80]);
    expect(t.visibleText()[0]).toBe("中a\uFFFDA\uFFFD\uFFFD");
  });
});

describe("erase, insert and delete", () => {
  it.each([
    ["\x1b[2;3H\x1b[J", ["abcde", "fg", "", ""]],
    ["\x1b[2;3H\x1b[1J", ["", "   ij", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[2J", ["", "", "", ""]],
    ["\x1b[2;3H\x1b[K", ["abcde", "fg", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[1K", ["abcde", "   ij", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[2K", ["abcde", "", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[2X", ["abcde", "fg  j", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[P", ["abcde", "fgij", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[9P", ["abcde", "fg", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[2@", ["abcde", "fg  h", "klmno", "pqrst"]],
    ["\x1b[2;3H\x1b[L", ["abcde", "", "fghij", "klmno"]],
    ["\x1b[2;3H\x1b[2M", ["abcde", "pqrst", "", ""]],
    ["\x1b[2;3r\x1b[2;1H\x1b[L", ["abcde", "", "fghij", "pqrst"]],
    ["\x1b[2;3r\x1b[S", ["abcde", "klmno", "", "pqrst"]],
    ["\x1b[2;3r\x1b[T", ["abcde", "", "fghij", "pqrst"]],
    ["\x1b[2;3r\x1b[3;1H\n", ["abcde", "klmno", "", "pqrst"]],
    ["\x1b[2;3r\x1b[2;1H\x1bM", ["abcde", "", "fghij", "pqrst"]],
    ["\x1b[4;1H\x1b[2;3r\x1b[4;1H\n", ["abcde", "fghij", "klmno", "pqrst"]],
  ])("%j", (input, rows) => {
    const { t, w } = make(4, 5);
    w("abcdefghijklmnopqrst");
    w(input);
    expect(t.visibleText()).toEqual(rows);
  });

  it("erases with the current background", () => {
    const { s, w } = make(1, 5);
    w("abc\x1b[44m\x1b[1;2H\x1b[K");
    expect(s.cellAt(0, 3)).toMatchObject({ char: " ", bg: { kind: "indexed", index: 4 } });
    expect(s.cellAt(0, 0).bg).toEqual({ kind: "default" });
  });
});

describe("SGR", () => {
  const fg = (input: string): [Color, Color, CellAttrs] => {
    const { s, w } = make(1, 10);
    w(input + "x");
    const c = s.cellAt(0, 0);
    return [c.fg, c.bg, c.attrs];
  };
  it.each([
    ["\x1b[31m", { kind: "indexed", index: 1 }],
    ["\x1b[97m", { kind: "indexed", index: 15 }],
    ["\x1b[38;5;200m", { kind: "indexed", index: 200 }],
    ["\x1b[38:5:201m", { kind: "indexed", index: 201 }],
    ["\x1b[38;2;1;2;3m", { kind: "rgb", r: 1, g: 2, b: 3 }],
    ["\x1b[38:2::4:5:6m", { kind: "rgb", r: 4, g: 5, b: 6 }],
    ["\x1b[38:2:7:8:9m", { kind: "rgb", r: 7, g: 8, b: 9 }],
    ["\x1b[31m\x1b[38;2;1m", { kind: "indexed", index: 1 }],
    ["\x1b[31m\x1b[39m", { kind: "default" }],
    ["\x1b[31m\x1b[m", { kind: "default" }],
    ["\x1b[31m\x1b[?0m", { kind: "indexed", index: 1 }],
  ])("%j sets the foreground %j", (input, color) => {
    expect(fg(input)[0]).toEqual(color);
  });

  it.each([
    ["\x1b[41m", { kind: "indexed", index: 1 }],
    ["\x1b[104m", { kind: "indexed", index: 12 }],
    ["\x1b[48;2;255;0;10m", { kind: "rgb", r: 255, g: 0, b: 10 }],
    ["\x1b[48;5;17;1m", { kind: "indexed", index: 17 }],
    ["\x1b[44;49m", { kind: "default" }],
  ])("%j sets the background %j", (input, color) => {
    expect(fg(input)[1]).toEqual(color);
  });

  it.each([
    ["\x1b[1;2;3;4;7;9m", { bold: true, dim: true, italic: true, underline: true, inverse: true, strikethrough: true }],
    ["\x1b[1;2;22m", { bold: false, dim: false }],
    ["\x1b[3;4;7;9;23;24;27;29m", { italic: false, underline: false, inverse: false, strikethrough: false }],
    ["\x1b[4:0m", { underline: false }],
    ["\x1b[4:3m", { underline: true }],
    ["\x1b[1;0m", { bold: false }],
  ])("%j sets the attributes %j", (input, attrs) => {
    expect(fg(input)[2]).toMatchObject(attrs);
  });
});

describe("modes", () => {
  it("reports application cursor keys, bracketed paste and modifyOtherKeys", () => {
    const { s, w, modes } = make();
    w("\x1b[?1h\x1b[?2004h\x1b[>4;2m\x1b[?1h\x1b[?1l\x1b[>4m");
    expect(modes).toEqual([
      ["applicationCursorKeys", true],
      ["bracketedPaste", true],
      ["modifyOtherKeys", 2],
      ["applicationCursorKeys", false],
      ["modifyOtherKeys", 0],
    ]);
    expect(s.modes.bracketedPaste).toBe(true);
  });

  it.each([
    ["\x1b[?1000h", { mouseMode: 1000 }],
    ["\x1b[?1002h\x1b[?1006h", { mouseMode: 1002, sgrMouse: true }],
    ["\x1b[?1003h\x1b[?1003l", { mouseMode: 0 }],
    ["\x1b[?1004h", { focusReporting: true }],
    ["\x1b[?2026h", { synchronized: true }],
    ["\x1b[4 q", { cursorShape: "underline", cursorBlink: false }],
    ["\x1b[5 q", { cursorShape: "bar", cursorBlink: true }],
    ["\x1b[0 q", { cursorShape: "block", cursorBlink: true }],
    ["\x1b[?7;4h", { autoWrap: true }],
    ["\x1b[4h", { insertMode: true }],
  ])("%j sets %j", (input, expected) => {
    const { s, w } = make();
    w(input);
    expect(s.modes).toMatchObject(expected);
  });

  it("hides and shows the cursor", () => {
    const { s, w } = make();
    w("\x1b[?25l");
    expect(s.cursorVisible).toBe(false);
    w("\x1b[?25h");
    expect(s.cursorVisible).toBe(true);
  });

  it("sets aside the main screen on the alternate screen and restores it", () => {
    const { t, s, w } = make(3, 10);
    w("main\r\n\x1b[31m\x1b[?1049h\x1b[?1000h\x1b[32malt\x1b[5;5H");
    expect(t.visibleText()).toEqual(["", "alt", ""]);
    expect(s.altActive).toBe(true);
    w("\x1b[?1049l");
    expect(t.visibleText()).toEqual(["main", "", ""]);
    expect(cursor(s)).toEqual([1, 0]);
    expect(s.modes.mouseMode).toBe(0);
    w("x");
    expect(s.cellAt(1, 0).fg).toEqual({ kind: "indexed", index: 1 });
  });

  it("keeps no scrollback on the alternate screen", () => {
    const { s, w } = make(2, 10);
    w("a\r\nb\r\nc");
    expect(s.scrollback.length).toBe(1);
    w("\x1b[?47h1\r\n2\r\n3\r\n4");
    expect(s.scrollback.length).toBe(0);
    w("\x1b[?47l");
    expect(s.scrollback.length).toBe(1);
  });

  it("fully resets on ESC c, keeping the scrollback", () => {
    const { t, s, w, modes } = make(2, 10);
    w("a\r\nb\r\nc\x1b[?1h\x1b[5;8r\x1b[31m\x1b[?7l\x1bc");
    expect(t.visibleText()).toEqual(["", ""]);
    expect(cursor(s)).toEqual([0, 0]);
    expect(s.modes).toMatchObject({ applicationCursorKeys: false, autoWrap: true });
    expect([s.top, s.bottom]).toEqual([0, 2]);
    expect(s.scrollback.length).toBe(1);
    expect(modes.at(-1)).toEqual(["applicationCursorKeys", false]);
    w("x");
    expect(s.cellAt(s.scrollback.length, 0).fg).toEqual({ kind: "default" });
  });
});

describe("OSC", () => {
  it.each([
    ["\x1b]0;my title\x07", "my title"],
    ["\x1b]2; a\x01b\x7f\uFFFD \x1b\\", "ab"],
    ["\x1b]2;   \x07", undefined],
    ["\x1b]1;icon\x07", undefined],
  ])("title from %j is %j", (input, title) => {
    const { w, titles } = make();
    w(input);
    expect(titles[0]).toBe(title);
  });

  it.each([
    ["\x1b]7;file://host/home/u%20x\x07", "/home/u x"],
    ["\x1b]7;file://host/tmp/%E4%B8%AD\x07", "/tmp/中"],
    ["\x1b]7;file:///srv/a%zz\x07", "/srv/a%zz"],
    ["\x1b]7;/plain/path\x07", "/plain/path"],
    ["\x1b]7;file://host\x07", undefined],
    ["\x1b]7;file://host/a%00b\x07", undefined],
  ])("working directory from %j is %j", (input, cwd) => {
    const { w, cwds } = make();
    w(input);
    expect(cwds[0]).toBe(cwd);
  });

  it("carries hyperlinks on written cells", () => {
    const { s, w } = make(1, 20);
    w("a\x1b]8;;https://x.test/\x07link\x1b]8;;\x07b");
    expect(s.hyperlinkAt(0, 0)).toBe("");
    expect(s.hyperlinkAt(0, 1)).toBe("https://x.test/");
    expect(s.cellAt(0, 4).attrs.url).toBe("https://x.test/");
    expect(s.hyperlinkAt(0, 5)).toBe("");
  });

  it("records prompt markers with exit codes and knows when it is at a prompt", () => {
    const { s, w } = make(5, 20);
    w("\x1b]133;A\x07$ \x1b]133;B\x07");
    expect(s.isAtPrompt()).toBe(true);
    w("ls\r\n\x1b]133;C\x07out\r\n\x1b]133;D;2\x07");
    expect(s.isAtPrompt()).toBe(false);
    expect(s.markers).toEqual([
      { row: 0, type: "A" },
      { row: 0, type: "B" },
      { row: 1, type: "C" },
      { row: 2, type: "D", exitCode: 2 },
    ]);
  });

  it("keeps the last 500 markers after more than 1000", () => {
    const { s, w } = make();
    w("\x1b]133;A\x07".repeat(1001));
    expect(s.markers.length).toBe(500);
  });

  it("drops an OSC longer than the cap without leaking its text onto the screen", () => {
    const { t, w, titles } = make(1, 20);
    w("\x1b]2;" + "x".repeat(10000) + "\x07ok");
    expect(titles).toEqual([]);
    expect(t.visibleText()[0]).toBe("ok");
  });

  it("skips DCS, PM and APC strings", () => {
    const { t, w } = make(1, 20);
    w("a\x1bPq#0;1;2\x1b\\b\x1b^pm\x07c\x1b_apc\x1b\\d");
    expect(t.visibleText()[0]).toBe("abcd");
  });
});

describe("scrollback", () => {
  it("keeps at most the maximum and moves markers and the viewport with the content", () => {
    const { t, s, w } = make(2, 10, 2);
    w("\x1b]133;A\x07l0");
    for (let i = 1; i <= 3; i++) w((i === 2 ? "\x1b]133;D;1\x07" : "") + "\r\nl" + i);
    expect(s.markers).toEqual([
      { row: 0, type: "A" },
      { row: 1, type: "D", exitCode: 1 },
    ]);
    s.scrollLines(1);
    const before = s.rowText(0);
    w("\r\nl4");
    expect(s.scrollback.length).toBe(2);
    expect(s.markers).toEqual([{ row: 0, type: "D", exitCode: 1 }]);
    expect(s.rowText(0)).toBe(before);
    expect(t.getText()).toBe("l1\nl2\nl3\nl4");
  });

  it("keeps spaces inside wrapped rows and joins them in the text", () => {
    const { t, w } = make(2, 4);
    w("ab  cd\r\nx\r\ny\r\n");
    expect(t.getText()).toBe("ab  cd\nx\ny");
  });

  it("clears scrollback, markers and grid", () => {
    const { t, s, w } = make(2, 10);
    w("\x1b]133;A\x07a\r\nb\r\nc");
    t.clear();
    expect([s.scrollback.length, s.markers.length, t.getText()]).toEqual([0, 0, ""]);
    expect(cursor(s)).toEqual([0, 0]);
  });

  it("scrolls the viewport within the scrollback", () => {
    const { s, w } = make(2, 10);
    w("a\r\nb\r\nc\r\nd");
    s.scrollLines(-5);
    expect(s.viewportOffset).toBe(0);
    s.scrollLines(99);
    expect(s.viewportOffset).toBe(2);
    expect([s.rowText(0), s.rowText(1)]).toEqual(["a", "b"]);
    s.scrollPixels(-15, 10);
    expect([s.viewportOffset, s.pixelOffset]).toEqual([0, 5]);
    s.scrollToBottom();
    expect(s.bufferRowOfScreenRow(0)).toBe(2);
  });
});

describe("resize", () => {
  it("re-wraps an 80-character line to 2 rows at 40 columns and back to 1 at 80", () => {
    const { t, s, w } = make(5, 80);
    w("x".repeat(80) + "\r\n$ ");
    t.resize(5, 40);
    expect(t.visibleText().slice(0, 3)).toEqual(["x".repeat(40), "x".repeat(40), "$"]);
    expect(s.grid[1].wrapped).toBe(true);
    expect(cursor(s)).toEqual([2, 2]);
    t.resize(5, 80);
    expect(t.visibleText().slice(0, 2)).toEqual(["x".repeat(80), "$"]);
    expect(cursor(s)).toEqual([1, 2]);
    expect(t.getText()).toBe("x".repeat(80) + "\n$");
  });

  it("keeps the cursor row and sends rows above to the scrollback when the screen is full", () => {
    const { t, s, w } = make(3, 10);
    w("0123456789a\r\nb\r\nc");
    expect(cursor(s)).toEqual([2, 1]);
    t.resize(3, 5);
    expect(cursor(s)).toEqual([2, 1]);
    expect(t.visibleText()).toEqual(["a", "b", "c"]);
    expect(t.getText()).toBe("0123456789a\nb\nc");
  });

  it("never splits a wide character", () => {
    const { t, s, w } = make(3, 6);
    w("ab中文");
    t.resize(3, 3);
    expect(t.visibleText()).toEqual(["ab", "中", "文"]);
    t.resize(3, 6);
    expect(t.visibleText()[0]).toBe("ab中文");
    expect(s.cellAt(0, 2).width).toBe(2);
  });

  it("changes rows: shrinking drops blank rows below the cursor first, growing pulls rows back", () => {
    const { t, s, w } = make(5, 10);
    w("a\r\nb");
    t.resize(2, 10);
    expect(t.visibleText()).toEqual(["a", "b"]);
    expect(s.scrollback.length).toBe(0);
    t.resize(1, 10);
    expect(t.visibleText()).toEqual(["b"]);
    expect(s.scrollback.length).toBe(1);
    t.resize(4, 10);
    expect(t.visibleText()).toEqual(["a", "b", "", ""]);
    expect(cursor(s)).toEqual([1, 1]);
  });

  it("cuts and pads the alternate screen and resets region, tabs and selection", () => {
    const { t, s, w } = make(3, 10);
    w("\x1b[?1049h0123456789\x1b[2;3r\x1b[3;10H");
    s.setSelection({ start: { row: 0, col: 0 }, end: { row: 0, col: 3 } });
    t.resize(2, 5);
    expect(t.visibleText()).toEqual(["01234", ""]);
    expect(cursor(s)).toEqual([1, 4]);
    expect([s.top, s.bottom, s.getSelection()]).toEqual([0, 2, null]);
    w("\x1b[?1049l");
    expect(s.grid.length).toBe(2);
  });
});

describe("re-wrap round trip", () => {
  it("keeps the text for any content and any sequence of widths", () => {
    const piece = fc.constantFrom("a", "b", " ", "中", "😀", "é", "e\u0301", "\r\n", "\t");
    fc.assert(
      fc.property(
        fc.array(piece, { maxLength: 120 }),
        fc.array(fc.integer({ min: 2, max: 16 }), { maxLength: 4 }),
        (pieces, widths) => {
          const t = new Terminal({ rows: 6, cols: 10, scrollback: 1000 });
          t.write(encodeUtf8(pieces.join("")));
          const before = t.getText();
          for (const cols of widths) t.resize(6, cols);
          t.resize(6, 10);
          t.resize(6, 10 + 1);
          t.resize(6, 10);
          expect(t.getText()).toBe(before);
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("selection", () => {
  it("copies across wrapped and unwrapped rows", () => {
    const { s, w } = make(3, 5);
    w("abcdefg\r\nhi");
    s.setSelection({ start: { row: 0, col: 2 }, end: { row: 2, col: 0 } });
    expect(s.selectedText()).toBe("cdefg\nh");
    s.setSelection({ start: { row: 2, col: 4 }, end: { row: 0, col: 3 } });
    expect(s.selectedText()).toBe("defg\nhi");
  });
});

describe("serialize", () => {
  it("replays into a terminal of the same size as the same screen", () => {
    const { t, w } = make(3, 12);
    w("\x1b[1;31mred\x1b[0m \x1b[48;5;100mbg\x1b[0m 中\r\n\x1b[38;2;1;2;3;4munder\x1b[3;4H");
    const text = t.serializeText();
    expect(text.startsWith("\x1b[0m\x1b[2J\x1b[H\x1b[0;1;31;49mred\x1b[0;39;49m \x1b[0;39;48;5;100mbg")).toBe(true);
    expect(text).toContain("\x1b[2;1H\x1b[0;4;38;2;1;2;3;49munder");
    expect(text.endsWith("\x1b[0m\x1b[3;4H")).toBe(true);
    const copy = new Terminal({ rows: 3, cols: 12 });
    copy.write(t.serialize());
    for (let r = 0; r < 3; r++) {
      for (let c = 0; c < 12; c++) expect(copy.screen.cellAt(r, c)).toEqual(t.screen.cellAt(r, c));
    }
    expect(cursor(copy.screen)).toEqual([2, 3]);
  });
});

describe("robustness", () => {
  it("never throws and keeps the cursor on the screen for any bytes and resizes", () => {
    const chunk = fc.oneof(
      fc.uint8Array({ maxLength: 64 }),
      fc
        .constantFrom(
          "\x1b[",
          "\x1b]",
          "\x1b[?1049h",
          "\x1b[?1049l",
          "\x1b[2;5r",
          "\x1b[?6h",
          "\x1b[L",
          "\x1b[99M",
          "中",
          "👩\u200d💻",
          "e\u0301",
          "\x1b[4h",
          "\x1b[?7l",
          "\t",
          "\n",
          "\x1bM",
          "\x1b]133;A\x07",
          "\x1b[38:2:1:2:3m",
          "\x1bc",
          "\x1b7",
          "\x1b8",
          "\x1b[?1048h",
          "\x1b[?1048l",
          "\x1b[5@",
          "\x1b[3P",
          "\x1b[2X",
          "\x1b[10S",
          "\x1b[10T",
          "\x1b[1J",
          "\x1b[31m",
          "\x1b[44m",
          "\x1b[0m",
          "\x1b]8;;http://x\x07",
          "\x1b]8;;\x07",
          "\x1b[K",
          "abcdefghijk",
          "\x1b(0",
          "\x0e",
          "\x0f",
          "❤",
          "🇩",
          "🏽",
          "\u200d",
          "\x1b[Z",
          "\x1b[9999;9999H",
          "\x1b[?47h",
        )
        .map((x) => encodeUtf8(x)),
    );
    fc.assert(
      fc.property(
        fc.array(
          fc.tuple(
            chunk,
            fc.option(fc.tuple(fc.integer({ min: 1, max: 30 }), fc.integer({ min: 1, max: 30 })), { freq: 8 }),
          ),
        ),
        (steps) => {
          const t = new Terminal({ rows: 6, cols: 10, scrollback: 20 }, { reply: () => {} });
          for (const [bytes, size] of steps) {
            t.write(bytes);
            if (size) t.resize(size[0], size[1]);
            const s = t.screen;
            expect(s.row).toBeGreaterThanOrEqual(0);
            expect(s.row).toBeLessThan(s.rows);
            expect(s.col).toBeGreaterThanOrEqual(0);
            expect(s.col).toBeLessThan(s.cols);
            expect(s.grid.length).toBe(s.rows);
            for (const line of s.grid) expect(line.cols).toBe(s.cols);
            // A row marked plain holds no colours, attributes or links.
            let styledPlainCells = 0;
            for (let i = 0; i < s.length; i++) {
              const line = s.line(i)!;
              if (!line.plain) continue;
              for (let c = 0; c < line.cols; c++)
                if ((line.data[c * 4 + 1] | line.data[c * 4 + 2] | line.data[c * 4 + 3]) !== 0) styledPlainCells++;
            }
            expect(styledPlainCells).toBe(0);
          }
          t.getText();
          t.serialize();
        },
      ),
      { numRuns: 300 },
    );
  }, 60000);
});
