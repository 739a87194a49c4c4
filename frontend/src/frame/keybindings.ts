// The keyboard shortcuts of the window's menu, matched in the page too so that a key the native
// menu did not take never reaches the terminal as a control character.

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

interface Binding {
  action: string;
  /** `code` for letters and punctuation (independent of Shift and layout), `key` for named keys. */
  code?: string;
  key?: string;
  alt: boolean;
  shift: boolean;
}

const BINDINGS: Binding[] = [
  { action: "new_window", code: "KeyN", alt: false, shift: true },
  { action: "new_tab", code: "KeyT", alt: false, shift: true },
  { action: "reopen_tab", code: "KeyT", alt: true, shift: true },
  { action: "toggle_settings", code: "Comma", alt: false, shift: false },
  { action: "close_tab", code: "KeyW", alt: false, shift: true },
  { action: "close_window", code: "KeyW", alt: true, shift: true },
  { action: "quit_app", code: "KeyQ", alt: false, shift: false },
  { action: "search", code: "KeyF", alt: false, shift: true },
  { action: "toggle_ai", code: "KeyI", alt: false, shift: true },
  { action: "toggle_summary", code: "KeyS", alt: false, shift: true },
  { action: "clear_screen", code: "KeyK", alt: false, shift: true },
  { action: "duplicate_tab", code: "KeyN", alt: true, shift: true },
  { action: "split_vertical", code: "KeyD", alt: false, shift: true },
  { action: "split_horizontal", code: "KeyD", alt: true, shift: true },
  { action: "focus_pane_left", key: "ArrowLeft", alt: true, shift: false },
  { action: "focus_pane_right", key: "ArrowRight", alt: true, shift: false },
  { action: "focus_pane_up", key: "ArrowUp", alt: true, shift: false },
  { action: "focus_pane_down", key: "ArrowDown", alt: true, shift: false },
  { action: "next_tab", key: "Tab", alt: false, shift: false },
  { action: "prev_tab", key: "Tab", alt: false, shift: true },
];

/** The key code a letter or comma key has on a US layout (for events that carry no code). */
function codeOfKey(key: string): string {
  if (/^[a-zA-Z]$/.test(key)) return "Key" + key.toUpperCase();
  return key === "," ? "Comma" : "";
}

/** The menu action id of a key press, or null. All bindings hold Ctrl and never Meta. */
export function menuActionOfKey(e: KeyLike): string | null {
  if (!e.ctrlKey || e.metaKey) return null;
  for (const b of BINDINGS) {
    if (b.alt !== e.altKey || b.shift !== e.shiftKey) continue;
    if (b.code !== undefined ? b.code === e.code || codeOfKey(e.key) === b.code : b.key === e.key) return b.action;
  }
  return null;
}
