// The window shell over GTK 3 and WebKitGTK 4.1: windows with one webview each, the app scheme,
// IPC through a script-message handler with reply, events, channels, menus, restart, automation.
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "builtins.h"
#include "carvix/base/random.h"
#include "carvix/base/text.h"
#include "carvix/shell/application.h"
#include "carvix/shell/asset_protocol.h"
#include "page_scripts.h"

extern char** environ;

namespace carvix::shell {

// ---- Reply ----------------------------------------------------------------------------------

struct Reply::Slot {
  std::string command;
  std::atomic<bool> answered{false};
  std::function<void(std::string)> deliver;  // takes the answer text; must be callable from any thread
  ~Slot() {
    if (!answered.exchange(true) && deliver)
      deliver(json_compact(Json{{"err", "command " + command + " returned no answer"}}));
  }
};

void Reply::answer(Result<OrderedJson> result) const {
  if (!slot_ || slot_->answered.exchange(true)) return;
  OrderedJson message = OrderedJson::object();
  if (result) {
    message["ok"] = std::move(*result);
  } else {
    message["err"] = std::move(result.error());
  }
  slot_->deliver(json_compact(message));
}
void Reply::resolve(Json value) const { answer(std::move(value)); }
void Reply::reject(std::string message) const { answer(fail(std::move(message))); }

namespace {

constexpr const char* kHandlerName = "carvix";

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

gboolean run_closure(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

// Valid event names: letters, digits, "-", "/", ":", "_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// The loop's life, shared with everything that may post to the main thread after the App is gone.
struct Loop {
  std::atomic<bool> alive{true};
  Status post(std::function<void()> fn) {
    if (!alive) return fail("the event loop is not running");
    g_idle_add_full(G_PRIORITY_DEFAULT, run_closure, new std::function<void()>(std::move(fn)), nullptr);
    return {};
  }
};

// Channel messages for one webview, batched per main-loop turn.
struct Pipe {
  std::shared_ptr<Loop> loop;
  std::mutex mutex;   // guards everything below
  std::string batch;  // "[id,TEXT],[id,TEXT]" without the outer brackets
  bool scheduled = false;
  std::uint64_t generation = 0;   // bumped on every page load; older channels go quiet
  WebKitWebView* view = nullptr;  // main thread only; null once the window is gone

  void push(std::uint64_t id, std::uint64_t channel_generation, const std::string& text) {
    std::lock_guard lock(mutex);
    if (!view || channel_generation != generation) return;
    if (!batch.empty()) batch += ',';
    batch += '[';
    batch += std::to_string(id);
    batch += ',';
    batch += text;
    batch += ']';
    if (scheduled) return;
    scheduled = true;
    // The closure holds the pipe alive until it has run.
    auto self = self_ref.lock();
    if (!self || !loop->post([self] { self->flush(); })) scheduled = false;
  }

  void flush() {
    std::string pending;
    WebKitWebView* target;
    {
      std::lock_guard lock(mutex);
      pending.swap(batch);
      scheduled = false;
      target = view;
    }
    if (!target || pending.empty()) return;
    std::string script = "window.__CARVIX_IPC__.receive(\"channel\",[" + pending + "])";
    webkit_web_view_evaluate_javascript(target, script.data(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  std::weak_ptr<Pipe> self_ref;
};

class PageChannel final : public Channel {
 public:
  PageChannel(std::shared_ptr<Pipe> pipe, std::uint64_t id, std::uint64_t generation)
      : pipe_(std::move(pipe)), id_(id), generation_(generation) {}
  void send(std::string json_text) override { pipe_->push(id_, generation_, json_text); }
  std::uint64_t id() const override { return id_; }

 private:
  std::shared_ptr<Pipe> pipe_;
  std::uint64_t id_;
  std::uint64_t generation_;
};

class ShellApp;

struct MenuBinding {
  ShellApp* app;
  std::string id;
  MenuItemSpec::Kind kind;
  GtkWidget* window;
};

class ShellWindow final : public Window {
 public:
  ShellWindow(ShellApp& app, const WindowConfig& config);
  ~ShellWindow() override;

  const std::string& label() const override { return label_; }
  Status show() override {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  }
  Status hide() override {
    gtk_widget_hide(window_);
    return {};
  }
  Status focus() override {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  }
  Status unminimize() override {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }
  Status minimize() override {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  }
  Status toggle_maximize() override {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  }
  Status set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(window_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    fullscreen_ = on;
    return {};
  }
  Status set_title(std::string_view title) override {
    gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
    return {};
  }
  Status close() override {
    // Goes through delete-event, so close-request handlers can keep the window.
    gtk_window_close(GTK_WINDOW(window_));
    return {};
  }
  Status destroy() override {
    gtk_widget_destroy(window_);
    return {};
  }
  Status set_background(Rgba c) override {
    GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    if (!css_) {
      css_ = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    char* text = gdk_rgba_to_string(&colour);
    std::string css = std::string("window { background-color: ") + text + "; }";
    g_free(text);
    gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
    return {};
  }
  Status set_webview_background(Rgba c) override {
    GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view_, &colour);
    return {};
  }
  bool is_focused() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_)); }
  bool is_minimized() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  }
  bool is_fullscreen() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk ? (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0 : fullscreen_;
  }
  std::string title() const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(window_); }
  std::pair<int, int> inner_size() const override {
    int s = gtk_widget_get_scale_factor(window_);
    return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * s,
            gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * s};
  }
  std::pair<int, int> outer_size() const override {
    int w = 0, h = 0, s = gtk_widget_get_scale_factor(window_);
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {w * s, h * s};
  }
  std::pair<int, int> outer_position() const override {
    int x = 0, y = 0, s = gtk_widget_get_scale_factor(window_);
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return {x * s, y * s};
  }
  Status start_dragging() override {
    if (!last_press_) return fail("no pointer press to drag from");
    gtk_window_begin_move_drag(GTK_WINDOW(window_), int(press_button_), int(press_x_), int(press_y_),
                               press_time_);
    return {};
  }
  Status toggle_devtools() override {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return {};
  }
  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }
  void on_window_event(std::function<void(WindowEvent&)> handler) override {
    window_handlers_.push_back(std::move(handler));
  }
  void on_page_load(std::function<void(PageLoadEvent)> handler) override {
    load_handlers_.push_back(std::move(handler));
  }

  void fire(WindowEvent& event) {
    auto handlers = window_handlers_;
    for (auto& handler : handlers) handler(event);
  }
  void attach_menu(const std::vector<SubmenuSpec>& menu);
  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  const std::shared_ptr<Pipe>& pipe() const { return pipe_; }
  std::map<std::string, int>& listeners() { return listeners_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint info, guint time, gpointer self);
  bool is_file_drag(GdkDragContext* context) const;
  void emit_drag(const char* event, Json payload);
  Json drag_position(int x, int y) const;

  ShellApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  int menu_height_ = 0;  // height the window grew by for the menu bar
  GtkAccelGroup* accel_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  bool fullscreen_ = false;
  bool last_press_ = false;
  guint press_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
  std::vector<std::function<void(WindowEvent&)>> window_handlers_;
  std::vector<std::function<void(PageLoadEvent)>> load_handlers_;
  std::vector<std::unique_ptr<MenuBinding>> bindings_;
  std::shared_ptr<Pipe> pipe_;
  std::map<std::string, int> listeners_;  // event name -> listener count of the current page
  int last_width_ = -1, last_height_ = -1, last_x_ = -1, last_y_ = -1;  // last configure event
  bool dragging_ = false;                                               // a file drag is over the window
  bool dropping_ = false;                                               // its drop is being delivered
};

