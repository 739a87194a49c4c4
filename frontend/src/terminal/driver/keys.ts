// Key presses and pasted text as the bytes the pane writes to its shell, from the emulator's modes.
import type { Modes } from "../core/screen";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const encoder = new TextEncoder();
const ESC = "\x1b";

const CURSOR: Record<string, string> = { ArrowUp: "A", ArrowDown: "B", ArrowRight: "C", ArrowLeft: "D", Home: "H", End: "F" };
const TILDE: Record<string, number> = { PageUp: 5, PageDown: 6, Insert: 2, Delete: 3 };

function ctrlByte(key: string): number | null {
  if (key === " " || key === "@" || key === "`" || key === "2") return 0;
  if (/^[a-zA-Z]$/.test(key)) return key.toLowerCase().charCodeAt(0) - 96;
  const table: Record<string, number> = { "[": 27, "\\": 28, "]": 29, "^": 30, "6": 30, _: 31, "-": 31, "?": 127 };
  return table[key] ?? null;
}

/** The bytes for a key press, or null when the key produces none. */
export function encodeKey(e: KeyPress, modes: Pick<Modes, "applicationCursorKeys">): Uint8Array | null {
  if (e.metaKey) return null;
  const text = (s: string) => encoder.encode(s);
  if (e.ctrlKey && !e.altKey) {
    const b = ctrlByte(e.key);
    if (b !== null) return Uint8Array.of(b);
  }
  const m = 1 + (e.shiftKey ? 1 : 0) + (e.altKey ? 2 : 0) + (e.ctrlKey ? 4 : 0);
  switch (e.key) {
    case "Enter":
      return e.altKey ? Uint8Array.of(27, 13) : Uint8Array.of(e.shiftKey && !e.ctrlKey ? 10 : 13);
    case "Backspace":
      return e.altKey ? Uint8Array.of(27, 127) : Uint8Array.of(127);
    case "Tab":
      if (e.ctrlKey) return null;
      return e.shiftKey ? text(ESC + "[Z") : Uint8Array.of(9);
    case "Escape":
      return Uint8Array.of(27);
  }
  const cursor = CURSOR[e.key];
  if (cursor) {
    if (m > 1) return text(ESC + "[1;" + m + cursor);
    return text(ESC + (modes.applicationCursorKeys ? "O" : "[") + cursor);
  }
  const tilde = TILDE[e.key];
  if (tilde) return text(ESC + "[" + tilde + (m > 1 ? ";" + m : "") + "~");
  if ([...e.key].length !== 1) return null;
  if (e.altKey && !e.ctrlKey) return text(ESC + e.key);
  if (!e.ctrlKey && !e.altKey) return text(e.key);
  return null;
}

/** Pasted text: CR LF and LF become CR; framed when the program asked for bracketed paste. */
export function encodePaste(textIn: string, bracketed: boolean): Uint8Array {
  const body = textIn.replace(/\r\n/g, "\n").replace(/\n/g, "\r");
  return encoder.encode(bracketed ? ESC + "[200~" + body + ESC + "[201~" : body);
}
