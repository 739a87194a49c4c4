// Sequence handler: gives meaning to what the parser recognises (controls, ESC, CSI, SGR, modes,
// OSC) by calling the screen, and reports replies, titles, the working directory, prompt markers
// and mode changes through `TerminalEvents`. Anything not listed here is ignored quietly.
// Single-threaded; owned by one Terminal.

import {
  ATTR_BOLD,
  ATTR_DIM,
  ATTR_INVERSE,
  ATTR_ITALIC,
  ATTR_STRIKE,
  ATTR_UNDERLINE,
  COLOR_MASK,
  MODE_INDEXED,
  MODE_RGB,
} from "./buffer";
import type { Params, ParserHandler } from "./parser";
import type { MarkerType, PromptMarker, Screen } from "./screen";
import { decodeUtf8, encodeUtf8 } from "./utf8";

export type ReportedMode = "applicationCursorKeys" | "bracketedPaste" | "modifyOtherKeys";

export interface TerminalEvents {
  /** Bytes to send back to the program (answers to device queries). */
  reply?(bytes: Uint8Array): void;
  title?(title: string): void;
  cwd?(path: string): void;
  modeChange?(mode: ReportedMode, value: boolean | number): void;
  bell?(): void;
  marker?(marker: PromptMarker): void;
}

const ESC = "\x1b";

type CsiAction = (p: Params, prefix: number, intermediate: number) => void;

/** Working directory from an OSC 7 payload: a file:// URL's percent-decoded path, else the text. */
export function cwdFromOsc7(payload: string): string {
  if (!payload.startsWith("file://")) return payload;
  const slash = payload.indexOf("/", 7);
  if (slash < 0) return "";
  return percentDecode(payload.slice(slash));
}

function percentDecode(text: string): string {
  if (!text.includes("%")) return text;
  const bytes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x25 && i + 2 < text.length && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      const ch = String.fromCodePoint(text.codePointAt(i)!);
      if (ch.length === 2) i++;
      for (const b of encodeUtf8(ch)) bytes.push(b);
    }
  }
  return decodeUtf8(Uint8Array.from(bytes));
}

/** Title text: control characters, DEL and U+FFFD removed, then trimmed. */
export function cleanTitle(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\x00-\x1f\x7f-\x9f\uFFFD]/g, "").trim();
}

export class SequenceHandler implements ParserHandler {
  private readonly csi: (CsiAction | undefined)[] = new Array(128);

  constructor(
    private readonly screen: Screen,
    private readonly events: TerminalEvents,
  ) {
    this.registerCsi();
  }

  printAscii(bytes: Uint8Array, start: number, limit: number): number {
    return this.screen.writeAscii(bytes, start, limit);
  }

  printCodepoints(cps: Uint32Array, count: number): void {
    this.screen.writeCodepoints(cps, count);
  }

  execute(code: number): void {
    const s = this.screen;
    switch (code) {
      case 0x0a: // LF
      case 0x0b: // VT
      case 0x0c: // FF
        s.lineFeed();
        break;
      case 0x0d: // CR
        s.carriageReturn();
        break;
      case 0x08: // BS
        s.backspace();
        break;
      case 0x09: // HT
        s.tabForward(1);
        break;
      case 0x07: // BEL
        this.events.bell?.();
        break;
      case 0x0e: // SO — G1 active
        s.shiftCharset(1);
        break;
      case 0x0f: // SI — G0 active
        s.shiftCharset(0);
        break;
    }
  }