class ShellApp final : public App {
 public:
  ShellApp(Context context, std::vector<std::string> plugins,
           std::map<std::type_index, std::shared_ptr<void>> states, SetupStep setup, CommandHandler handler,
           std::vector<std::string> argv, bool automation)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        argv_(std::move(argv)),
        automation_(automation),
        loop_(std::make_shared<Loop>()),
        invoke_key_(random_hex(32)) {
    states_ = std::move(states);
    add_core_builtins();
    add_path_builtins(builtins_, context_.identifier);
    add_http_builtins(builtins_);
    add_process_builtins(builtins_);
  }

  ~ShellApp() override { loop_->alive = false; }

  Status init_webkit();

  // ---- any thread ----
  Status emit_all(std::string_view event, const OrderedJson& payload) override {
    return emit(std::nullopt, event, payload);
  }
  Status emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) override {
    return emit(std::string(label), event, payload);
  }
  Status run_on_main_thread(std::function<void()> fn) override {
    if (is_main_thread()) {
      fn();
      return {};
    }
    return loop_->post(std::move(fn));
  }
  Result<std::shared_ptr<Channel>> channel(std::string_view webview_label, const Json& value) override {
    if (!value.is_object() || value.size() != 1 || !value.contains("__carvixChannel") ||
        !value["__carvixChannel"].is_number_unsigned())
      return fail("expected a channel object");
    std::shared_ptr<Pipe> pipe;
    {
      std::lock_guard lock(pipes_mutex_);
      auto it = pipes_.find(std::string(webview_label));
      if (it == pipes_.end()) return fail("no webview labelled " + std::string(webview_label));
      pipe = it->second;
    }
    std::uint64_t generation;
    {
      std::lock_guard lock(pipe->mutex);
      generation = pipe->generation;
    }
    return std::shared_ptr<Channel>(
        std::make_shared<PageChannel>(pipe, value["__carvixChannel"].get<std::uint64_t>(), generation));
  }
  const PackageInfo& package_info() const override { return context_.package; }
  const Context& context() const override { return context_; }

  // ---- main thread ----
  Result<Window*> create_window(const WindowConfig& config) override;
  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(pipes_mutex_);
    std::vector<std::string> out;
    for (const auto& [label, pipe] : pipes_) out.push_back(label);
    return out;
  }
  Status set_menu(const std::vector<SubmenuSpec>& menu) override {
    menu_ = menu;
    for (auto& [label, w] : windows_) w->attach_menu(menu_);
    return {};
  }
  void on_menu_event(MenuHandler handler) override { menu_handler_ = std::move(handler); }
  void exit(int code) override {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (on_event_) on_event_(*this, RunEvent{RunEventKind::exit_requested, code});
    std::vector<std::string> labels = window_labels();
    for (const auto& label : labels)
      if (auto* w = window(label)) w->destroy();
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  [[noreturn]] void restart() override {
    std::vector<char*> args;
    std::string self = "/proc/self/exe";
    args.push_back(self.data());
    for (std::size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
    args.push_back(nullptr);
    // The new process gets only the standard descriptors, not our display or pipe connections.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) g_printerr("carvix: restart failed: %s\n", std::strerror(rc));
    _exit(0);
  }
  int run(std::function<void(App&, const RunEvent&)> on_event) override;

  // ---- for windows and built-ins ----
  void menu_activated(const MenuBinding& binding);
  void handle_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void window_destroyed(const std::string& label);
  void page_load_started(ShellWindow& window) {
    window.listeners().clear();
    std::lock_guard lock(window.pipe()->mutex);
    ++window.pipe()->generation;
    window.pipe()->batch.clear();
  }
  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  bool automation() const { return automation_; }
  const std::vector<SubmenuSpec>& menu() const { return menu_; }
  const std::shared_ptr<Loop>& loop() const { return loop_; }
  void serve(WebKitURISchemeRequest* request);
  void automation_started(WebKitAutomationSession* session);
  void register_pipe(const std::string& label, std::shared_ptr<Pipe> pipe) {
    std::lock_guard lock(pipes_mutex_);
    pipes_[label] = std::move(pipe);
  }

 private:
  Status emit(std::optional<std::string> label, std::string_view event, const OrderedJson& payload) {
    if (!valid_event_name(event)) return fail("invalid event name: " + std::string(event));
    std::string name(event);
    std::string script = "window.__CARVIX_IPC__.receive(\"event\"," +
                         json_compact(OrderedJson{{"event", name}, {"payload", payload}}) + ")";
    return loop_->post([this, label = std::move(label), name = std::move(name), script = std::move(script)] {
      for (auto& [l, w] : windows_) {
        if (label && l != *label) continue;
        auto it = w->listeners().find(name);
        if (it == w->listeners().end() || it->second <= 0) continue;
        webkit_web_view_evaluate_javascript(w->view(), script.data(), gssize(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }
  void run_builtin(ShellWindow& window, Invoke& call);
  void add_core_builtins();

  Context context_;
  std::vector<std::string> plugins_;
  SetupStep setup_;
  CommandHandler handler_;
  std::vector<std::string> argv_;
  bool automation_;
  std::shared_ptr<Loop> loop_;
  std::string invoke_key_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows_;
  std::vector<std::unique_ptr<ShellWindow>> dead_windows_;
  mutable std::mutex pipes_mutex_;  // guards pipes_ (one per window, so also the window labels)
  std::map<std::string, std::shared_ptr<Pipe>> pipes_;
  std::vector<SubmenuSpec> menu_;
  MenuHandler menu_handler_;
  std::function<void(App&, const RunEvent&)> on_event_;
  BuiltinTable builtins_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

// ---- ShellWindow ---------------------------------------------------------------------------

ShellWindow::ShellWindow(ShellApp& app, const WindowConfig& config) : app_(app), label_(config.label) {
  pipe_ = std::make_shared<Pipe>();
  pipe_->loop = app.loop();
  pipe_->self_ref = pipe_;

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), this);
  // Only top frames of the app origin get the transport and its key.
  const std::string allow = std::string(kAppBase) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string scripts = ipc_transport_script(app.invoke_key());
  scripts += link_click_script();
  scripts += drag_region_script();
  WebKitUserScript* script =
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", content_, "is-controlled-by-automation",
                                       app.automation() ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false) ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, config.javascript_disabled ? FALSE : TRUE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  {
    std::lock_guard lock(pipe_->mutex);
    pipe_->view = view_;
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), int(config.width), int(config.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), config.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), config.always_on_top);
  gtk_window_set_keep_below(GTK_WINDOW(window_), config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), config.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), config.focusable);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (config.x && config.y) gtk_window_move(GTK_WINDOW(window_), int(*config.x), int(*config.y));
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = int(config.min_width.value_or(0));
      geometry.min_height = int(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      geometry.max_width = int(config.max_width.value_or(G_MAXSHORT));
      geometry.max_height = int(config.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GdkWindowHints(hints));
  }
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  if (config.background_color) {
    set_background(*config.background_color);
    set_webview_background(*config.background_color);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
                     auto* w = static_cast<ShellWindow*>(self);
                     bool resized = e->width != w->last_width_ || e->height != w->last_height_;
                     bool moved = e->x != w->last_x_ || e->y != w->last_y_;
                     w->last_width_ = e->width;
                     w->last_height_ = e->height;
                     w->last_x_ = e->x;
                     w->last_y_ = e->y;
                     w->last_y_ = e->y;
                     if (resized) {
                       WindowEvent event{WindowEventKind::resized};
                       w->fire(event);
                     }
                     if (moved) {
                       WindowEvent event{WindowEventKind::moved};
                       w->fire(event);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  // window.close() and the WebDriver's window close end the window.
  g_signal_connect(
      view_, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<ShellWindow*>(self)->destroy(); }), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  if (config.drag_drop_enabled) {
    // Runs before the webview's own handlers, so dropped files reach the page as drag events.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  }

  if (!app.menu().empty()) attach_menu(app.menu());
  std::string page = config.url;
  if (page.find("://") == std::string::npos) page = std::string(kAppBase) + "/" + page;
  webkit_web_view_load_uri(view_, page.c_str());
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (config.fullscreen) set_fullscreen(true);
  if (config.visible) {
    gtk_widget_show_all(window_);
    if (config.focus) focus();
  } else {
    gtk_widget_show_all(box_);
  }
}

ShellWindow::~ShellWindow() {
  if (css_) g_object_unref(css_);
  if (content_) g_object_unref(content_);
}

void ShellWindow::attach_menu(const std::vector<SubmenuSpec>& menu) {
  if (menubar_) gtk_widget_destroy(menubar_);
  if (accel_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_);
    g_object_unref(accel_);
  }
  bindings_.clear();
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_);
  menubar_ = gtk_menu_bar_new();
  std::map<std::string, std::pair<guint, GdkModifierType>> seen;  // an id's accelerator is bound once
  for (const auto& sub : menu) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(sub.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accel_);
    for (const auto& item : sub.items) {
      if (item.kind == MenuItemSpec::Kind::separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        continue;
      }
      std::string label = item.label;
      for (auto& c : label)
        if (c == '&') c = '_';
      GtkWidget* widget = gtk_menu_item_new_with_mnemonic(label.c_str());
      auto binding = std::make_unique<MenuBinding>(MenuBinding{&app_, item.id, item.kind, window_});
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* b = static_cast<MenuBinding*>(data);
                         b->app->menu_activated(*b);
                       }),
                       binding.get());
      bindings_.push_back(std::move(binding));
      std::string accel = item.accelerator;
      if (!accel.empty()) {
        // "Ctrl+Shift+N" -> "<Control><Shift>n"
        std::string gtk_accel;
        std::size_t start = 0;
        std::vector<std::string> parts;
        while (true) {
          std::size_t plus = accel.find('+', start + 1);
          parts.push_back(accel.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
          if (plus == std::string::npos) break;
          start = plus + 1;
        }
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
          const std::string& m = parts[i];
          if (m == "Ctrl" || m == "CmdOrCtrl" || m == "Control")
            gtk_accel += "<Control>";
          else if (m == "Shift")
            gtk_accel += "<Shift>";
          else if (m == "Alt")
            gtk_accel += "<Alt>";
          else if (m == "Super")
            gtk_accel += "<Super>";
        }
        std::string key = parts.back();
        static const std::map<std::string, std::string> names = {
            {",", "comma"}, {".", "period"},  {"Left", "Left"}, {"Right", "Right"},
            {"Up", "Up"},   {"Down", "Down"}, {"Tab", "Tab"},   {"Plus", "plus"}};
        if (auto n = names.find(key); n != names.end())
          key = n->second;
        else if (key.size() == 1)
          key = std::string(1, char(g_ascii_tolower(key[0])));
        gtk_accel += key;
        guint keyval = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk_accel.c_str(), &keyval, &mods);
        if (keyval != 0) {
          auto [it, fresh] = seen.emplace(item.id, std::pair{keyval, mods});
          if (fresh) gtk_widget_add_accelerator(widget, "activate", accel_, keyval, mods, GTK_ACCEL_VISIBLE);
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar_), top);
  }
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menubar_);
  // The bar sits above the page, so the window grows by its height and the page keeps the
  // configured inner size.
  int bar_height = 0;
  gtk_widget_get_preferred_height(menubar_, nullptr, &bar_height);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_resize(GTK_WINDOW(window_), width, height - menu_height_ + bar_height);
  menu_height_ = bar_height;
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  WindowEvent event{WindowEventKind::close_requested};
  w->fire(event);
  return event.prevent_close ? TRUE : FALSE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  {
    std::lock_guard lock(w->pipe_->mutex);
    w->pipe_->view = nullptr;
  }
  WindowEvent event{WindowEventKind::destroyed};
  w->fire(event);
  w->app_.window_destroyed(w->label_);
}

