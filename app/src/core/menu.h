// The native menu bar as data (four submenus of plain and predefined items) and the menu handler's
// routing: quit and new-window go to a main window or are handled natively, every other choice
// goes to the focused window as "menu-action". The routing talks to windows through MenuTarget so
// it needs no GTK; all of it runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvix {

enum class MenuItemKind {
  plain,
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
};

struct MenuItem {
  MenuItemKind kind = MenuItemKind::plain;
  std::string_view id;           // plain items: the "menu-action" payload
  std::string_view label;        // "&" marks the access key
  std::string_view accelerator;  // e.g. "Ctrl+Shift+N"; empty for none
};

struct Submenu {
  std::string_view title;
  std::vector<MenuItem> items;
};

// File, Edit, View and Window, top to bottom.
std::vector<Submenu> menu_bar();

inline constexpr std::string_view kSettingsWindowLabel = "settings-window";
inline constexpr std::string_view kMenuActionEvent = "menu-action";

// What the menu handler needs of the application's windows.
class MenuTarget {
 public:
  virtual ~MenuTarget() = default;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<bool> is_focused(const std::string& label) = 0;  // nullopt: the query failed
  virtual void emit_menu_action(std::string_view id) = 0;                // application-wide
  virtual void exit_app(int code) = 0;
  virtual void create_main_window(const std::string& label) = 0;  // failures ignored
  virtual std::int64_t unix_millis() = 0;
};

// The main window that should receive an application-level choice: the first focused
// non-settings window, else the first non-settings window.
std::optional<std::string> find_main_window(MenuTarget& target);

void on_menu_event(MenuTarget& target, std::string_view id);

// "main-" + unix milliseconds (0 before 1970).
std::string native_main_window_label(std::int64_t unix_millis);

}  // namespace carvix
