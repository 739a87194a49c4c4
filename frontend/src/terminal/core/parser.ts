// Byte-stream parser for terminal output: the DEC state machine (transition table over state and
// byte) with UTF-8 decoding in the ground state. It keeps no screen state; every recognised unit is
// handed to a `ParserHandler`. Parameters, OSC length and intermediates are capped; excess is dropped.
// State carries across `parse` calls, so sequences may be split anywhere. Single-threaded.

import { decodeUtf8 } from "./utf8";

export interface ParserHandler {
  /** The run of printable ASCII bytes from `start` (ending at the first other byte or `limit`); returns its end. */
  printAscii(bytes: Uint8Array, start: number, limit: number): number;
  /** Decoded text cps[0..count) that holds non-ASCII (U+FFFD for malformed UTF-8). The array is reused. */
  printCodepoints(cps: Uint32Array, count: number): void;
  /** C0 control byte. */
  execute(code: number): void;
  /** ESC with an optional intermediate (0 when none) and a final byte. */
  escDispatch(intermediate: number, final: number): void;
  /** CSI with its parameters, private marker (0 when none), intermediate (0 when none) and final byte. */
  csiDispatch(params: Params, prefix: number, intermediate: number, final: number): void;
  /** OSC payload as text (control characters kept for the handler to judge). */
  oscDispatch(data: string): void;
}

export const MAX_PARAMS = 32;
export const MAX_PARAM_VALUE = 65535;
export const MAX_OSC_BYTES = 8192;
/** ASCII runs at least this long inside non-ASCII text go through the ASCII path. */
const ASCII_RUN = 8;

/** CSI parameters; `sub[i]` is true when parameter i followed a ":" (a sub-parameter). */
export class Params {
  readonly values = new Int32Array(MAX_PARAMS);
  readonly sub = new Uint8Array(MAX_PARAMS);
  length = 0;

  /** Parameter i, or `fallback` when absent. */
  get(i: number, fallback = 0): number {
    return i < this.length ? this.values[i] : fallback;
  }

  /** Parameter i used as a count: 0 and absent mean 1. */
  count(i: number): number {
    const v = i < this.length ? this.values[i] : 0;
    return v === 0 ? 1 : v;
  }
}

// States
const GROUND = 0;
const ESCAPE = 1;
const ESC_INTER = 2;
const CSI_ENTRY = 3;
const CSI_PARAM = 4;
const CSI_INTER = 5;
const CSI_IGNORE = 6;
const OSC = 7;
const PASSTHROUGH = 8;
const STATES = 9;

// Actions
const A_NONE = 0;
const A_EXECUTE = 1;
const A_ESC_START = 2;
const A_COLLECT = 3;
const A_ESC_DISPATCH = 4;
const A_CSI_START = 5;
const A_PARAM = 6;
const A_PREFIX = 7;
const A_CSI_DISPATCH = 8;
const A_OSC_START = 9;
const A_OSC_PUT = 10;
const A_OSC_END = 11;
const A_OSC_END_ESC = 12;
const A_TO_GROUND = 13;
const A_REPROCESS = 14;

/** TABLE[state * 256 + byte] = action << 4 | next state. */
const TABLE = new Uint8Array(STATES * 256);

function set(state: number, from: number, to: number, action: number, next: number): void {
  for (let b = from; b <= to; b++) TABLE[state * 256 + b] = (action << 4) | next;
}