gboolean ShellWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self) {
  WindowEvent e{event->in ? WindowEventKind::focused : WindowEventKind::unfocused};
  static_cast<ShellWindow*>(self)->fire(e);
  return FALSE;
}

gboolean ShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->last_press_ = true;
  w->press_button_ = event->button;
  w->press_x_ = event->x_root;
  w->press_y_ = event->y_root;
  w->press_time_ = event->time;
  return FALSE;
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    w->app_.page_load_started(*w);
    auto handlers = w->load_handlers_;
    for (auto& h : handlers) h(PageLoadEvent::started);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    auto handlers = w->load_handlers_;
    for (auto& h : handlers) h(PageLoadEvent::finished);
  }
}

bool ShellWindow::is_file_drag(GdkDragContext* context) const {
  if (gtk_drag_get_source_widget(context)) return false;  // a drag inside the page
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool uri_list = name && std::string_view(name) == "text/uri-list";
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

Json ShellWindow::drag_position(int x, int y) const {
  int scale = gtk_widget_get_scale_factor(window_);
  return Json{{"x", x * scale}, {"y", y * scale}};
}

void ShellWindow::emit_drag(const char* event, Json payload) { (void)app_.emit_to(label_, event, payload); }

gboolean ShellWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (!w->is_file_drag(context)) return FALSE;
  if (!w->dragging_) {
    w->dragging_ = true;
    w->emit_drag("carvix://drag-enter", Json{{"paths", Json::array()}, {"position", w->drag_position(x, y)}});
  }
  w->emit_drag("carvix://drag-over", Json{{"position", w->drag_position(x, y)}});
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void ShellWindow::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (!w->dragging_) return;
  // GTK also sends a leave right before a drop; decide once the drop had its chance.
  (void)w->app_.loop()->post([app = &w->app_, label = w->label_] {
    auto* target = static_cast<ShellWindow*>(app->window(label));
    if (target && target->dragging_ && !target->dropping_) {
      target->dragging_ = false;
      target->emit_drag("carvix://drag-leave", nullptr);
    }
  });
}

