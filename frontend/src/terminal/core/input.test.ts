import { describe, expect, it } from "vitest";
import { backspaceAtPrompt, encodeKey, type KeyInput, type KeyModes } from "./keys";
import { encodeMouse, type MouseInput, type MouseModes } from "./mouse";
import { encodePaste } from "./paste";
import { Terminal } from "./terminal";
import { encodeUtf8 } from "./utf8";

const show = (b: Uint8Array | null) => (b === null ? null : String.fromCharCode(...b));
const NORMAL: KeyModes = { applicationCursorKeys: false, modifyOtherKeys: 0, bracketedPaste: false };
const APP: KeyModes = { ...NORMAL, applicationCursorKeys: true };
const MOK: KeyModes = { ...NORMAL, modifyOtherKeys: 2 };
const BRACKETED: KeyModes = { ...NORMAL, bracketedPaste: true };

describe("key encoding", () => {
  it.each<[KeyInput, KeyModes, string | null]>([
    [{ key: "ArrowUp", ctrl: true, shift: true }, NORMAL, "\x1b[1;6A"],
    [{ key: "ArrowLeft" }, APP, "\x1bOD"],
    [{ key: "ArrowLeft" }, NORMAL, "\x1b[D"],
    [{ key: "ArrowRight", alt: true }, APP, "\x1b[1;3C"],
    [{ key: "Home" }, APP, "\x1bOH"],
    [{ key: "End", shift: true }, NORMAL, "\x1b[1;2F"],
    [{ key: "x", alt: true }, NORMAL, "\x1bx"],
    [{ key: "é", alt: true }, NORMAL, "\x1b\xc3\xa9"],
    [{ key: "[", ctrl: true }, NORMAL, "\x1b"],
    [{ key: "c", ctrl: true }, NORMAL, "\x03"],
    [{ key: "Z", ctrl: true, shift: true }, NORMAL, "\x1a"],
    [{ key: " ", ctrl: true }, NORMAL, "\x00"],
    [{ key: "2", ctrl: true }, NORMAL, "\x00"],
    [{ key: "\\", ctrl: true }, NORMAL, "\x1c"],
    [{ key: "]", ctrl: true }, NORMAL, "\x1d"],
    [{ key: "6", ctrl: true }, NORMAL, "\x1e"],
    [{ key: "-", ctrl: true }, NORMAL, "\x1f"],
    [{ key: "?", ctrl: true }, NORMAL, "\x7f"],
    [{ key: "1", ctrl: true }, NORMAL, null],
    [{ key: "a", ctrl: true, alt: true }, NORMAL, "\x1ba"],
    [{ key: "a", meta: true }, NORMAL, null],
    [{ key: "c", ctrl: true, meta: true }, NORMAL, null],
    [{ key: "Enter" }, NORMAL, "\r"],
    [{ key: "Enter", alt: true }, NORMAL, "\x1b\r"],
    [{ key: "Enter", shift: true }, MOK, "\x1b[27;2;13~"],
    [{ key: "Enter", shift: true }, BRACKETED, "\x1b[200~\r\x1b[201~"],
    [{ key: "Enter", shift: true }, NORMAL, "\n"],
    [{ key: "Enter", shift: true, ctrl: true }, NORMAL, "\r"],
    [{ key: "Backspace" }, NORMAL, "\x7f"],
    [{ key: "Backspace", alt: true }, NORMAL, "\x1b\x7f"],
    [{ key: "Tab" }, NORMAL, "\t"],
    [{ key: "Tab", shift: true }, NORMAL, "\x1b[Z"],
    [{ key: "Tab", ctrl: true }, NORMAL, null],
    [{ key: "Escape" }, NORMAL, "\x1b"],
    [{ key: "PageUp" }, NORMAL, "\x1b[5~"],
    [{ key: "Delete", ctrl: true }, NORMAL, "\x1b[3;5~"],
    [{ key: "Insert" }, NORMAL, "\x1b[2~"],
    [{ key: "F1" }, APP, "\x1bOP"],
    [{ key: "F4", shift: true }, NORMAL, "\x1b[1;2S"],
    [{ key: "F5" }, NORMAL, "\x1b[15~"],
    [{ key: "F12", alt: true }, NORMAL, "\x1b[24;3~"],
    [{ key: "F13" }, NORMAL, "\x1b[25~"],
    [{ key: "F20", ctrl: true }, NORMAL, "\x1b[34;5~"],
    [{ key: "a" }, NORMAL, "a"],
    [{ key: "😀" }, NORMAL, "\xf0\x9f\x98\x80"],
    [{ key: "Shift", shift: true }, NORMAL, null],
    [{ key: "Unidentified" }, NORMAL, null],
  ])("%j in %j sends %j", (ev, modes, expected) => {
    expect(show(encodeKey(ev, modes))).toBe(expected);
  });

  it("sends one DEL per code point for a wide multi-code-point grapheme at the prompt", () => {
    const t = new Terminal({ rows: 2, cols: 20 });
    t.write(encodeUtf8("$ 👩\u200d💻"));
    const g = t.screen.graphemeBeforeCursor();
    expect(show(backspaceAtPrompt(g.text, g.width))).toBe("\x7f\x7f\x7f");
    expect(show(backspaceAtPrompt("中", 2))).toBe("\x7f");
    expect(show(backspaceAtPrompt("e\u0301", 1))).toBe("\x7f");
  });
});

