/*
 * Checks the settings window's life cycle and the background painting against a fake that records
 * calls instead of opening windows. Each operation is logged by name and label, so the tests can
 * compare the exact order of calls. Setting fail_on makes one named step fail, which shows both
 * the error text and which steps are skipped afterwards.
 */
#include "core/windows.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace carvix {
namespace {

class FakeWindows final : public WindowOps {
 public:
  bool exists(const std::string& label) override { return specs.contains(label); }
  Status create(const WindowSpec& request) override {
    log.push_back("create " + request.label + (request.visible ? " visible" : " hidden"));
    // Fails before the spec is stored, so exists stays false for a window that could not be
    // created. The attempt is logged either way.
    if (!fail_on.empty() && fail_on == "create") return fail("no display");
    specs[request.label] = request;
    return {};
  }
  // Common path of the label operations: logs the call first, then refuses it when its name equals
  // fail_on. It does not check that the window exists.
  Status op(const std::string& name, const std::string& label) {
    log.push_back(name + " " + label);
    if (name == fail_on) return fail("refused");
    return {};
  }
  Status unminimize(const std::string& label) override { return op("unminimize", label); }
  Status show(const std::string& label) override { return op("show", label); }
  Status focus(const std::string& label) override { return op("focus", label); }
  Status hide(const std::string& label) override { return op("hide", label); }
  Status set_window_background(const std::string& label, Rgba) override { return op("window-bg", label); }
  Status set_webview_background(const std::string& label, Rgba) override { return op("webview-bg", label); }
  // No test here runs restart; a call would end the test program at once.
  void restart() override { std::abort(); }

  std::map<std::string, WindowSpec> specs;
  std::vector<std::string> log;
  std::string fail_on;
};

TEST(SettingsWindow, IsCreatedHiddenThenShownByItsPageAndHiddenOnClose) {
  auto windows = std::make_shared<FakeWindows>();
  ASSERT_TRUE(close_settings_window(*windows).has_value());  // before any open: nothing
  EXPECT_TRUE(windows->log.empty());

  ASSERT_TRUE(open_settings_window(windows).has_value());
  // This reference stays valid through the second open, which finds the window and does not create
  // it again.
  const WindowSpec& request = windows->specs.at("settings-window");
  EXPECT_EQ(request.page, "index.html#settings");
  EXPECT_EQ(request.title, "Settings");
  EXPECT_EQ(request.width, 560);
  EXPECT_EQ(request.height, 640);
  EXPECT_TRUE(request.centered);
  EXPECT_EQ(request.background->r, 37);
  // Plays the part of the window shell by calling the stored handler, which adds the first show
  // and focus to the log.
  request.on_page_load();
  EXPECT_TRUE(request.on_close_requested());                  // the close is cancelled...
  ASSERT_TRUE(open_settings_window(windows).has_value());  // ...and the same window comes back
  // The first open logs only the create, because showing is left to the page load. The second
  // starts at unminimize, with no second create.
  EXPECT_EQ(windows->log, (std::vector<std::string>{"create settings-window hidden", "show settings-window",
                                                    "focus settings-window", "hide settings-window",
                                                    "unminimize settings-window", "show settings-window",
                                                    "focus settings-window"}));
}

TEST(SettingsWindow, NamesTheStepThatFailed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unminimize", "Failed to restore settings window: refused"},
      {"show", "Failed to show settings window: refused"},
      {"focus", "Failed to focus settings window: refused"},
  };
  for (const auto& [step, error] : cases) {
    auto windows = std::make_shared<FakeWindows>();
    // Puts the window in place by hand, so open takes the path for an existing window and reaches
    // the step under test.
    windows->specs["settings-window"] = WindowSpec{};
    windows->fail_on = step;
    EXPECT_EQ(open_settings_window(windows).error(), error);
  }
  auto windows = std::make_shared<FakeWindows>();
  windows->fail_on = "create";
  EXPECT_EQ(open_settings_window(windows).error(), "Failed to create settings window: no display");
  // The failed create stored nothing, so the window is added here; otherwise close would succeed
  // without calling hide.
  windows->specs["settings-window"] = WindowSpec{};
  windows->fail_on = "hide";
  EXPECT_EQ(close_settings_window(*windows).error(), "Failed to hide settings window: refused");
}

TEST(WindowBackground, SkipsTheWebviewWhenTheWindowFailed) {
  FakeWindows windows;
  apply_window_background(windows, "main", kWindowBackground);
  windows.fail_on = "window-bg";
  apply_window_background(windows, "main-2", kWindowBackground);
  // main-2 has no webview entry because its window step was refused.
  EXPECT_EQ(windows.log, (std::vector<std::string>{"window-bg main", "webview-bg main", "window-bg main-2"}));
}

}  // namespace
}  // namespace carvix
