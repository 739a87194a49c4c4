/*
 * Turns the menu table into GTK widgets for one window and carries out what the user picks.
 * Building attaches to each non-separator item a heap-allocated action record, which the
 * "activate" handler reads to choose between the callback, a WebKit editing command and a window
 * operation. Two text helpers convert accelerators and access keys to GTK's notation first. Clicks
 * and accelerators both raise "activate", so they share one path.
 */
#include "core/menu_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "core/menu.h"

namespace carvix {
namespace {

// Context for one item's signal handler. The signal connection owns the record, while window and
// view are borrowed and must outlive any activation. All items of a bar share one callback object,
// which lives until the last record is freed.
struct ItemAction {
  MenuItemKind kind;
  std::string id;
  GtkWindow* window;
  WebKitWebView* view;
  std::shared_ptr<std::function<void(std::string_view)>> on_item;
};

// Null means the kind is no editing command; on_activate relies on that to go on to the window
// operations.
const char* editing_command(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuItemKind::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case MenuItemKind::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case MenuItemKind::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case MenuItemKind::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuItemKind::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (action->kind == MenuItemKind::plain) {
    (*action->on_item)(action->id);
    return;
  }
  if (const char* command = editing_command(action->kind)) {
    // Without a view an editing item does nothing, but it still returns here and does not reach
    // the window operations.
    if (action->view != nullptr) webkit_web_view_execute_editing_command(action->view, command);
    return;
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(action->window));
  // A window that is not yet realized has no GdkWindow. Its state is then taken as 0, so the
  // full-screen item enters full screen instead of leaving it.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  switch (action->kind) {
    case MenuItemKind::fullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(action->window);
      } else {
        gtk_window_fullscreen(action->window);
      }
      break;
    case MenuItemKind::minimize:
      gtk_window_iconify(action->window);
      break;
    case MenuItemKind::maximize:
      gtk_window_maximize(action->window);
      break;
    default:
      break;
  }
}

// GLib calls this when the signal closure goes away, as when the menu item is destroyed.
void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

// GTK looks keys up by name, so "," and "." need their names spelled out. Longer names such as
// "Tab" or "Left" pass unchanged because the lookup is case-sensitive.
std::string lower_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if (c == ',') return "comma";
    if (c == '.') return "period";
    return std::string(key);
  }
  return std::string(key);
}

}  // namespace

std::string gtk_accelerator_text(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  while (!rest.empty()) {
    // "Ctrl+," ends in the key "," itself, so a "+" is a separator only when something follows it.
    std::size_t plus = rest.find('+', 1);
    // Each part before a separator must be a modifier and the last part is the key. "Ctrl+Shift+N"
    // adds "<Control>", then "<Shift>", then "n"; for "Ctrl+," the remaining "," becomes "comma".
    std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      out += lower_key(part);
      rest = {};
    } else {
      if (part == "Ctrl") {
        out += "<Control>";
      } else if (part == "Shift") {
        out += "<Shift>";
      } else if (part == "Alt") {
        out += "<Alt>";
      } else {
        // An unknown modifier rejects the whole text; skipping it would bind the key with fewer
        // modifiers than were asked for.
        return "";
      }
      rest.remove_prefix(plus + 1);
    }
  }
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  // Parsing here only validates: key stays 0 for text GTK does not accept, and also for an empty
  // accelerator, which skips the loop.
  gtk_accelerator_parse(out.c_str(), &key, &mods);
  return key == 0 ? std::string() : out;
}

std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    // GTK reads a single underscore as the access-key mark, so a literal one is doubled: "a_b&c"
    // becomes "a__b_c".
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      out += '_';
    } else {
      out += c;
    }
  }
  return out;
}

GtkWidget* build_gtk_menu_bar(GtkWindow* window, WebKitWebView* view, GtkAccelGroup* accels,
                              std::function<void(std::string_view id)> on_item) {
  auto shared_on_item = std::make_shared<std::function<void(std::string_view)>>(std::move(on_item));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu_bar()) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    for (const MenuItem& item : submenu.items) {
      if (item.kind == MenuItemKind::separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(item.label).c_str());
      auto* action = new ItemAction{item.kind, std::string(item.id), window, view, shared_on_item};
      // From here the connection owns action and frees it through free_action, so no other code
      // may delete it.
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), action, free_action,
                            GConnectFlags(0));
      // Predefined items bind no keys: the page keeps Ctrl+C, Ctrl+V and the other editing keys.
      if (item.kind == MenuItemKind::plain) {
        const std::string accel = gtk_accelerator_text(item.accelerator);
        // An item whose accelerator text is empty stays usable by click. The text is parsed again
        // below because the helper returns only the string, not the key and modifiers.
        if (!accel.empty()) {
          guint key = 0;
          GdkModifierType mods = GdkModifierType(0);
          gtk_accelerator_parse(accel.c_str(), &key, &mods);
          gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    GtkWidget* title = gtk_menu_item_new_with_mnemonic(std::string(submenu.title).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  gtk_widget_show_all(bar);
  // The bar is returned with GTK's floating reference, which the container it is added to takes
  // over.
  return bar;
}

}  // namespace carvix
