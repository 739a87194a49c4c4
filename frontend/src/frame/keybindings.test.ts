import { describe, expect, it } from "vitest";
import { menuActionOfKey } from "./keybindings";

const key = (mods: string, code: string, key = "") => ({
  code,
  key,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("menu shortcuts", () => {
  it.each([
    [key("cs", "KeyT", "T"), "new_tab"],
    [key("cas", "KeyT", "T"), "reopen_tab"],
    [key("cs", "KeyD", "D"), "split_vertical"],
    [key("cas", "KeyD", "Î"), "split_horizontal"],
    [key("ca", "ArrowLeft", "ArrowLeft"), "focus_pane_left"],
    [key("c", "Tab", "Tab"), "next_tab"],
    [key("cs", "Tab", "Tab"), "prev_tab"],
    [key("c", "Comma", ","), "toggle_settings"],
    [key("c", "KeyT", "t"), null],
    [key("cs", "", "D"), "split_vertical"],
    [key("c", "KeyC", "c"), null],
    [key("csm", "KeyT", "T"), null],
    [key("s", "KeyT", "T"), null],
  ])("%o → %s", (e, action) => {
    expect(menuActionOfKey(e)).toBe(action);
  });
});
