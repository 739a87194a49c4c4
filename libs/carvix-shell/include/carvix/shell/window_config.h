// The definition of one webview window as the configuration states it, and colours. The shell
// creates windows from it; fields that only mean something on other platforms are kept so the
// configuration can state them, and are ignored here. Plain data, no thread rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace carvix::shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { platform_default, fluent_overlay };

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // app page, may carry a fragment ("index.html#settings")
  bool create = true;
  std::string title = "carvix";
  double width = 800, height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool prevent_overflow = false;
  bool resizable = true;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool center = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;
  bool allow_link_preview = true;
  bool drag_drop_enabled = true;
  bool transparent = false;
  bool hidden_title = false;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::platform_default;
  std::optional<std::string> user_agent;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> window_effects;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<bool> background_throttling;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
};

}  // namespace carvix::shell