  escDispatch(intermediate: number, final: number): void {
    const s = this.screen;
    if (intermediate === 0x28 || intermediate === 0x29) {
      // ESC ( F / ESC ) F — designate G0 / G1
      s.designateCharset(intermediate === 0x28 ? 0 : 1, final);
      return;
    }
    if (intermediate !== 0) return;
    switch (final) {
      case 0x37: // ESC 7 — save cursor
        s.saveCursor();
        break;
      case 0x38: // ESC 8 — restore cursor
        s.restoreCursor();
        break;
      case 0x63: // ESC c — full reset
        this.fullReset();
        break;
      case 0x4d: // ESC M — reverse index
        s.reverseIndex();
        break;
      case 0x44: // ESC D — index (line feed)
        s.lineFeed();
        break;
      case 0x45: // ESC E — next line
        s.carriageReturn();
        s.lineFeed();
        break;
      case 0x48: // ESC H — set tab stop
        s.setTabStop();
        break;
    }
  }

  csiDispatch(params: Params, prefix: number, intermediate: number, final: number): void {
    this.csi[final]?.(params, prefix, intermediate);
  }

  oscDispatch(data: string): void {
    const semi = data.indexOf(";");
    const num = semi < 0 ? data : data.slice(0, semi);
    const rest = semi < 0 ? "" : data.slice(semi + 1);
    const s = this.screen;
    switch (num) {
      case "0": // OSC 0 ; text — icon name and title
      case "2": {
        // OSC 2 ; text — title
        const title = cleanTitle(rest);
        if (title === "") return;
        s.title = title;
        this.events.title?.(title);
        return;
      }
      case "7": {
        // OSC 7 ; file://host/path — working directory
        const cwd = cwdFromOsc7(rest);
        // A NUL cannot be part of a real path; such a report is refused.
        if (cwd === "" || cwd.includes("\0")) return;
        s.cwd = cwd;
        this.events.cwd?.(cwd);
        return;
      }
      case "8": {
        // OSC 8 ; params ; uri — hyperlink start (empty uri ends it)
        const second = rest.indexOf(";");
        const uri = second < 0 ? "" : rest.slice(second + 1);
        s.urlId = uri === "" ? 0 : s.urls.intern(uri);
        return;
      }
      case "133": {
        // OSC 133 ; A|B|C|D[;code] — prompt markers
        const type = rest.charAt(0);
        if (type !== "A" && type !== "B" && type !== "C" && type !== "D") return;
        let code: number | undefined;
        if (type === "D" && rest.charAt(1) === ";") {
          const m = /^-?\d+/.exec(rest.slice(2));
          if (m) code = Number(m[0]);
        }
        s.addMarker(type as MarkerType, code);
        const markers = s.markers;
        this.events.marker?.(markers[markers.length - 1]);
        return;
      }
    }
  }

  private reply(text: string): void {
    this.events.reply?.(encodeUtf8(text));
  }

  private fullReset(): void {
    const before = { ...this.screen.modes };
    this.screen.reset();
    this.reportModeChanges(before);
  }

  private reportModeChanges(before: {
    applicationCursorKeys: boolean;
    bracketedPaste: boolean;
    modifyOtherKeys: number;
  }): void {
    const m = this.screen.modes;
    if (before.applicationCursorKeys !== m.applicationCursorKeys) {
      this.events.modeChange?.("applicationCursorKeys", m.applicationCursorKeys);
    }
    if (before.bracketedPaste !== m.bracketedPaste) this.events.modeChange?.("bracketedPaste", m.bracketedPaste);
    if (before.modifyOtherKeys !== m.modifyOtherKeys) this.events.modeChange?.("modifyOtherKeys", m.modifyOtherKeys);
  }

  private on(finals: string, action: CsiAction): void {
    for (const f of finals) this.csi[f.charCodeAt(0)] = action;
  }

