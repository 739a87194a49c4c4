// The GTK form of the menu bar: builds one window's GtkMenuBar from menu_bar(), binds the plain
// items' accelerators in the window's accel group and maps predefined items to WebKit editing
// commands (undo, redo, cut, copy, paste, select all) and GTK window actions (full screen,
// minimise, maximise). Main thread only; the widgets belong to the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _WebKitWebView WebKitWebView;

namespace carvix {

// GTK accelerator text for "Ctrl+Shift+N" style text ("<Control><Shift>n"); "" when it does
// not parse (the item then has no accelerator).
std::string gtk_accelerator_text(std::string_view accelerator);

// GTK mnemonic label for a label with "&" access keys ("Cu&t" -> "Cu_t").
std::string gtk_mnemonic_label(std::string_view label);

// The menu bar for window, whose page is view. on_item gets the id of every plain item chosen by
// click or accelerator. accels must already be attached to window.
GtkWidget* build_gtk_menu_bar(GtkWindow* window, WebKitWebView* view, GtkAccelGroup* accels,
                              std::function<void(std::string_view id)> on_item);

}  // namespace carvix