gboolean ShellWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                   gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (!w->is_file_drag(context)) return FALSE;
  w->dropping_ = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void ShellWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (!w->dropping_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Json paths = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u)
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(utf8_lossy(path));
        g_free(path);
      }
    g_strfreev(uris);
  }
  w->dropping_ = false;
  w->dragging_ = false;
  w->emit_drag("carvix://drag-drop", Json{{"paths", paths}, {"position", w->drag_position(x, y)}});
  gtk_drag_finish(context, TRUE, FALSE, time);
}

bool is_app_url(std::string_view uri) {
  std::string base = std::string(kAppBase) + "/";
  return uri == kAppBase || uri.substr(0, base.size()) == base;
}

// Web and mail links leave the app in the system's handler; nothing else is opened.
void open_externally(const std::string& uri) {
  if (!(g_str_has_prefix(uri.c_str(), "http://") || g_str_has_prefix(uri.c_str(), "https://") ||
        g_str_has_prefix(uri.c_str(), "mailto:")))
    return;
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_url(uri) || uri == "about:blank"))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
  return TRUE;
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void ShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->app_.handle_message(*w, value, reply);
}

// ---- ShellApp ------------------------------------------------------------------------------

void scheme_callback(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellApp*>(self)->serve(request);
}

Status ShellApp::init_webkit() {
  // Page storage (localStorage, IndexedDB) persists in the app's own data and cache folders.
  auto folder = [&](const char* variable, const char* fallback) -> std::string {
    const char* value = std::getenv(variable);
    std::string base = value && *value ? value : std::string(g_get_home_dir()) + "/" + fallback;
    return base + "/" + context_.identifier + "/webview";
  };
  const std::string data_dir = folder("XDG_DATA_HOME", ".local/share");
  const std::string cache_dir = folder("XDG_CACHE_HOME", ".cache");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), scheme_callback, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(kAppScheme).c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       static_cast<ShellApp*>(self)->automation_started(session);
                     }),
                     this);
  }
  return {};
}