  private registerCsi(): void {
    const s = this.screen;
    const plain = (action: (p: Params) => void): CsiAction => {
      return (p, prefix, intermediate) => {
        if (prefix === 0 && intermediate === 0) action(p);
      };
    };
    // CSI Ps A / B / C / D — cursor up, down, right, left
    this.on(
      "A",
      plain((p) => s.cursorUp(p.count(0))),
    );
    this.on(
      "B",
      plain((p) => s.cursorDown(p.count(0))),
    );
    this.on(
      "C",
      plain((p) => s.cursorForward(p.count(0))),
    );
    this.on(
      "D",
      plain((p) => s.cursorBack(p.count(0))),
    );
    // CSI Ps E / F — cursor next / previous line
    this.on(
      "E",
      plain((p) => (s.cursorDown(p.count(0)), s.carriageReturn())),
    );
    this.on(
      "F",
      plain((p) => (s.cursorUp(p.count(0)), s.carriageReturn())),
    );
    // CSI Ps G — cursor character absolute
    this.on(
      "G",
      plain((p) => s.setColumn(p.count(0) - 1)),
    );
    // CSI Ps ; Ps H / f — cursor position
    this.on(
      "Hf",
      plain((p) => s.setCursor(p.count(0) - 1, p.count(1) - 1)),
    );
    // CSI Ps d — line position absolute
    this.on(
      "d",
      plain((p) => s.setRow(p.count(0) - 1)),
    );
    // CSI Ps J — erase in display; CSI Ps K — erase in line
    this.on("J", (p, _prefix, intermediate) => intermediate === 0 && s.eraseInDisplay(p.get(0)));
    this.on("K", (p, _prefix, intermediate) => intermediate === 0 && s.eraseInLine(p.get(0)));
    // CSI Ps L / M — insert / delete lines
    this.on(
      "L",
      plain((p) => s.insertLines(p.count(0))),
    );
    this.on(
      "M",
      plain((p) => s.deleteLines(p.count(0))),
    );
    // CSI Ps P / @ — delete / insert characters
    this.on(
      "P",
      plain((p) => s.deleteChars(p.count(0))),
    );
    this.on(
      "@",
      plain((p) => s.insertChars(p.count(0))),
    );
    // CSI Ps S / T — scroll up / down
    this.on(
      "S",
      plain((p) => s.scrollUp(p.count(0))),
    );
    this.on(
      "T",
      plain((p) => s.scrollDown(p.count(0))),
    );
    // CSI Ps X — erase characters
    this.on(
      "X",
      plain((p) => s.eraseChars(p.count(0))),
    );
    // CSI Pm m — select graphic rendition; CSI > 4 ; Ps m — modifyOtherKeys level
    this.on("m", (p, prefix, intermediate) => {
      if (intermediate !== 0) return;
      if (prefix === 0) this.sgr(p);
      else if (prefix === 0x3e && p.get(0) === 4) this.setModifyOtherKeys(p.get(1));
    });
    // CSI Ps ; Ps r — set scroll region
    this.on(
      "r",
      plain((p) => s.setScrollRegion(p.count(0) - 1, p.get(1) === 0 ? s.rows : p.get(1))),
    );
    // CSI s / CSI u — save / restore cursor
    this.on("s", (p, prefix, intermediate) => {
      if (prefix === 0 && intermediate === 0 && p.length <= 1) s.saveCursor();
    });
    this.on("u", (p, prefix, intermediate) => {
      if (prefix === 0 && intermediate === 0 && p.length <= 1) s.restoreCursor();
    });
    // CSI Ps Z / I — tab backward / forward
    this.on(
      "Z",
      plain((p) => s.tabBackward(p.count(0))),
    );
    this.on(
      "I",
      plain((p) => s.tabForward(p.count(0))),
    );
    // CSI Ps g — tab clear
    this.on(
      "g",
      plain((p) => {
        if (p.get(0) === 0) s.clearTabStop(false);
        else if (p.get(0) === 3) s.clearTabStop(true);
      }),
    );
    // CSI Pm h / l — set / reset mode; CSI ? Pm h / l — private modes
    this.on("h", (p, prefix, intermediate) => this.setModes(p, prefix, intermediate, true));
    this.on("l", (p, prefix, intermediate) => this.setModes(p, prefix, intermediate, false));
    // CSI 5 n — status report; CSI 6 n — cursor position report
    this.on(
      "n",
      plain((p) => {
        if (p.get(0) === 5) this.reply(ESC + "[0n");
        else if (p.get(0) === 6) this.reply(ESC + "[" + (s.reportedRow() + 1) + ";" + (s.col + 1) + "R");
      }),
    );
    // CSI c / CSI 0 c — primary device attributes
    this.on(
      "c",
      plain((p) => {
        if (p.get(0) === 0) this.reply(ESC + "[?1;2c");
      }),
    );
    // CSI Ps SP q — cursor style
    this.on("q", (p, prefix, intermediate) => {
      if (prefix !== 0 || intermediate !== 0x20) return;
      const style = p.get(0);
      if (style > 6) return;
      s.modes.cursorShape = style <= 2 ? "block" : style <= 4 ? "underline" : "bar";
      s.modes.cursorBlink = style === 0 || style % 2 === 1;
      s.markAllDirty();
    });
  }

