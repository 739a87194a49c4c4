/*
 * Supplies the menu bar's content as plain data and decides what a chosen item id leads to. The
 * table gives plain items an id, and that id comes back through the event handler, which asks the
 * target about windows and then emits the id, exits, or creates a window. Nothing is stored
 * between calls: labels and focus are queried afresh for each event.
 */
#include "core/menu.h"

namespace carvix {

// The items hold string views into literals, so the returned vectors stay valid after the call.
// Predefined items leave the id empty because their kind alone tells what they do. The ids
// "quit_app" and "new_window" are also compared by name in on_menu_event, so both places must
// change together.
std::vector<Submenu> menu_bar() {
  using K = MenuItemKind;
  const MenuItem separator{K::separator, {}, {}, {}};
  // Listed under both File and Window; one constant keeps id, label and accelerator equal in the
  // two places.
  const MenuItem new_tab{K::plain, "new_tab", "New Tab", "Ctrl+Shift+T"};
  return {
      {"File",
       {
           {K::plain, "new_window", "New Window", "Ctrl+Shift+N"},
           new_tab,
           {K::plain, "reopen_tab", "Reopen Closed Tab", "Ctrl+Alt+Shift+T"},
           separator,
           {K::plain, "toggle_settings", "Settings\u2026", "Ctrl+,"},
           separator,
           {K::plain, "close_tab", "Close Tab", "Ctrl+Shift+W"},
           {K::plain, "close_window", "Close Window", "Ctrl+Alt+Shift+W"},
           separator,
           {K::plain, "quit_app", "Quit carvix", "Ctrl+Q"},
       }},
      {"Edit",
       {
           {K::undo, {}, "Undo", {}},
           {K::redo, {}, "Redo", {}},
           separator,
           {K::cut, {}, "Cu&t", {}},
           {K::copy, {}, "&Copy", {}},
           {K::paste, {}, "&Paste", {}},
           {K::select_all, {}, "Select &All", {}},
       }},
      {"View",
       {
           {K::plain, "search", "Find\u2026", "Ctrl+Shift+F"},
           separator,
           {K::plain, "toggle_ai", "Toggle AI Panel", "Ctrl+Shift+I"},
           {K::plain, "toggle_summary", "Toggle Summary", "Ctrl+Shift+S"},
           separator,
           {K::plain, "clear_screen", "Clear Screen", "Ctrl+Shift+K"},
           separator,
           {K::fullscreen, {}, "Toggle Full Screen", "F11"},
       }},
      {"Window",
       {
           new_tab,
           {K::plain, "duplicate_tab", "Duplicate Tab", "Ctrl+Alt+Shift+N"},
           separator,
           {K::plain, "split_vertical", "Split Vertically", "Ctrl+Shift+D"},
           {K::plain, "split_horizontal", "Split Horizontally", "Ctrl+Alt+Shift+D"},
           separator,
           {K::plain, "focus_pane_left", "Focus Pane Left", "Ctrl+Alt+Left"},
           {K::plain, "focus_pane_right", "Focus Pane Right", "Ctrl+Alt+Right"},
           {K::plain, "focus_pane_up", "Focus Pane Up", "Ctrl+Alt+Up"},
           {K::plain, "focus_pane_down", "Focus Pane Down", "Ctrl+Alt+Down"},
           separator,
           {K::plain, "next_tab", "Next Tab", "Ctrl+Tab"},
           {K::plain, "prev_tab", "Previous Tab", "Ctrl+Shift+Tab"},
           separator,
           {K::minimize, {}, "&Minimize", {}},
           {K::maximize, {}, "Ma&ximize", {}},
       }},
  };
}

std::string native_main_window_label(std::int64_t unix_millis) {
  return "main-" + std::to_string(unix_millis < 0 ? 0 : unix_millis);
}

std::optional<std::string> find_main_window(MenuTarget& target) {
  std::optional<std::string> first;
  for (const std::string& label : target.window_labels()) {
    if (label == kSettingsWindowLabel) continue;
    // A failed focus query counts as not focused, so that window can still be picked as the
    // fallback.
    if (target.is_focused(label).value_or(false)) return label;
    if (!first) first = label;
  }
  return first;
}

void on_menu_event(MenuTarget& target, std::string_view id) {
  if (id == "quit_app" || id == "new_window") {
    // With a main window open the choice is emitted for it to act on. A settings window alone does
    // not count, so quitting then exits with code 0 and a new window is created natively.
    if (find_main_window(target)) {
      target.emit_menu_action(id);
    } else if (id == "quit_app") {
      target.exit_app(0);
    } else {
      target.create_main_window(native_main_window_label(target.unix_millis()));
    }
    return;
  }
  const std::vector<std::string> labels = target.window_labels();
  // Unlike find_main_window, this search accepts the settings window as the focused one.
  for (const std::string& label : labels) {
    if (target.is_focused(label).value_or(false)) {
      target.emit_menu_action(id);
      return;
    }
  }
  // No window reported focus, for instance because the queries failed. The id is still emitted as
  // long as some window exists; with none it is dropped.
  if (!target.window_labels().empty()) target.emit_menu_action(id);
}

}  // namespace carvix
