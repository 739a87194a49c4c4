/*
 * Handlers for eight commands, each answering with a JSON value or an error text. Those that take
 * arguments read them first and stop at the first bad one, so nothing is changed by a call that is
 * malformed. The work itself is done by what the context hands out or by base functions.
 * core_commands() lists the handlers with name and thread class in the form Dispatcher::create
 * checks.
 */
#include "core/core_commands.h"

#include "carvix/base/data_key.h"
#include "carvix/base/encoding.h"
#include "core/command_context.h"
#include "core/secure_input.h"

namespace carvix {
namespace {

CommandResult dev_preview_capabilities(const CommandArgs&, CommandContext&) {
  // OrderedJson keeps insertion order, so the page sees the keys in the order they are set here.
  OrderedJson answer = OrderedJson::object();
  answer["nativeWindowCapture"] = false;
  answer["platform"] = "linux";
  answer["detail"] = "Native window capture is not implemented on this platform yet.";
  return answer;
}

CommandResult is_secure_keyboard_entry_active(const CommandArgs&, CommandContext&) {
  // A constant: the answer stays false even after set_secure_keyboard_entry has requested secure
  // input.
  return OrderedJson(false);
}

CommandResult set_secure_keyboard_entry(const CommandArgs& args, CommandContext& context) {
  auto enabled = args.required<bool>("enabled");
  if (!enabled) return fail(enabled.error());
  // The flag is captured by value, so the task does not depend on this handler's locals. A null
  // answer means the change was queued.
  Status queued = context.app().run_on_main_thread([value = *enabled] { set_secure_input_requested(value); });
  if (!queued) return fail("run_on_main_thread failed: " + queued.error());
  return OrderedJson(nullptr);
}

CommandResult application_log_write(const CommandArgs& args, CommandContext& context) {
  auto level = args.required<std::string>("level");
  if (!level) return fail(level.error());
  auto source = args.required<std::string>("source");
  if (!source) return fail(source.error());
  auto message = args.required<std::string>("message");
  if (!message) return fail(message.error());
  Status written = app_log_write(context.app_log(), *level, *source, *message);
  if (!written) return fail(written.error());
  return OrderedJson(nullptr);
}

CommandResult application_log_path(const CommandArgs&, CommandContext& context) {
  const AppLog& log = context.app_log();
  // Logging without a file is a valid state and answers null, not an error.
  if (!log.path) return OrderedJson(nullptr);
  return OrderedJson(log.path->string());
}

CommandResult application_log_tail(const CommandArgs&, CommandContext& context) {
  auto tail = app_log_tail(context.app_log());
  if (!tail) return fail(tail.error());
  return OrderedJson(*tail);
}

CommandResult application_heartbeat(const CommandArgs& args, CommandContext& context) {
  // Two layers: the outer result fails on a wrong type, the inner optional is empty when the key
  // is absent or null. An empty hidden counts as false.
  auto breadcrumbs = args.optional<std::vector<std::string>>("breadcrumbs");
  if (!breadcrumbs) return fail(breadcrumbs.error());
  auto hidden = args.optional<bool>("hidden");
  if (!hidden) return fail(hidden.error());
  context.watchdog().heartbeat(context.window_label(), std::move(*breadcrumbs), hidden->value_or(false),
                               context.app_log());
  return OrderedJson(nullptr);
}

CommandResult get_data_key(const CommandArgs&, CommandContext&) {
  auto key = get_or_create_data_key();
  if (!key) return fail(key.error());
  // The key is raw bytes, which JSON text cannot carry directly, hence base64.
  return OrderedJson(base64_encode(*key));
}

}  // namespace

std::vector<CommandSpec> core_commands() {
  // Name and thread class must agree with the command table, or Dispatcher::create refuses the
  // whole list.
  return {
      {"dev_preview_capabilities", CommandThread::ui, dev_preview_capabilities},
      {"is_secure_keyboard_entry_active", CommandThread::ui, is_secure_keyboard_entry_active},
      {"set_secure_keyboard_entry", CommandThread::ui, set_secure_keyboard_entry},
      {"application_log_write", CommandThread::ui, application_log_write},
      {"application_log_path", CommandThread::ui, application_log_path},
      {"application_log_tail", CommandThread::ui, application_log_tail},
      {"application_heartbeat", CommandThread::ui, application_heartbeat},
      {"get_data_key", CommandThread::ui, get_data_key},
  };
}

}  // namespace carvix
