/*
 * Assembles the application and runs it to its end. Logging and the crash hook come first, then
 * the managed states, which the shell, the dispatcher and the setup step all share. The builder
 * only stores the setup and invoke callbacks; setup later creates the dispatcher, and the invoke
 * handler passes page calls to it through a shared cell. After the context is built and the app
 * handle attached, the event loop runs and its code ends the process.
 */
#include "core/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "core/app_hooks.h"
#include "core/app_shell.h"
#include "core/command_sources.h"
#include "core/crash_hook.h"
#include "core/dispatcher.h"
#include "core/library_log.h"

namespace carvix {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Builds the compiled-in context on a thread with an 8 MiB stack and waits for it.
shell::Context build_context() {
  // Lives on this function's stack; the new thread may write to it only because the join below
  // comes before the return.
  struct Job {
    std::optional<shell::Context> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto built = config::generated_context(config::embedded_asset_store());
        if (!built) fatal_error("failed to build the application context: " + built.error());
        static_cast<Job*>(data)->context = std::move(*built);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // Must come before the join: when creation fails, thread holds no valid id and job has no
  // context.
  if (started != 0) fatal_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run(std::vector<std::string> argv) {
  const AppLog log = make_app_log();
  install_crash_hook(log);
  (void)install_library_log(log);

  shell::Builder builder;
  builder.plugin("shell").plugin("http").plugin("updater");

  const ManagedStates states = make_managed_states(log);
  builder.manage(states.app_state)
      .manage(states.app_log)
      .manage(states.watchdog)
      .manage(states.mcp_manager)
      .manage(states.editor_state)
      .manage(states.mcp_bridge);

  const AppHooks hooks = app_hooks();
  auto handle = std::make_shared<ShellAppHandle>();
  // A cell that starts empty: the outer pointer is copied into both callbacks, so the dispatcher
  // that setup stores in it becomes visible to the invoke handler. Capturing the inner pointer
  // directly would freeze its null value.
  auto dispatcher = std::make_shared<std::shared_ptr<Dispatcher>>();

  builder.setup([=](shell::App& app) -> Status {
    auto windows = std::make_shared<ShellWindowOps>(app);
    std::vector<CommandSpec> specs = subsystem_commands();
    // Window commands need the window operations, which need the app, so the command list can be
    // completed only inside setup.
    for (CommandSpec& entry : window_commands(windows)) specs.push_back(std::move(entry));
    auto created = Dispatcher::create(std::move(specs), states, handle, {});
    if (!created) fatal_error("Failed to setup app: " + created.error());
    *dispatcher = std::move(*created);
    ShellSetup setup(app, handle, states, windows);
    // A failed setup ends the process through the crash hook, so nothing runs half set up.
    if (Status done = app_setup(setup, handle, states, hooks); !done) {
      fatal_error("Failed to setup app: error encountered during setup hook: " + done.error());
    }
    return {};
  });

  builder.invoke_handler([handle, dispatcher](shell::Invoke& invoke) -> bool {
    // Until setup has filled the cell, a call is reported as not handled.
    if (!*dispatcher) return false;
    Call call{invoke.command, std::move(invoke.args), invoke.window_label,
              [reply = invoke.reply](CommandResult result) { reply.answer(std::move(result)); },
              handle->channels_for(invoke.webview_label)};
    if ((*dispatcher)->invoke_dispatch(call)) return true;
    // The arguments were moved into call, so an unhandled call gets them back; otherwise invoke
    // would be left with emptied arguments after false is returned.
    invoke.args = std::move(call.args);
    return false;
  });

  shell::Context context = build_context();
  auto app = builder.build(std::move(context), std::move(argv));
  if (!app) fatal_error("error while running carvix: " + app.error());
  // Done once the build has succeeded and before the event loop starts.
  handle->attach(app->get());

  const int code = (*app)->run([hooks](shell::App&, const shell::RunEvent& event) {
    // Either event kind leads to on_exit_event, so it can run more than once in one shutdown.
    if (event.kind == shell::RunEventKind::exit_requested || event.kind == shell::RunEventKind::exit) {
      on_exit_event(hooks);
    }
  });
  // Detached threads (watchdog, MCP, pools) may still run: end without static destructors.
  std::fflush(nullptr);
  // Skips exit handlers and stream flushing as well as destructors, which is why the streams are
  // flushed just before.
  std::_Exit(code);
}

}  // namespace carvix