  private setModifyOtherKeys(level: number): void {
    const m = this.screen.modes;
    if (m.modifyOtherKeys === level) return;
    m.modifyOtherKeys = level;
    this.events.modeChange?.("modifyOtherKeys", level);
  }

  private setModes(p: Params, prefix: number, intermediate: number, on: boolean): void {
    if (intermediate !== 0) return;
    const s = this.screen;
    if (prefix === 0) {
      // CSI 4 h / l — insert mode
      for (let i = 0; i < p.length; i++) if (p.values[i] === 4) s.modes.insertMode = on;
      return;
    }
    if (prefix !== 0x3f) return;
    for (let i = 0; i < p.length; i++) this.setPrivateMode(p.values[i], on);
  }

  private setPrivateMode(mode: number, on: boolean): void {
    const s = this.screen;
    const m = s.modes;
    switch (mode) {
      case 1: // DECCKM — application cursor keys
        if (m.applicationCursorKeys !== on) {
          m.applicationCursorKeys = on;
          this.events.modeChange?.("applicationCursorKeys", on);
        }
        break;
      case 6: // DECOM — origin mode
        s.setOriginMode(on);
        break;
      case 7: // DECAWM — auto-wrap
        m.autoWrap = on;
        if (!on) s.wrapPending = false;
        break;
      case 25: // DECTCEM — cursor visible
        s.cursorVisible = on;
        s.markAllDirty();
        break;
      case 47: // alternate screen
      case 1047:
        if (on) s.enterAlternate(false);
        else s.leaveAlternate(false);
        break;
      case 1048: // save / restore cursor
        if (on) s.saveCursor();
        else s.restoreCursor();
        break;
      case 1049: // alternate screen with saved cursor
        if (on) s.enterAlternate(true);
        else s.leaveAlternate(true);
        break;
      case 1000: // mouse reporting: clicks, clicks and drags, all motion
      case 1002:
      case 1003:
        m.mouseMode = on ? mode : 0;
        break;
      case 1004: // focus reporting
        m.focusReporting = on;
        break;
      case 1006: // SGR mouse encoding
        m.sgrMouse = on;
        break;
      case 2004: // bracketed paste
        if (m.bracketedPaste !== on) {
          m.bracketedPaste = on;
          this.events.modeChange?.("bracketedPaste", on);
        }
        break;
      case 2026: // synchronized rendering
        m.synchronized = on;
        if (!on) s.markAllDirty();
        break;
    }
  }

