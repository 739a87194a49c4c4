/*
 * Builds window definitions and carries out the window commands through WindowOps. The settings
 * window is created once and then reused: its page load reveals it, a close request only hides it,
 * and a later open brings the existing window back. Failures while opening or closing it are
 * returned with the name of the step, whereas failures inside its event handlers and when painting
 * backgrounds are dropped.
 */
#include "core/windows.h"

#include "core/command_context.h"
#include "core/menu.h"

namespace carvix {
namespace {

const std::string kSettings(kSettingsWindowLabel);

}  // namespace

WindowSpec settings_window_spec(const std::shared_ptr<WindowOps>& ops) {
  WindowSpec request;
  request.label = kSettings;
  request.page = "index.html#settings";
  request.title = "Settings";
  request.width = 560;
  request.height = 640;
  // Stays hidden until on_page_load shows it, so an empty window is not seen while the page loads.
  request.visible = false;
  request.centered = true;
  request.background = kSettingsBackground;
  // The handlers hold ops weakly because an implementation may store the spec; a shared pointer
  // there would form a cycle and keep ops alive forever.
  std::weak_ptr<WindowOps> weak = ops;
  request.on_close_requested = [weak] {
    if (auto held = weak.lock()) (void)held->hide(kSettings);
    // Cancels the close even when hiding failed or ops is gone, so the window is not destroyed by
    // it.
    return true;
  };
  request.on_page_load = [weak] {
    if (auto held = weak.lock()) {
      (void)held->show(kSettings);
      (void)held->focus(kSettings);
    }
  };
  return request;
}

WindowSpec native_main_window_spec(const std::string& label) {
  WindowSpec request;
  request.label = label;
  request.page = "index.html";
  request.title = "carvix";
  request.width = 960;
  request.height = 640;
  return request;
}

Status open_settings_window(const std::shared_ptr<WindowOps>& ops) {
  // An existing window is restored, shown and focused in that order, and the first failure skips
  // the rest. No new page load is needed to reveal it.
  if (ops->exists(kSettings)) {
    if (Status s = ops->unminimize(kSettings); !s)
      return fail("Failed to restore settings window: " + s.error());
    if (Status s = ops->show(kSettings); !s) return fail("Failed to show settings window: " + s.error());
    if (Status s = ops->focus(kSettings); !s) return fail("Failed to focus settings window: " + s.error());
    return {};
  }
  if (Status s = ops->create(settings_window_spec(ops)); !s) {
    return fail("Failed to create settings window: " + s.error());
  }
  return {};
}

Status close_settings_window(WindowOps& ops) {
  // Closing a window that was never opened counts as success.
  if (!ops.exists(kSettings)) return {};
  if (Status s = ops.hide(kSettings); !s) return fail("Failed to hide settings window: " + s.error());
  return {};
}

void apply_window_background(WindowOps& ops, const std::string& label, Rgba colour) {
  if (ops.set_window_background(label, colour)) (void)ops.set_webview_background(label, colour);
}

std::vector<CommandSpec> window_commands(std::shared_ptr<WindowOps> ops) {
  // Success becomes a JSON null; a failure passes its message on.
  auto answer = [](Status status) -> CommandResult {
    if (!status) return fail(status.error());
    return OrderedJson(nullptr);
  };
  return {
      {"restart_app", CommandThread::ui,
       [ops](const CommandArgs&, CommandContext&) -> CommandResult {
         ops->restart();  // does not come back: the process is replaced
         return OrderedJson(nullptr);
       }},
      {"apply_window_vibrancy", CommandThread::ui,
       [ops](const CommandArgs&, CommandContext& context) -> CommandResult {
         apply_window_background(*ops, context.window_label(), kWindowBackground);
         return OrderedJson(nullptr);
       }},
      {"open_settings_window", CommandThread::ui,
       [ops, answer](const CommandArgs&, CommandContext&) { return answer(open_settings_window(ops)); }},
      {"close_settings_window", CommandThread::ui,
       [ops, answer](const CommandArgs&, CommandContext&) { return answer(close_settings_window(*ops)); }},
  };
}

}  // namespace carvix
