// Key presses to the bytes a terminal program expects, given the modes the emulator recorded
// (application cursor keys, modifyOtherKeys, bracketed paste). Pure functions; `null` means the
// key sends nothing (left to the application's shortcuts).

import { encodePaste } from "./paste";
import { encodeUtf8 } from "./utf8";

export interface KeyInput {
  /** The key value as the page reports it ("a", "A", "Enter", "ArrowUp", "F5", ...). */
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
  meta?: boolean;
}

export interface KeyModes {
  applicationCursorKeys: boolean;
  modifyOtherKeys: number;
  bracketedPaste: boolean;
}

const ESC = "\x1b";

const CURSOR_KEYS: Record<string, string> = {
  ArrowUp: "A",
  ArrowDown: "B",
  ArrowRight: "C",
  ArrowLeft: "D",
  Home: "H",
  End: "F",
};

const TILDE_KEYS: Record<string, number> = {
  PageUp: 5,
  PageDown: 6,
  Insert: 2,
  Delete: 3,
  F5: 15,
  F6: 17,
  F7: 18,
  F8: 19,
  F9: 20,
  F10: 21,
  F11: 23,
  F12: 24,
  F13: 25,
  F14: 26,
  F15: 28,
  F16: 29,
  F17: 31,
  F18: 32,
  F19: 33,
  F20: 34,
};

const SS3_KEYS: Record<string, string> = { F1: "P", F2: "Q", F3: "R", F4: "S" };

const CTRL_SYMBOLS: Record<string, number> = {
  "@": 0,
  "`": 0,
  "2": 0,
  "[": 27,
  "\\": 28,
  "]": 29,
  "^": 30,
  "6": 30,
  _: 31,
  "-": 31,
  "?": 127,
};

function bytes(text: string): Uint8Array {
  return encodeUtf8(text);
}

function isSingleCharacter(key: string): boolean {
  return key.length > 0 && [...key].length === 1;
}

/** Control byte for Ctrl+key, or -1 when Ctrl does not make one for this key. */
function controlByte(key: string): number {
  const lower = key.toLowerCase();
  if (lower === " " || lower === "space" || lower === "spacebar") return 0;
  if (lower.length === 1 && lower >= "a" && lower <= "z") return lower.charCodeAt(0) - 0x60;
  return CTRL_SYMBOLS[key] ?? -1;
}

export function encodeKey(ev: KeyInput, modes: KeyModes): Uint8Array | null {
  const ctrl = !!ev.ctrl;
  const alt = !!ev.alt;
  const shift = !!ev.shift;
  if (ctrl && !alt && !ev.meta) {
    const c = controlByte(ev.key);
    if (c >= 0) return Uint8Array.of(c);
  }
  if (ev.meta) return null;
  const m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  const key = ev.key;
  switch (key) {
    case "Enter":
      if (alt) return bytes(ESC + "\r");
      if (shift && !ctrl) {
        if (modes.modifyOtherKeys > 0) return bytes(ESC + "[27;2;13~");
        if (modes.bracketedPaste) return encodePaste("\n", true);
        return Uint8Array.of(10);
      }
      return Uint8Array.of(13);
    case "Backspace":
      return alt ? bytes(ESC + "\x7f") : Uint8Array.of(127);
    case "Tab":
      if (ctrl && !alt) return null;
      return shift ? bytes(ESC + "[Z") : Uint8Array.of(9);
    case "Escape":
      return Uint8Array.of(27);
  }
  const cursor = CURSOR_KEYS[key];
  if (cursor) {
    if (m > 1) return bytes(ESC + "[1;" + m + cursor);
    return bytes(ESC + (modes.applicationCursorKeys ? "O" : "[") + cursor);
  }
  const tilde = TILDE_KEYS[key];
  if (tilde) return bytes(ESC + "[" + tilde + (m > 1 ? ";" + m : "") + "~");
  const ss3 = SS3_KEYS[key];
  if (ss3) return bytes(m > 1 ? ESC + "[1;" + m + ss3 : ESC + "O" + ss3);
  if (isSingleCharacter(key)) {
    if (alt) return bytes(ESC + key);
    if (!ctrl) return bytes(key);
  }
  return null;
}

/**
 * Backspace at the prompt: a wide grapheme made of several code points (an emoji sequence) is
 * erased by the shell one code point at a time, so it gets one DEL per code point.
 */
export function backspaceAtPrompt(graphemeBefore: string, width: number): Uint8Array {
  const count = [...graphemeBefore].length;
  return new Uint8Array(width === 2 && count > 1 ? count : 1).fill(127);
}