  /** CSI Pm m — SGR attributes and colours. */
  private sgr(p: Params): void {
    const s = this.screen;
    if (p.length === 0) {
      s.fg = 0;
      s.bg = 0;
      return;
    }
    let fg = s.fg;
    let bg = s.bg;
    for (let i = 0; i < p.length; i++) {
      const v = p.values[i];
      if (v >= 30 && v <= 37) fg = ((fg & ~COLOR_MASK) | MODE_INDEXED | (v - 30)) >>> 0;
      else if (v >= 40 && v <= 47) bg = MODE_INDEXED | (v - 40);
      else if (v >= 90 && v <= 97) fg = ((fg & ~COLOR_MASK) | MODE_INDEXED | (v - 90 + 8)) >>> 0;
      else if (v >= 100 && v <= 107) bg = MODE_INDEXED | (v - 100 + 8);
      else if (v === 0) {
        fg = 0;
        bg = 0;
      } else if (v === 1) fg = (fg | ATTR_BOLD) >>> 0;
      else if (v === 2) fg = (fg | ATTR_DIM) >>> 0;
      else if (v === 3) fg = (fg | ATTR_ITALIC) >>> 0;
      else if (v === 4) {
        let underline = true;
        if (i + 1 < p.length && p.sub[i + 1]) {
          underline = p.values[i + 1] !== 0;
          while (i + 1 < p.length && p.sub[i + 1]) i++;
        }
        fg = (underline ? fg | ATTR_UNDERLINE : fg & ~ATTR_UNDERLINE) >>> 0;
      } else if (v === 7) fg = (fg | ATTR_INVERSE) >>> 0;
      else if (v === 9) fg = (fg | ATTR_STRIKE) >>> 0;
      else if (v === 22) fg = (fg & ~(ATTR_BOLD | ATTR_DIM)) >>> 0;
      else if (v === 23) fg = (fg & ~ATTR_ITALIC) >>> 0;
      else if (v === 24) fg = (fg & ~ATTR_UNDERLINE) >>> 0;
      else if (v === 27) fg = (fg & ~ATTR_INVERSE) >>> 0;
      else if (v === 29) fg = (fg & ~ATTR_STRIKE) >>> 0;
      else if (v === 39) fg = (fg & ~COLOR_MASK) >>> 0;
      else if (v === 49) bg = 0;
      else if (v === 38 || v === 48) {
        const color = this.extendedColor(p, i);
        i = this.colorEnd;
        if (color >= 0) {
          if (v === 38) fg = ((fg & ~COLOR_MASK) | color) >>> 0;
          else bg = color;
        }
      } else {
        // Other codes are ignored, with their sub-parameters.
        while (i + 1 < p.length && p.sub[i + 1]) i++;
      }
    }
    s.fg = fg;
    s.bg = bg;
  }

  /** Index of the last parameter `extendedColor` used (kept in a field to avoid a tuple per colour). */
  private colorEnd = 0;

  /** Reads 38/48 colour parameters at i: the colour word, or -1 when incomplete. */
  private extendedColor(p: Params, i: number): number {
    if (i + 1 < p.length && p.sub[i + 1]) {
      // Colon form: 38:5:n, 38:2:r:g:b or 38:2:colourspace:r:g:b
      let j = i + 1;
      while (j < p.length && p.sub[j]) j++;
      this.colorEnd = j - 1;
      const n = j - (i + 1);
      const v = p.values;
      if (v[i + 1] === 5 && n >= 2) return MODE_INDEXED | (v[i + 2] & 0xff);
      if (v[i + 1] === 2 && n >= 5) return rgb(v[i + 3], v[i + 4], v[i + 5]);
      if (v[i + 1] === 2 && n === 4) return rgb(v[i + 2], v[i + 3], v[i + 4]);
      return -1;
    }
    const kind = p.get(i + 1, -1);
    if (kind === 5) {
      if (i + 2 >= p.length) {
        this.colorEnd = p.length - 1;
        return -1;
      }
      this.colorEnd = i + 2;
      return MODE_INDEXED | (p.values[i + 2] & 0xff);
    }
    if (kind === 2) {
      if (i + 4 >= p.length) {
        this.colorEnd = p.length - 1;
        return -1;
      }
      this.colorEnd = i + 4;
      return rgb(p.values[i + 2], p.values[i + 3], p.values[i + 4]);
    }
    this.colorEnd = i;
    return -1;
  }
}

function rgb(r: number, g: number, b: number): number {
  return MODE_RGB | ((r > 255 ? 255 : r) << 16) | ((g > 255 ? 255 : g) << 8) | (b > 255 ? 255 : b);
}
