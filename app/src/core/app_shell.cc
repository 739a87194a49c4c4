/*
 * Connects the core's interfaces to the window shell: it finds windows by label, converts values
 * to the shell's types and passes shell errors back as Status. ShellSetup installs the menu bar
 * and starts the watchdog; a chosen menu item reaches on_menu_event through a ShellMenuTarget,
 * which creates windows through the shared WindowOps. Commands and threads use ShellAppHandle,
 * whose attach must come before its other methods, because they use app_ unchecked.
 */
#include "core/app_shell.h"

#include <thread>

#include "carvix/base/clock.h"

namespace carvix {
namespace {

shell::Rgba to_shell(Rgba colour) { return shell::Rgba{colour.r, colour.g, colour.b, colour.a}; }

Status no_window(const std::string& label) { return fail("window " + label + " not found"); }

// Holds a share of the shell channel, so the channel lives at least as long as the sink.
class ShellChannelSink final : public ChannelSink {
 public:
  explicit ShellChannelSink(std::shared_ptr<shell::Channel> channel) : channel_(std::move(channel)) {}
  void send(std::string json_text) override { channel_->send(std::move(json_text)); }

 private:
  std::shared_ptr<shell::Channel> channel_;
};

shell::MenuItemSpec::Kind to_shell(MenuItemKind kind) {
  using S = shell::MenuItemSpec::Kind;
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a kind is added.
  switch (kind) {
    case MenuItemKind::plain:
      return S::plain;
    case MenuItemKind::separator:
      return S::separator;
    case MenuItemKind::undo:
      return S::undo;
    case MenuItemKind::redo:
      return S::redo;
    case MenuItemKind::cut:
      return S::cut;
    case MenuItemKind::copy:
      return S::copy;
    case MenuItemKind::paste:
      return S::paste;
    case MenuItemKind::select_all:
      return S::select_all;
    case MenuItemKind::fullscreen:
      return S::fullscreen;
    case MenuItemKind::minimize:
      return S::minimize;
    case MenuItemKind::maximize:
      return S::maximize;
  }
  return S::plain;
}

}  // namespace

void ShellAppHandle::attach(shell::App* app) { app_ = app; }

Status ShellAppHandle::emit_all(std::string_view event, const OrderedJson& payload) {
  return app_->emit_all(event, payload);
}

Status ShellAppHandle::emit_to(std::string_view window_label, std::string_view event,
                               const OrderedJson& payload) {
  return app_->emit_to(window_label, event, payload);
}

Status ShellAppHandle::run_on_main_thread(std::function<void()> fn) {
  return app_->run_on_main_thread(std::move(fn));
}

// Each call takes a number, asks the main thread to read the labels and waits until a read with
// that number or a later one is done. If the request fails or the wait runs out, the labels of the
// last finished read are returned, or an empty list when there was none.
std::vector<std::string> ShellAppHandle::window_labels() {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = ++refresh_requested_;
  // Released before the request, because a closure run in place on this thread would lock mutex_ a
  // second time and deadlock.
  lock.unlock();
  (void)app_->run_on_main_thread([this, wanted] {
    // This may run after its caller has stopped waiting, so the closure holds wanted by value and
    // nothing from the caller's stack; the handle itself must still exist.
    std::vector<std::string> now = app_->window_labels();
    std::lock_guard hold(mutex_);
    labels_ = std::move(now);
    // Keeps the highest number: if read 2 finishes before read 1, refreshed_ stays 2 and both
    // waiters can go on.
    refreshed_ = std::max(refreshed_, wanted);
    refreshed_signal_.notify_all();
  });
  lock.lock();
  // A hung main thread must not stall the caller (the watchdog): then the last labels are used.
  refreshed_signal_.wait_for(lock, std::chrono::seconds(1), [&] { return refreshed_ >= wanted; });
  return labels_;
}

// The resolver owns its copy of the label but refers to this handle by plain pointer, so the
// handle must outlive it.
ChannelResolver ShellAppHandle::channels_for(std::string webview_label) {
  return
      [this, webview = std::move(webview_label)](const Json& value) -> Result<std::shared_ptr<ChannelSink>> {
        auto channel = app_->channel(webview, value);
        if (!channel) return fail(channel.error());
        return std::make_shared<ShellChannelSink>(std::move(*channel));
      };
}

bool ShellWindowOps::exists(const std::string& label) { return app_.window(label) != nullptr; }

Status ShellWindowOps::create(const WindowSpec& request) {
  shell::WindowConfig config;
  config.label = request.label;
  config.url = request.page;
  config.title = request.title;
  config.width = request.width;
  config.height = request.height;
  config.resizable = request.resizable;
  config.decorations = request.decorations;
  config.visible = request.visible;
  config.focus = request.focused;
  config.center = request.centered;
  if (request.background) config.background_color = to_shell(*request.background);
  auto window = app_.create_window(config);
  if (!window) return fail(window.error());
  // The handler is copied into the event closure, so it does not depend on request still existing
  // when the event arrives.
  if (request.on_close_requested) {
    (*window)->on_window_event([handler = request.on_close_requested](shell::WindowEvent& event) {
      // The handler is called only for a close request. True sets prevent_close; false leaves the
      // event as it was.
      if (event.kind == shell::WindowEventKind::close_requested && handler()) event.prevent_close = true;
    });
  }
  if (request.on_page_load) {
    (*window)->on_page_load([handler = request.on_page_load](shell::PageLoadEvent) { handler(); });
  }
  return {};
}

// Defines a method that looks the window up again on each call, so no window pointer is kept
// between calls, and returns the shell's answer or the not-found error.
#define CARVIX_WINDOW_OP(name, call)                      \
  Status ShellWindowOps::name(const std::string& label) { \
    shell::Window* window = app_.window(label);           \
    if (window == nullptr) return no_window(label);       \
    return window->call();                                \
  }
CARVIX_WINDOW_OP(unminimize, unminimize)
CARVIX_WINDOW_OP(show, show)
CARVIX_WINDOW_OP(focus, focus)
CARVIX_WINDOW_OP(hide, hide)
#undef CARVIX_WINDOW_OP

Status ShellWindowOps::set_window_background(const std::string& label, Rgba colour) {
  shell::Window* window = app_.window(label);
  if (window == nullptr) return no_window(label);
  return window->set_background(to_shell(colour));
}

Status ShellWindowOps::set_webview_background(const std::string& label, Rgba colour) {
  shell::Window* window = app_.window(label);
  if (window == nullptr) return no_window(label);
  return window->set_webview_background(to_shell(colour));
}

void ShellWindowOps::restart() { app_.restart(); }

std::vector<std::string> ShellMenuTarget::window_labels() { return app_.window_labels(); }

// An empty answer means there is no such window; false means the window exists but has no focus.
std::optional<bool> ShellMenuTarget::is_focused(const std::string& label) {
  shell::Window* window = app_.window(label);
  if (window == nullptr) return std::nullopt;
  return window->is_focused();
}

void ShellMenuTarget::emit_menu_action(std::string_view id) {
  (void)app_.emit_all(kMenuActionEvent, OrderedJson(std::string(id)));
}

void ShellMenuTarget::exit_app(int code) { app_.exit(code); }

void ShellMenuTarget::create_main_window(const std::string& label) {
  (void)windows_->create(native_main_window_spec(label));
}

std::int64_t ShellMenuTarget::unix_millis() { return system_clock().unix_millis(); }

std::vector<shell::SubmenuSpec> shell_menu_bar() {
  std::vector<shell::SubmenuSpec> bar;
  for (const Submenu& submenu : menu_bar()) {
    shell::SubmenuSpec out;
    out.title = std::string(submenu.title);
    for (const MenuItem& item : submenu.items) {
      out.items.push_back(shell::MenuItemSpec{to_shell(item.kind), std::string(item.id),
                                              std::string(item.label), std::string(item.accelerator)});
    }
    bar.push_back(std::move(out));
  }
  return bar;
}

Status ShellSetup::install_menu_bar() {
  // The event handler is registered only when the bar was accepted. It holds its own share of
  // windows_ and not this object, so the ShellSetup may be gone when an item is chosen.
  if (Status set = app_.set_menu(shell_menu_bar()); !set) return set;
  app_.on_menu_event([windows = windows_](shell::App& app, std::string_view id) {
    ShellMenuTarget target(app, windows);
    on_menu_event(target, id);
  });
  return {};
}

void ShellSetup::colour_windows(Rgba colour) {
  for (const std::string& label : app_.window_labels()) apply_window_background(*windows_, label, colour);
}

// The detached thread is never joined. It gets copies of the shared pointers, which keep the
// handle and the states alive after this object is gone.
void ShellSetup::start_watchdog() { std::thread(watchdog_thread, handle_, states_).detach(); }

}  // namespace carvix
