// Mouse actions to mouse reports in the modes the program enabled (1000 clicks, 1002 clicks and
// drags, 1003 all motion; SGR or X10 encoding). Pure function; `null` means nothing is reported.

export type MouseAction = "press" | "release" | "motion" | "wheelUp" | "wheelDown";

export interface MouseInput {
  action: MouseAction;
  /** 0 left, 1 middle, 2 right; -1 for motion with no button held. */
  button: number;
  row: number;
  col: number;
  shift?: boolean;
  alt?: boolean;
  ctrl?: boolean;
  /** A button is held (decides whether motion reports in mode 1002). */
  buttonHeld?: boolean;
}

export interface MouseModes {
  mouseMode: 0 | 1000 | 1002 | 1003;
  sgrMouse: boolean;
}

export function encodeMouse(ev: MouseInput, modes: MouseModes): Uint8Array | null {
  const mode = modes.mouseMode;
  if (mode === 0) return null;
  const sgr = modes.sgrMouse;
  if (ev.action === "motion") {
    if (mode === 1000) return null;
    if (mode === 1002 && !ev.buttonHeld) return null;
  }
  if (ev.action === "release" && mode === 1000 && !sgr) return null;

  let code: number;
  if (ev.action === "wheelUp") code = 64;
  else if (ev.action === "wheelDown") code = 65;
  else if (ev.action === "release" && !sgr) code = 3;
  else {
    // Motion without a button is code 3 + 32, as programs expect; 0 would read as a left drag.
    code = ev.action === "motion" && ev.button < 0 ? 3 : ev.button >= 0 && ev.button <= 2 ? ev.button : 0;
    if (ev.action === "motion") code += 32;
  }
  if (ev.shift) code += 4;
  if (ev.alt) code += 8;
  if (ev.ctrl) code += 16;

  const col = Math.max(0, Math.floor(ev.col) || 0);
  const row = Math.max(0, Math.floor(ev.row) || 0);
  if (sgr) {
    const final = ev.action === "release" ? "m" : "M";
    const text = "\x1b[<" + code + ";" + (col + 1) + ";" + (row + 1) + final;
    return Uint8Array.from(text, (c) => c.charCodeAt(0));
  }
  return Uint8Array.of(27, 0x5b, 0x4d, Math.min(255, code + 32), Math.min(255, col + 33), Math.min(255, row + 33));
}
