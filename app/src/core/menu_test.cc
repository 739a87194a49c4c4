/*
 * Tests the menu table and the event routing without GTK. A fake target serves preset labels,
 * focus answers and a fixed time, and records each emit, exit or create call as a line of text, so
 * a test sets the fields, sends an event and compares the recorded lines.
 */
#include "core/menu.h"

#include <map>

#include <gtest/gtest.h>

namespace carvix {
namespace {

class FakeTarget final : public MenuTarget {
 public:
  std::vector<std::string> window_labels() override { return labels; }
  // A label missing from the map is simply not focused, while an entry holding nullopt plays a
  // failed query.
  std::optional<bool> is_focused(const std::string& label) override {
    if (auto it = focus.find(label); it != focus.end()) return it->second;
    return false;
  }
  void emit_menu_action(std::string_view id) override { log.push_back("emit " + std::string(id)); }
  void exit_app(int code) override { log.push_back("exit " + std::to_string(code)); }
  void create_main_window(const std::string& label) override { log.push_back("create " + label); }
  std::int64_t unix_millis() override { return millis; }

  std::vector<std::string> labels;
  std::map<std::string, std::optional<bool>> focus;
  std::vector<std::string> log;
  // Fixed so that the label of a created window can be predicted: "main-1700000000123".
  std::int64_t millis = 1700000000123;
};

TEST(MenuBar, ListsTheFourSubmenusInOrder) {
  const auto bar = menu_bar();
  // Must stop the test on failure, since bar[0] and bar[3] are indexed further down.
  ASSERT_EQ(bar.size(), 4u);
  std::vector<std::string> shape;
  for (const Submenu& submenu : bar) {
    std::string line(submenu.title);
    for (const MenuItem& item : submenu.items) {
      // Predefined items have no id, so their label stands in for it; "|" marks a separator. Each
      // submenu thus becomes one line that shows both content and order.
      line += item.kind == MenuItemKind::separator
                  ? " |"
                  : " " + std::string(item.id.empty() ? item.label : item.id);
    }
    shape.push_back(line);
  }
  EXPECT_EQ(shape,
            (std::vector<std::string>{
                "File new_window new_tab reopen_tab | toggle_settings | close_tab close_window | quit_app",
                "Edit Undo Redo | Cu&t &Copy &Paste Select &All",
                "View search | toggle_ai toggle_summary | clear_screen | Toggle Full Screen",
                "Window new_tab duplicate_tab | split_vertical split_horizontal | focus_pane_left "
                "focus_pane_right focus_pane_up focus_pane_down | next_tab prev_tab | &Minimize Ma&ximize",
            }));
  // Both positions are the New Tab item, second in File and first in Window, and they must share
  // one shortcut.
  EXPECT_EQ(bar[0].items[1].accelerator, bar[3].items[0].accelerator);
  EXPECT_EQ(bar[0].items[4].label, "Settings\u2026");
  EXPECT_EQ(bar[0].items[4].accelerator, "Ctrl+,");
}

TEST(MenuEvent, RoutesQuitAndNewWindow) {
  struct Case {
    std::vector<std::string> labels;
    std::string id;
    // An empty string means that no call at all is expected.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "quit_app", "exit 0"},
      {{"settings-window"}, "quit_app", "exit 0"},
      {{"settings-window", "main"}, "quit_app", "emit quit_app"},
      {{}, "new_window", "create main-1700000000123"},
      {{"settings-window"}, "new_window", "create main-1700000000123"},
      {{"main"}, "new_window", "emit new_window"},
      {{}, "new_tab", ""},
      {{"settings-window"}, "new_tab", "emit new_tab"},
  };
  for (const Case& c : cases) {
    // No focus entries are set, so no window counts as focused. The new_tab case with only a
    // settings window therefore passes through the fallback at the end of on_menu_event.
    FakeTarget target;
    target.labels = c.labels;
    on_menu_event(target, c.id);
    // Compares the whole record, so an extra call fails the case just as a missing one does.
    EXPECT_EQ(target.log,
              c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
        << c.id << " with " << c.labels.size() << " windows";
  }
}

TEST(FindMainWindow, LooksPastTheFocusedSettingsWindow) {
  FakeTarget target;
  target.labels = {"settings-window", "main", "main-2"};
  // The settings window has focus but is skipped, and the failed query for "main" counts as
  // unfocused, so the search goes on to "main-2". Once that loses focus, the first non-settings
  // window, "main", is the answer.
  target.focus = {{"settings-window", true}, {"main", std::nullopt}, {"main-2", true}};
  EXPECT_EQ(find_main_window(target), "main-2");
  target.focus["main-2"] = false;
  EXPECT_EQ(find_main_window(target), "main");
  EXPECT_EQ(native_main_window_label(-5), "main-0");
}

}  // namespace
}  // namespace carvix