void ShellApp::automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, context_.package.name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(context_.package.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* app = static_cast<ShellApp*>(self);
                     // The driver controls the first window (the main one).
                     auto labels = app->window_labels();
                     if (auto* main = app->window("main")) return static_cast<ShellWindow*>(main)->view();
                     if (!labels.empty()) return static_cast<ShellWindow*>(app->window(labels[0]))->view();
                     return nullptr;
                   }),
                   this);
}

void ShellApp::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetLog log = [](AssetLogLevel level, const std::string& text) {
    if (level == AssetLogLevel::debug)
      g_debug("%s", text.c_str());
    else
      g_printerr("carvix: %s\n", text.c_str());
  };
  AssetResponse answer;
  if (context_.assets) {
    answer = serve_asset(*context_.assets, uri ? uri : "", kAppBase, kAppBase,
                         context_.content_security_policy, log);
  } else {
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = "asset not found: index.html";
  }
  auto* body = new std::string(std::move(answer.body));
  const gsize size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  webkit_uri_scheme_response_set_status(response, guint(answer.status),
                                        answer.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

Result<Window*> ShellApp::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("a window needs a label");
  if (windows_.count(config.label))
    return fail("a window with the label " + config.label + " already exists");
  auto window = std::make_unique<ShellWindow>(*this, config);
  register_pipe(config.label, window->pipe());
  Window* out = window.get();
  windows_.emplace(config.label, std::move(window));
  return out;
}