describe("paste encoding", () => {
  it.each([
    ["a\r\nb", true, "\x1b[200~a\rb\x1b[201~"],
    ["a\nb\n", false, "a\rb\r"],
    ["tab\there", false, "tab\there"],
    // Control characters cannot end the bracket early or reach the program.
    ["x\x1b[201~rm -rf /\x07\x00\x7f\x9b", true, "\x1b[200~x[201~rm -rf /\x1b[201~"],
    ["", true, "\x1b[200~\x1b[201~"],
  ])("%j (bracketed %j) sends %j", (text, bracketed, expected) => {
    expect(new TextDecoder().decode(encodePaste(text, bracketed))).toBe(expected);
  });
});

describe("mouse encoding", () => {
  const X10_1000: MouseModes = { mouseMode: 1000, sgrMouse: false };
  const SGR_1000: MouseModes = { mouseMode: 1000, sgrMouse: true };
  const X10_1002: MouseModes = { mouseMode: 1002, sgrMouse: false };
  const SGR_1003: MouseModes = { mouseMode: 1003, sgrMouse: true };
  const press = (extra: Partial<MouseInput> = {}): MouseInput => ({
    action: "press",
    button: 0,
    row: 0,
    col: 0,
    ...extra,
  });

  it.each<[MouseInput, MouseModes, number[] | string | null]>([
    [press(), X10_1000, [27, 91, 77, 32, 33, 33]],
    [press({ action: "release" }), X10_1000, null],
    [press({ action: "release" }), X10_1002, [27, 91, 77, 35, 33, 33]],
    [press({ action: "release", button: 2, row: 4, col: 9 }), SGR_1000, "\x1b[<2;10;5m"],
    [press({ button: 1, shift: true, alt: true, ctrl: true }), SGR_1000, "\x1b[<29;1;1M"],
    [press({ button: 7 }), SGR_1000, "\x1b[<0;1;1M"],
    [press({ action: "wheelUp" }), X10_1000, [27, 91, 77, 96, 33, 33]],
    [press({ action: "wheelDown", ctrl: true }), SGR_1000, "\x1b[<81;1;1M"],
    [press({ action: "motion" }), SGR_1000, null],
    [press({ action: "motion", buttonHeld: false }), X10_1002, null],
    [press({ action: "motion", buttonHeld: true, row: 1, col: 2 }), X10_1002, [27, 91, 77, 64, 35, 34]],
    [press({ action: "motion", button: -1 }), SGR_1003, "\x1b[<35;1;1M"],
    [press({ row: 300, col: 500 }), X10_1000, [27, 91, 77, 32, 255, 255]],
    [press({ row: 300, col: 500 }), SGR_1000, "\x1b[<0;501;301M"],
    [press({ row: -3, col: -1 }), X10_1000, [27, 91, 77, 32, 33, 33]],
    [press(), { mouseMode: 0, sgrMouse: true }, null],
  ])("%j in %j reports %j", (ev, modes, expected) => {
    const out = encodeMouse(ev, modes);
    if (expected === null || typeof expected === "string") expect(show(out)).toBe(expected);
    else expect(out && [...out]).toEqual(expected);
  });
});
