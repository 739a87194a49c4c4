// The window shell: an application builder (plugins, managed states by type, the setup step, the
// command handler), the running App with its webview windows, events, channels, menus and
// restart, over GTK 3 + WebKitGTK 4.1. The App and its windows belong to the main thread; the
// methods marked "any thread" may be called from every thread. Answers, events and channel
// messages reach pages on the main thread, in the order they were given.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"
#include "carvix/shell/acl.h"
#include "carvix/shell/assets.h"
#include "carvix/shell/window_config.h"

namespace carvix::shell {

inline constexpr std::string_view kAppScheme = "carvix";
inline constexpr std::string_view kAppBase = "carvix://localhost";  // the app origin

struct PackageInfo {
  std::string name;
  std::string version;  // semantic version text, e.g. "0.6.2"
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 8 bits per channel
  std::uint32_t width = 0, height = 0;
};

// What the shell needs to start, assembled by the application's configuration.
struct Context {
  std::string product_name;
  std::string identifier;
  std::vector<WindowConfig> windows;    // those with create=true are made before setup
  std::map<std::string, Json> plugins;  // per-extension settings
  std::unique_ptr<AssetSource> assets;
  std::optional<Icon> default_icon;
  PackageInfo package;
  BuiltinRules rules;
  std::string content_security_policy;  // sent with every page
};

// The one answer of an invoked command. Thread-safe and copyable (copies share the slot); the
// first answer wins, later ones are ignored. When the last copy goes away unanswered, the page
// gets the error "command NAME returned no answer", so no call ever hangs.
class Reply {
 public:
  struct Slot;
  explicit Reply(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  void resolve(Json value) const;
  void reject(std::string message) const;
  // Records keep their key order on the wire (a Json value converts).
  void answer(Result<OrderedJson> result) const;

 private:
  std::shared_ptr<Slot> slot_;
};

// One call from a page, as the command handler receives it.
struct Invoke {
  std::string command;
  Json args;  // an object of camelCase keys
  std::string window_label;
  std::string webview_label;
  Reply reply;
};

// A page-side Channel, for sending messages (JSON texts) to it. Thread-safe; messages arrive in
// send order, batched per main-loop turn. Sending after the page or window went away is dropped.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(std::string json_text) = 0;
  virtual std::uint64_t id() const = 0;
};

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, resized, moved };

struct WindowEvent {
  WindowEventKind kind;
  // For close_requested: set to true to keep the window open.
  bool prevent_close = false;
};

enum class PageLoadEvent { started, finished };

struct MenuItemSpec {
  enum class Kind {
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
    maximize
  };
  Kind kind = Kind::plain;
  std::string id;           // plain items: passed to the menu handler
  std::string label;        // "&" marks the access key
  std::string accelerator;  // "Ctrl+Shift+N"; an accelerator that does not parse is left out
};
struct SubmenuSpec {
  std::string title;
  std::vector<MenuItemSpec> items;
};

class App;

// One webview window. Lives on the main thread; a Window* stays valid until the window's
// destroyed event has been delivered.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_title(std::string_view title) = 0;
  virtual Status close() = 0;    // a close request (handlers may prevent it)
  virtual Status destroy() = 0;  // no close request
  virtual Status set_background(Rgba colour) = 0;
  virtual Status set_webview_background(Rgba colour) = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  // Inner and outer sizes and outer position in physical pixels.
  virtual std::pair<int, int> inner_size() const = 0;
  virtual std::pair<int, int> outer_size() const = 0;
  virtual std::pair<int, int> outer_position() const = 0;
  virtual Status start_dragging() = 0;
  virtual Status toggle_devtools() = 0;
  // The page's current URL.
  virtual std::string url() const = 0;
  virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
  virtual void on_page_load(std::function<void(PageLoadEvent)> handler) = 0;
};

enum class RunEventKind { ready, exit_requested, exit };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

// Returns false when it does not know the command; the shell then answers
// "Command NAME not found". When it returns true it owns the reply.
using CommandHandler = std::function<bool(Invoke& call)>;
using SetupStep = std::function<Status(App& app)>;
using MenuHandler = std::function<void(App& app, std::string_view item_id)>;

class App {
 public:
  virtual ~App() = default;

  // Any thread. Events go to the pages that listen for the name.
  // Payload objects keep their key order on the wire (a Json value converts).
  virtual Status emit_all(std::string_view event, const OrderedJson& payload) = 0;
  virtual Status emit_to(std::string_view window_label, std::string_view event, const OrderedJson& payload) = 0;
  // Any thread: at once on the main thread, otherwise queued to it. Fails once the loop has ended.
  virtual Status run_on_main_thread(std::function<void()> fn) = 0;
  // Any thread: the channel a page passed as an argument (see docs/ipc.md) of a call from that
  // webview, or the argument error reason.
  virtual Result<std::shared_ptr<Channel>> channel(std::string_view webview_label, const Json& value) = 0;

  template <class T>
  std::shared_ptr<T> state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // Any thread: labels of the windows that exist now.
  virtual std::vector<std::string> window_labels() const = 0;
  virtual const PackageInfo& package_info() const = 0;
  virtual const Context& context() const = 0;

  // Main thread.
  virtual Result<Window*> create_window(const WindowConfig& config) = 0;
  virtual Window* window(std::string_view label) = 0;
  // Builds the menu bar, attaches it to every window and to windows made later.
  virtual Status set_menu(const std::vector<SubmenuSpec>& menu) = 0;
  virtual void on_menu_event(MenuHandler handler) = 0;
  // Asks to exit: the run callback sees exit_requested and then exit; run() returns code.
  virtual void exit(int code) = 0;
  // Starts /proc/self/exe with the same arguments, then ends this process with code 0.
  [[noreturn]] virtual void restart() = 0;
  // The main loop, until exit. The callback sees ready, exit_requested and exit.
  virtual int run(std::function<void(App&, const RunEvent&)> on_event) = 0;

 protected:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

class Builder {
 public:
  // Registered extensions ("shell", "http", "updater"), in order.
  Builder& plugin(std::string name);
  // One state per type; a second registration of the same type replaces nothing and fails build().
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    auto key = std::type_index(typeid(T));
    if (states_.count(key)) duplicate_state_ = true;
    states_.emplace(key, std::move(state));
    return *this;
  }
  Builder& setup(SetupStep step);
  Builder& invoke_handler(CommandHandler handler);
  // argv is kept for restart; "--automation" with CARVIX_AUTOMATION=1 allows WebDriver control.
  Result<std::unique_ptr<App>> build(Context context, std::vector<std::string> argv);

 private:
  std::vector<std::string> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  bool duplicate_state_ = false;
  SetupStep setup_;
  CommandHandler handler_;
};

}  // namespace carvix::shell
