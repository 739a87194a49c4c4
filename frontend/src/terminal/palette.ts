// Colours of the terminal: the 16 ANSI colours of the theme, the 6x6x6 cube and grey ramp of the
// 256-colour set, and true colour; resolves a cell's packed colour words to 0xRRGGBB.

import { MODE_INDEXED, MODE_MASK, MODE_RGB } from "./core/buffer";

export interface TerminalTheme {
  foreground: number;
  background: number;
  cursor: number;
  selection: number;
  /** ANSI colours 0-15. */
  ansi: readonly number[];
}

export const DEFAULT_THEME: TerminalTheme = {
  foreground: 0xd4d4d4,
  background: 0x1e1e1e,
  cursor: 0xaeafad,
  selection: 0x264f78,
  ansi: [
    0x000000, 0xcd3131, 0x0dbc79, 0xe5e510, 0x2472c8, 0xbc3fbc, 0x11a8cd, 0xe5e5e5, 0x666666, 0xf14c4c, 0x23d18b,
    0xf5f543, 0x3b8eea, 0xd670d6, 0x29b8db, 0xffffff,
  ],
};

/** 0xRRGGBB of 256-colour index n (0-15 from the theme). */
export function indexedColor(n: number, theme: TerminalTheme): number {
  if (n < 16) return theme.ansi[n] ?? 0;
  if (n < 232) {
    const i = n - 16;
    const level = (v: number) => (v === 0 ? 0 : 55 + v * 40);
    return (level(Math.floor(i / 36)) << 16) | (level(Math.floor(i / 6) % 6) << 8) | level(i % 6);
  }
  const grey = 8 + (n - 232) * 10;
  return (grey << 16) | (grey << 8) | grey;
}

/** Resolves a packed colour word (default, indexed or rgb) against the theme. */
export function resolveColor(word: number, fallback: number, theme: TerminalTheme): number {
  const mode = word & MODE_MASK;
  if (mode === MODE_RGB) return word & 0xffffff;
  if (mode === MODE_INDEXED) return indexedColor(word & 0xff, theme);
  return fallback;
}

/** Halfway between a colour and the background, for dim text. */
export function dimmed(color: number, background: number): number {
  const mix = (shift: number) => ((((color >> shift) & 0xff) + ((background >> shift) & 0xff)) >> 1) << shift;
  return mix(16) | mix(8) | mix(0);
}

export function cssColor(color: number): string {
  return "#" + (color & 0xffffff).toString(16).padStart(6, "0");
}