void ShellApp::window_destroyed(const std::string& label) {
  {
    std::lock_guard lock(pipes_mutex_);
    pipes_.erase(label);
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Freed later: the GTK signal that brought us here still runs on this window.
  dead_windows_.push_back(std::move(it->second));
  windows_.erase(it);
  loop_->post([this] { dead_windows_.clear(); });
  if (windows_.empty() && !exiting_) exit(0);
}

void ShellApp::menu_activated(const MenuBinding& binding) {
  ShellWindow* target = nullptr;
  for (auto& [label, w] : windows_)
    if (w->widget() == binding.window) target = w.get();
  using Kind = MenuItemSpec::Kind;
  auto editing = [&](const char* command) {
    if (target) webkit_web_view_execute_editing_command(target->view(), command);
  };
  switch (binding.kind) {
    case Kind::plain:
      if (menu_handler_) menu_handler_(*this, binding.id);
      return;
    case Kind::undo:
      return editing(WEBKIT_EDITING_COMMAND_UNDO);
    case Kind::redo:
      return editing(WEBKIT_EDITING_COMMAND_REDO);
    case Kind::cut:
      return editing(WEBKIT_EDITING_COMMAND_CUT);
    case Kind::copy:
      return editing(WEBKIT_EDITING_COMMAND_COPY);
    case Kind::paste:
      return editing(WEBKIT_EDITING_COMMAND_PASTE);
    case Kind::select_all:
      return editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Kind::fullscreen:
      if (target) (void)target->set_fullscreen(!target->is_fullscreen());
      return;
    case Kind::minimize:
      if (target) (void)target->minimize();
      return;
    case Kind::maximize:
      if (target) (void)target->toggle_maximize();
      return;
    case Kind::separator:
      return;
  }
}

void ShellApp::handle_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  auto slot = std::make_shared<Reply::Slot>();
  std::weak_ptr<Loop> loop = loop_;
  slot->deliver = [js, reply, loop](std::string text) {
    auto finish = [js, reply, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (is_main_thread()) return finish();
    if (auto l = loop.lock()) (void)l->post(std::move(finish));
  };
  Reply answer(slot);

  Json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    auto parsed = parse_json(text ? text : "");
    g_free(text);
    if (parsed) message = std::move(*parsed);
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    slot->command = "?";
    return answer.reject("invalid IPC message");
  }
  slot->command = message["cmd"].get<std::string>();
  if (!message.contains("key") || !message["key"].is_string() ||
      message["key"].get<std::string>() != invoke_key_)
    return answer.reject("invalid invoke key");

  Invoke call{slot->command, message.contains("args") ? message["args"] : Json::object(), window.label(),
              window.label(), answer};
  if (call.args.is_null()) call.args = Json::object();
  const std::string page = window.url();
  if (call.command.rfind("plugin:", 0) == 0) return run_builtin(window, call);
  // Own commands only from pages of the app itself.
  if (!is_app_url(page)) return answer.reject("Command " + call.command + " not allowed from " + page);
  if (!handler_ || !handler_(call)) answer.reject("Command " + call.command + " not found");
}