(function buildTable(): void {
  for (let s = 0; s < STATES; s++) {
    // By default a state stays where it is and ignores the byte.
    set(s, 0x00, 0xff, A_NONE, s);
    if (s !== OSC && s !== PASSTHROUGH) {
      set(s, 0x00, 0x17, A_EXECUTE, s);
      set(s, 0x19, 0x19, A_EXECUTE, s);
      set(s, 0x1c, 0x1f, A_EXECUTE, s);
    }
    set(s, 0x18, 0x18, A_TO_GROUND, GROUND);
    set(s, 0x1a, 0x1a, A_TO_GROUND, GROUND);
    set(s, 0x1b, 0x1b, A_ESC_START, ESCAPE);
  }
  set(ESCAPE, 0x20, 0x2f, A_COLLECT, ESC_INTER);
  set(ESCAPE, 0x30, 0x7e, A_ESC_DISPATCH, GROUND);
  set(ESCAPE, 0x5b, 0x5b, A_CSI_START, CSI_ENTRY);
  set(ESCAPE, 0x5d, 0x5d, A_OSC_START, OSC);
  for (const b of [0x50, 0x58, 0x5e, 0x5f]) set(ESCAPE, b, b, A_NONE, PASSTHROUGH);
  set(ESCAPE, 0x80, 0xff, A_REPROCESS, GROUND);

  set(ESC_INTER, 0x20, 0x2f, A_COLLECT, ESC_INTER);
  set(ESC_INTER, 0x30, 0x7e, A_ESC_DISPATCH, GROUND);
  set(ESC_INTER, 0x80, 0xff, A_REPROCESS, GROUND);

  set(CSI_ENTRY, 0x30, 0x3b, A_PARAM, CSI_PARAM);
  set(CSI_ENTRY, 0x3c, 0x3f, A_PREFIX, CSI_PARAM);
  set(CSI_ENTRY, 0x20, 0x2f, A_COLLECT, CSI_INTER);
  set(CSI_ENTRY, 0x40, 0x7e, A_CSI_DISPATCH, GROUND);
  set(CSI_ENTRY, 0x80, 0xff, A_REPROCESS, GROUND);

  set(CSI_PARAM, 0x30, 0x3b, A_PARAM, CSI_PARAM);
  set(CSI_PARAM, 0x3c, 0x3f, A_NONE, CSI_IGNORE);
  set(CSI_PARAM, 0x20, 0x2f, A_COLLECT, CSI_INTER);
  set(CSI_PARAM, 0x40, 0x7e, A_CSI_DISPATCH, GROUND);
  set(CSI_PARAM, 0x80, 0xff, A_REPROCESS, GROUND);

  set(CSI_INTER, 0x20, 0x2f, A_COLLECT, CSI_INTER);
  set(CSI_INTER, 0x30, 0x3f, A_NONE, CSI_IGNORE);
  set(CSI_INTER, 0x40, 0x7e, A_CSI_DISPATCH, GROUND);
  set(CSI_INTER, 0x80, 0xff, A_REPROCESS, GROUND);

  set(CSI_IGNORE, 0x40, 0x7e, A_NONE, GROUND);
  set(CSI_IGNORE, 0x80, 0xff, A_REPROCESS, GROUND);

  set(OSC, 0x20, 0xff, A_OSC_PUT, OSC);
  set(OSC, 0x07, 0x07, A_OSC_END, GROUND);
  set(OSC, 0x1b, 0x1b, A_OSC_END_ESC, ESCAPE);

  set(PASSTHROUGH, 0x07, 0x07, A_NONE, GROUND);
})();

export class Parser {
  private state = GROUND;
  private readonly params = new Params();
  private paramStarted = false;
  private prefix = 0;
  private intermediate = 0;
  private osc = new Uint8Array(256);
  private oscLength = 0;
  private oscOverflow = false;
  // UTF-8 sequence in progress: code point so far, continuation bytes still needed, lowest valid value.
  private utf8Cp = 0;
  private utf8Need = 0;
  private utf8Min = 0;
  // Decoded text waiting to be handed over in one call.
  private readonly cps = new Uint32Array(1024);
  private cpLength = 0;

  constructor(private readonly handler: ParserHandler) {}

  reset(): void {
    this.state = GROUND;
    this.utf8Need = 0;
    this.clearSequence();
  }

  private clearSequence(): void {
    this.params.length = 0;
    this.paramStarted = false;
    this.prefix = 0;
    this.intermediate = 0;
  }

