// Display width classes of code points and the rules that join code points into one grapheme cell.
// `widthClass` is a lazily filled table over all of Unicode; callers treat the classes below as the
// only source of truth for how many cells a code point takes and whether it extends the previous cell.
// Pure module state (a lookup cache); safe to share between terminals.

export const W_CONTROL = 0; // not printable: dropped
export const W_ZERO = 1; // joins the previous cell (combining marks, ZWJ, variation selectors, ...)
export const W_NARROW = 2;
export const W_WIDE = 3;
/** Pictographic symbol with text presentation by default: written with U+FE0F, two cells. */
export const W_TEXT_PICTO = 4;
/** Regional indicator: two cells; a second one joins the first into a flag. */
export const W_REGIONAL = 5;
/** Emoji skin-tone modifier: joins a preceding pictographic character. */
export const W_MODIFIER = 6;

export const ZWJ = 0x200d;
export const VS16 = 0xfe0f;

const UNKNOWN = 255;
export const PICTOGRAPHIC = 0x10;
const CLASS_MASK = 0x0f;
// Per code point: width class, plus the PICTOGRAPHIC bit; filled on first use.
const table = new Uint8Array(0x110000).fill(UNKNOWN);

const reMark = /^[\p{Mn}\p{Me}]$/u;
const rePresentation = /^\p{Emoji_Presentation}$/u;
const rePictographic = /^\p{Extended_Pictographic}$/u;

// East Asian wide and fullwidth ranges (inclusive), plus the emoji blocks.
const WIDE_RANGES: readonly (readonly [number, number])[] = [
  [0x1100, 0x115f],
  [0x231a, 0x231b],
  [0x2329, 0x232a],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xa960, 0xa97f],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe10, 0xfe19],
  [0xfe30, 0xfe6f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x16fe0, 0x16fe4],
  [0x17000, 0x18cff],
  [0x1b000, 0x1b2ff],
  [0x1f300, 0x1faff],
  [0x20000, 0x2fffd],
  [0x30000, 0x3fffd],
];

const ZERO_RANGES: readonly (readonly [number, number])[] = [
  [0x00ad, 0x00ad],
  [0x1160, 0x11ff],
  [0x200b, 0x200f],
  [0x2060, 0x2064],
  [0xd7b0, 0xd7ff],
  [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff],
  [0xe0000, 0xe007f],
  [0xe0100, 0xe01ef],
];

function inRanges(cp: number, ranges: readonly (readonly [number, number])[]): boolean {
  for (const [lo, hi] of ranges) if (cp >= lo && cp <= hi) return true;
  return false;
}

function classify(cp: number): number {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return W_CONTROL;
  if (cp >= 0xd800 && cp <= 0xdfff) return W_CONTROL;
  if (inRanges(cp, ZERO_RANGES)) return W_ZERO;
  const s = String.fromCodePoint(cp);
  if (reMark.test(s)) return W_ZERO;
  if (cp >= 0x1f1e6 && cp <= 0x1f1ff) return W_REGIONAL;
  if (cp >= 0x1f3fb && cp <= 0x1f3ff) return W_MODIFIER;
  if (inRanges(cp, WIDE_RANGES) || rePresentation.test(s)) return W_WIDE;
  // Symbols from the Miscellaneous Symbols block on (e.g. ❤ ☀ ✌) render as emoji; earlier
  // pictographs such as © ™ and arrows stay one text cell.
  if (cp >= 0x2600 && rePictographic.test(s)) return W_TEXT_PICTO;
  return W_NARROW;
}

function lookup(cp: number): number {
  const c = table[cp];
  return c !== UNKNOWN ? c : learn(cp);
}

function learn(cp: number): number {
  let c = classify(cp);
  if (cp >= 0xa9 && rePictographic.test(String.fromCodePoint(cp))) c |= PICTOGRAPHIC;
  table[cp] = c;
  return c;
}

/** Width class of a code point with the PICTOGRAPHIC bit (for callers that test both at once). */
export function widthInfo(cp: number): number {
  if (cp >= 0x20 && cp < 0x7f) return W_NARROW;
  if (cp < 0 || cp > 0x10ffff) return W_CONTROL;
  return lookup(cp);
}

/** Width class of one code point (one of the W_ constants). */
export function widthClass(cp: number): number {
  if (cp >= 0x20 && cp < 0x7f) return W_NARROW;
  if (cp < 0 || cp > 0x10ffff) return W_CONTROL;
  return lookup(cp) & CLASS_MASK;
}

/** True for Extended_Pictographic code points (emoji that a ZWJ can join). */
export function isPictographic(cp: number): boolean {
  if (cp < 0xa9 || cp > 0x10ffff) return false;
  return (lookup(cp) & PICTOGRAPHIC) !== 0;
}

/** Cells a whole grapheme cluster takes: 0, 1 or 2. */
export function graphemeWidth(text: string): number {
  let width = 0;
  let hasVs16 = false;
  let pictoText = false;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (cp === VS16) hasVs16 = true;
    const c = widthClass(cp);
    if (c === W_ZERO || c === W_CONTROL) continue;
    if (c === W_NARROW) {
      if (width === 0) width = 1;
      if (isPictographic(cp)) pictoText = true;
    } else {
      if (c === W_TEXT_PICTO) pictoText = true;
      width = 2;
    }
  }
  if (hasVs16 && pictoText) width = 2;
  return width;
}