void ShellApp::run_builtin(ShellWindow& window, Invoke& call) {
  const std::string page = window.url();
  CallerOrigin origin{is_app_url(page), is_app_url(page) ? "" : page};
  auto grants = check_builtin_call(context_.rules, call.command, window.label(), call.webview_label, origin);
  if (!grants) return call.reply.reject(grants.error());
  auto parts = split_builtin_name(call.command);
  if (!parts) return call.reply.reject("Command " + call.command + " not found");
  const auto& [extension, command] = *parts;
  static const std::vector<std::string> core = {"app",       "event", "image",   "menu",  "path",
                                                "resources", "tray",  "webview", "window"};
  bool registered = std::find(core.begin(), core.end(), extension) != core.end() ||
                    std::find(plugins_.begin(), plugins_.end(), extension) != plugins_.end();
  if (!registered) return call.reply.reject("plugin " + extension + " not found");
  auto it = builtins_.find(extension + "|" + command);
  if (it == builtins_.end()) return call.reply.reject("Command " + call.command + " not found");
  BuiltinCall builtin{*this, window, call.args, granted_scope(context_.rules, *grants, extension),
                      call.reply};
  it->second(builtin);
}

int ShellApp::run(std::function<void(App&, const RunEvent&)> on_event) {
  on_event_ = std::move(on_event);
  if (on_event_) on_event_(*this, RunEvent{RunEventKind::ready, 0});
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    auto made = create_window(config);
    if (!made) {
      g_printerr("Failed to setup app: %s\n", made.error().c_str());
      std::abort();
    }
  }
  if (setup_) {
    auto status = setup_(*this);
    if (!status) {
      g_printerr("Failed to setup app: error encountered during setup hook: %s\n", status.error().c_str());
      std::abort();
    }
  }
  if (!exiting_) gtk_main();
  loop_->alive = false;
  if (on_event_) on_event_(*this, RunEvent{RunEventKind::exit, exit_code_});
  return exit_code_;
}

// ---- core built-ins ------------------------------------------------------------------------

Window* target_window(BuiltinCall& call) {
  if (call.args.contains("label") && call.args["label"].is_string())
    return call.app.window(call.args["label"].get<std::string>());
  return &call.window;
}

WindowConfig window_config_from(const Json& options) {
  WindowConfig config;
  config.label = options.value("label", "");
  config.url = options.value("url", "index.html");
  config.title = options.value("title", "carvix");
  config.width = options.value("width", 800.0);
  config.height = options.value("height", 600.0);
  config.resizable = options.value("resizable", true);
  config.decorations = options.value("decorations", true);
  config.visible = options.value("visible", true);
  config.focus = options.value("focus", true);
  config.center = options.value("center", false);
  config.maximized = options.value("maximized", false);
  config.fullscreen = options.value("fullscreen", false);
  return config;
}