  parse(data: Uint8Array): void {
    const h = this.handler;
    const n = data.length;
    let i = 0;
    while (i < n) {
      const b = data[i];
      if (this.state === GROUND) {
        if (this.utf8Need > 0) {
          if ((b & 0xc0) === 0x80) {
            this.utf8Cp = (this.utf8Cp << 6) | (b & 0x3f);
            i++;
            if (--this.utf8Need === 0) {
              const cp = this.utf8Cp;
              const bad = cp < this.utf8Min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff);
              this.text(bad ? 0xfffd : cp);
            }
            continue;
          }
          // An unexpected byte abandons the sequence and is processed afresh.
          this.utf8Need = 0;
          this.text(0xfffd);
        }
        if (b >= 0x20 && b < 0x7f) {
          if (this.cpLength > 0) {
            let j = i + 1;
            while (j < n && j - i < ASCII_RUN && data[j] >= 0x20 && data[j] < 0x7f) j++;
            if (j - i < ASCII_RUN) {
              // Short ASCII inside non-ASCII text stays in the same run.
              for (let k = i; k < j; k++) this.text(data[k]);
              i = j;
              continue;
            }
            this.flushText();
          }
          i = h.printAscii(data, i, n);
          continue;
        }
        if ((b === 0x0d || b === 0x0a) && this.cpLength === 0) {
          h.execute(b);
          i++;
          continue;
        }
        if (b === 0x1b && i + 1 < n && data[i + 1] === 0x5b) {
          // ESC [ — straight to CSI entry.
          if (this.cpLength > 0) this.flushText();
          this.clearSequence();
          this.state = CSI_ENTRY;
          i += 2;
          continue;
        }
        if (b >= 0x80) {
          // Whole sequences inside this chunk decode here; one cut by the chunk's end goes through the state.
          if (b >= 0xe0 && b <= 0xef && i + 2 < n && (data[i + 1] & 0xc0) === 0x80 && (data[i + 2] & 0xc0) === 0x80) {
            const cp = ((b & 0x0f) << 12) | ((data[i + 1] & 0x3f) << 6) | (data[i + 2] & 0x3f);
            this.text(cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff) ? 0xfffd : cp);
            i += 3;
            continue;
          }
          if (
            b >= 0xf0 &&
            b <= 0xf4 &&
            i + 3 < n &&
            (data[i + 1] & 0xc0) === 0x80 &&
            (data[i + 2] & 0xc0) === 0x80 &&
            (data[i + 3] & 0xc0) === 0x80
          ) {
            const cp =
              ((b & 0x07) << 18) | ((data[i + 1] & 0x3f) << 12) | ((data[i + 2] & 0x3f) << 6) | (data[i + 3] & 0x3f);
            this.text(cp < 0x10000 || cp > 0x10ffff ? 0xfffd : cp);
            i += 4;
            continue;
          }
          if (b >= 0xc2 && b <= 0xdf && i + 1 < n && (data[i + 1] & 0xc0) === 0x80) {
            this.text(((b & 0x1f) << 6) | (data[i + 1] & 0x3f));
            i += 2;
            continue;
          }
          this.startUtf8(b);
          i++;
          continue;
        }
      } else if ((this.state === CSI_PARAM || this.state === CSI_ENTRY) && b >= 0x30 && b <= 0x3b) {
        // Parameter bytes in one loop: the bulk of every CSI sequence.
        this.state = CSI_PARAM;
        let j = i;
        const p = this.params;
        // Plain digits and ";" accumulate in locals; ":" and a full parameter list take the general path.
        let len = p.length;
        let started = this.paramStarted;
        let value = started && len < MAX_PARAMS ? p.values[len] : 0;
        while (j < n && len < MAX_PARAMS - 1) {
          const c = data[j];
          if (c >= 0x30 && c <= 0x39) {
            if (!started) {
              started = true;
              p.sub[len] = 0;
            }
            value = value * 10 + (c - 0x30);
            if (value > MAX_PARAM_VALUE) value = MAX_PARAM_VALUE;
          } else if (c === 0x3b) {
            if (!started) p.sub[len] = 0;
            p.values[len++] = value;
            p.sub[len] = 0;
            value = 0;
            started = true;
          } else {
            break;
          }
          j++;
        }
        if (started && len < MAX_PARAMS) p.values[len] = value;
        p.length = len;
        this.paramStarted = started;
        while (j < n && data[j] >= 0x30 && data[j] <= 0x3b) this.param(data[j++]);
        if (j < n && data[j] >= 0x40 && data[j] <= 0x7e) {
          // The final byte right after the parameters: dispatch without another table step.
          if (this.paramStarted && p.length < MAX_PARAMS) p.length++;
          this.state = GROUND;
          h.csiDispatch(p, this.prefix, this.intermediate, data[j]);
          i = j + 1;
          continue;
        }
        i = j;
        continue;
      }
      if (this.cpLength > 0) this.flushText();
      const t = TABLE[(this.state << 8) | b];
      this.state = t & 15;
      switch (t >> 4) {
        case A_NONE:
          break;
        case A_EXECUTE:
          h.execute(b);
          break;
        case A_ESC_START:
          this.clearSequence();
          break;
        case A_COLLECT:
          // Only the first intermediate is kept; more than one is rare and never meaningful here.
          if (this.intermediate === 0) this.intermediate = b;
          break;
        case A_ESC_DISPATCH:
          h.escDispatch(this.intermediate, b);
          break;
        case A_CSI_START:
          this.clearSequence();
          break;
        case A_PARAM:
          this.param(b);
          break;
        case A_PREFIX:
          this.prefix = b;
          break;
        case A_CSI_DISPATCH:
          if (this.paramStarted && this.params.length < MAX_PARAMS) this.params.length++;
          h.csiDispatch(this.params, this.prefix, this.intermediate, b);
          break;
        case A_OSC_START:
          this.oscLength = 0;
          this.oscOverflow = false;
          break;
        case A_OSC_PUT:
          this.oscPut(data, i);
          i = this.oscRun;
          continue;
        case A_OSC_END:
          this.oscEnd();
          break;
        case A_OSC_END_ESC:
          this.oscEnd();
          this.clearSequence();
          break;
        case A_TO_GROUND:
          break;
        case A_REPROCESS:
          continue;
      }
      i++;
    }
    if (this.cpLength > 0) this.flushText();
  }

  private text(cp: number): void {
    this.cps[this.cpLength++] = cp;
    if (this.cpLength === this.cps.length) this.flushText();
  }

  private flushText(): void {
    const count = this.cpLength;
    this.cpLength = 0;
    this.handler.printCodepoints(this.cps, count);
  }

  private startUtf8(b: number): void {
    if (b >= 0xc2 && b <= 0xdf) {
      this.utf8Cp = b & 0x1f;
      this.utf8Need = 1;
      this.utf8Min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
      this.utf8Cp = b & 0x0f;
      this.utf8Need = 2;
      this.utf8Min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
      this.utf8Cp = b & 0x07;
      this.utf8Need = 3;
      this.utf8Min = 0x10000;
    } else {
      this.text(0xfffd);
    }
  }

  private param(b: number): void {
    const p = this.params;
    if (b === 0x3b || b === 0x3a) {
      // Separator: closes the current parameter (empty = 0); ":" marks the next one a sub-parameter.
      if (p.length < MAX_PARAMS) {
        if (!this.paramStarted) {
          p.values[p.length] = 0;
          p.sub[p.length] = 0;
        }
        p.length++;
        if (p.length < MAX_PARAMS) {
          p.values[p.length] = 0;
          p.sub[p.length] = b === 0x3a ? 1 : 0;
        }
      }
      this.paramStarted = true;
      return;
    }
    if (!this.paramStarted) {
      this.paramStarted = true;
      if (p.length < MAX_PARAMS) {
        p.values[p.length] = 0;
        p.sub[p.length] = 0;
      }
    }
    if (p.length < MAX_PARAMS) {
      const v = p.values[p.length] * 10 + (b - 0x30);
      p.values[p.length] = v > MAX_PARAM_VALUE ? MAX_PARAM_VALUE : v;
    }
  }

  private oscRun = 0;

  /** Collects OSC bytes from i up to the next control byte; sets `oscRun` to where it stopped. */
  private oscPut(data: Uint8Array, i: number): void {
    let j = i;
    const n = data.length;
    while (j < n && data[j] >= 0x20) j++;
    const len = j - i;
    if (this.oscLength + len > MAX_OSC_BYTES) {
      this.oscOverflow = true;
    } else {
      if (this.oscLength + len > this.osc.length) {
        const grown = new Uint8Array(Math.min(MAX_OSC_BYTES, Math.max(this.osc.length * 2, this.oscLength + len)));
        grown.set(this.osc.subarray(0, this.oscLength));
        this.osc = grown;
      }
      this.osc.set(data.subarray(i, j), this.oscLength);
      this.oscLength += len;
    }
    this.oscRun = j;
  }

  private oscEnd(): void {
    // An OSC longer than the cap is dropped whole: a cut title is harmless, a cut path or link is not.
    if (!this.oscOverflow) this.handler.oscDispatch(decodeUtf8(this.osc, 0, this.oscLength));
    this.oscLength = 0;
    this.oscOverflow = false;
  }
}
