// The capability rules every window of carvix holds.
#include "config/capabilities.h"

namespace carvix::config {
namespace {

constexpr std::uint64_t kHttpScopeBase = 1;  // http commands get scope ids 1..5
constexpr std::uint64_t kProgramScope = 10;

struct Extension {
  const char* name;
  std::vector<const char*> commands;
};

const std::vector<Extension>& unscoped() {
  static const std::vector<Extension> list = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"kill", "open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
        "webview_size"}},
      {"window",
       {"available_monitors",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_focus",
        "start_dragging",
        "theme",
        "title"}},
  };
  return list;
}

shell::BuiltinGrant grant(std::optional<std::uint64_t> scope = std::nullopt) {
  return shell::BuiltinGrant{std::nullopt, {"main*", "settings-*"}, {}, scope};
}

}  // namespace

shell::BuiltinRules builtin_rules() {
  shell::BuiltinRules rules;
  for (const auto& extension : unscoped())
    for (const char* command : extension.commands)
      rules.allowed[std::string("plugin:") + extension.name + "|" + command] = {grant()};

  const char* http[] = {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"};
  shell::ScopeLists model_server;
  model_server.allow = {Json{{"url", "http://localhost:11434/*"}}, Json{{"url", "http://127.0.0.1:11434/*"}}};
  for (std::uint64_t i = 0; i < 5; ++i) {
    rules.allowed[std::string("plugin:http|") + http[i]] = {grant(kHttpScopeBase + i)};
    rules.command_scopes[kHttpScopeBase + i] = model_server;
  }

  shell::ScopeLists program;
  program.allow = {Json{{"name", "caffeinate"}, {"cmd", "caffeinate"}, {"args", Json::array({"-dis"})}}};
  rules.command_scopes[kProgramScope] = program;
  rules.allowed["plugin:shell|execute"] = {grant(kProgramScope)};
  rules.allowed["plugin:shell|spawn"] = {grant(kProgramScope)};
  return rules;
}

std::vector<std::string> permission_catalogue_keys() {
  return {"core",      "core:app",       "core:event", "core:image",   "core:menu",
          "core:path", "core:resources", "core:tray",  "core:webview", "core:window",
          "http",      "shell",          "updater"};
}

}  // namespace carvix::config