void ShellApp::add_core_builtins() {
  using Fn = std::function<Result<Json>(BuiltinCall&, Window&)>;
  auto on_window = [](Fn fn) {
    return [fn](BuiltinCall& call) {
      Window* w = target_window(call);
      if (!w) return call.reply.reject("window not found");
      call.reply.answer(fn(call, *w));
    };
  };
  auto status_json = [](Status s) -> Result<Json> {
    if (!s) return fail(s.error());
    return Json(nullptr);
  };
  auto& t = builtins_;
  t["window|close"] = on_window([=](BuiltinCall&, Window& w) { return status_json(w.close()); });
  t["window|destroy"] = on_window([=](BuiltinCall&, Window& w) { return status_json(w.destroy()); });
  t["window|set_focus"] = on_window([=](BuiltinCall&, Window& w) { return status_json(w.focus()); });
  t["window|internal_toggle_maximize"] =
      on_window([=](BuiltinCall&, Window& w) { return status_json(w.toggle_maximize()); });
  t["window|start_dragging"] =
      on_window([=](BuiltinCall&, Window& w) { return status_json(w.start_dragging()); });
  t["window|title"] = on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.title()); });
  t["window|is_focused"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.is_focused()); });
  t["window|is_visible"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.is_visible()); });
  t["window|is_maximized"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.is_maximized()); });
  t["window|is_minimized"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.is_minimized()); });
  t["window|is_fullscreen"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.is_fullscreen()); });
  t["window|scale_factor"] =
      on_window([](BuiltinCall&, Window& w) -> Result<Json> { return Json(w.scale_factor()); });
  auto size_json = [](std::pair<int, int> s) { return Json{{"width", s.first}, {"height", s.second}}; };
  auto pos_json = [](std::pair<int, int> p) { return Json{{"x", p.first}, {"y", p.second}}; };
  t["window|inner_size"] =
      on_window([=](BuiltinCall&, Window& w) -> Result<Json> { return size_json(w.inner_size()); });
  t["window|outer_size"] =
      on_window([=](BuiltinCall&, Window& w) -> Result<Json> { return size_json(w.outer_size()); });
  t["window|outer_position"] =
      on_window([=](BuiltinCall&, Window& w) -> Result<Json> { return pos_json(w.outer_position()); });
  t["window|inner_position"] =
      on_window([=](BuiltinCall&, Window& w) -> Result<Json> { return pos_json(w.outer_position()); });
  for (const char* name : {"window|is_decorated", "window|is_resizable", "window|is_closable",
                           "window|is_minimizable", "window|is_maximizable", "window|is_enabled"})
    t[name] = on_window([](BuiltinCall&, Window&) -> Result<Json> { return Json(true); });
  t["window|is_always_on_top"] = on_window([](BuiltinCall&, Window&) -> Result<Json> { return Json(false); });
  t["window|theme"] = on_window([](BuiltinCall&, Window&) -> Result<Json> { return Json("dark"); });
  t["window|get_all_windows"] = [](BuiltinCall& call) { call.reply.resolve(Json(call.app.window_labels())); };
  t["webview|get_all_webviews"] = t["window|get_all_windows"];
  auto create = [](BuiltinCall& call) {
    Json options = call.args.value("options", Json::object());
    WindowConfig config = window_config_from(options);
    auto made = call.app.create_window(config);
    if (!made) return call.reply.reject(made.error());
    call.reply.resolve(nullptr);
  };
  t["window|create"] = create;
  t["webview|create_webview_window"] = create;
  t["webview|internal_toggle_devtools"] =
      on_window([=](BuiltinCall&, Window& w) { return status_json(w.toggle_devtools()); });
  t["webview|webview_size"] = t["window|inner_size"];
  t["webview|webview_position"] = on_window([=](BuiltinCall&, Window&) -> Result<Json> {
    return pos_json({0, 0});
  });

  t["event|listen"] = [](BuiltinCall& call) {
    auto event = builtin_string(call, "event");
    if (!event) return call.reply.reject(event.error());
    if (!valid_event_name(*event)) return call.reply.reject("invalid event name: " + *event);
    ++static_cast<ShellWindow&>(call.window).listeners()[*event];
    call.reply.resolve(call.args.value("handler", Json(nullptr)));
  };
  t["event|unlisten"] = [](BuiltinCall& call) {
    auto event = builtin_string(call, "event");
    if (!event) return call.reply.reject(event.error());
    auto& listeners = static_cast<ShellWindow&>(call.window).listeners();
    if (auto it = listeners.find(*event); it != listeners.end() && --it->second <= 0) listeners.erase(it);
    call.reply.resolve(nullptr);
  };
  t["event|emit"] = [](BuiltinCall& call) {
    auto event = builtin_string(call, "event");
    if (!event) return call.reply.reject(event.error());
    auto status = call.app.emit_all(*event, call.args.value("payload", Json(nullptr)));
    call.reply.answer(status ? Result<Json>(nullptr) : fail(status.error()));
  };
  t["event|emit_to"] = [](BuiltinCall& call) {
    auto event = builtin_string(call, "event");
    if (!event) return call.reply.reject(event.error());
    auto target = builtin_string(call, "target");
    if (!target) return call.reply.reject(target.error());
    auto status = call.app.emit_to(*target, *event, call.args.value("payload", Json(nullptr)));
    call.reply.answer(status ? Result<Json>(nullptr) : fail(status.error()));
  };

  t["app|name"] = [](BuiltinCall& call) { call.reply.resolve(call.app.package_info().name); };
  t["app|version"] = [](BuiltinCall& call) { call.reply.resolve(call.app.package_info().version); };
  t["app|identifier"] = [](BuiltinCall& call) { call.reply.resolve(call.app.context().identifier); };
  t["app|shell_version"] = [](BuiltinCall& call) { call.reply.resolve(call.app.package_info().version); };
  t["app|bundle_type"] = [](BuiltinCall& call) { call.reply.resolve(nullptr); };
}

}  // namespace

Result<std::string> builtin_string(const BuiltinCall& call, std::string_view key) {
  std::string k(key);
  if (!call.args.is_object() || !call.args.contains(k)) return fail("missing required key " + k);
  if (!call.args[k].is_string()) return fail("invalid type for " + k + ", expected a string");
  return call.args[k].get<std::string>();
}

// ---- Builder -------------------------------------------------------------------------------

Builder& Builder::plugin(std::string name) {
  plugins_.push_back(std::move(name));
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context, std::vector<std::string> argv) {
  if (duplicate_state_) return fail("a state type was registered twice");
  bool automation = false;
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--automation") automation = true;
  const char* env = std::getenv("CARVIX_AUTOMATION");
  automation = automation && env && std::string_view(env) == "1";
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  auto app = std::make_unique<ShellApp>(std::move(context), plugins_, states_, setup_, handler_,
                                        std::move(argv), automation);
  if (auto status = app->init_webkit(); !status) return fail(status.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace carvix::shell
