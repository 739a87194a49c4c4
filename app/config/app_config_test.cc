// The compiled-in configuration: the document text, the main window record and the context.
#include "config/app_config.h"

#include <gtest/gtest.h>

#include "carvix/base/encoding.h"

namespace carvix::config {
namespace {

TEST(AppConfigText, IsCrLfJsonWithTheUpdaterSettings) {
  std::string_view text = APP_CONFIG_TEXT;
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  }

  auto doc = parse_json_ordered(text);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> keys;
  for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "productName", "version", "identifier", "build", "app",
                                            "plugins", "bundle"}));
  const auto& window = (*doc)["app"]["windows"][0];
  std::vector<std::string> window_keys;
  for (auto it = window.begin(); it != window.end(); ++it) window_keys.push_back(it.key());
  EXPECT_EQ(window_keys,
            (std::vector<std::string>{"title", "width", "height", "resizable", "fullscreen", "hiddenTitle",
                                      "titleBarStyle", "trafficLightPosition", "transparent"}));
  EXPECT_TRUE((*doc)["app"]["security"]["csp"].is_null());

  auto updater = bundled_updater_config();
  ASSERT_TRUE(updater) << updater.error();
  ASSERT_TRUE(updater->endpoints);
  ASSERT_EQ(updater->endpoints->size(), 1u);
  const std::string& endpoint = updater->endpoints->front();
  EXPECT_EQ(endpoint.substr(0, 8), "https://");
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  ASSERT_TRUE(updater->pubkey);
  EXPECT_EQ(updater->pubkey->size(), 152u);
  auto decoded = base64_decode(*updater->pubkey);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rfind("untrusted comment: minisign public key ", 0), 0u);
}

TEST(AppConfig, MainWindowAndPackage) {
  Config config = app_config();
  ASSERT_EQ(config.app.windows.size(), 1u);
  const auto& w = config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 640);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.visible && w.focus && w.resizable && w.decorations && w.transparent && w.create);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.min_height || w.max_width || w.max_height || w.user_agent);
  EXPECT_FALSE(config.app.csp);
  std::vector<std::string> plugin_keys;
  for (auto it = config.plugins["updater"].begin(); it != config.plugins["updater"].end(); ++it)
    plugin_keys.push_back(it.key());
  EXPECT_EQ(plugin_keys, (std::vector<std::string>{"endpoints", "pubkey"}));

  EXPECT_EQ(package_info().version, (SemVer{0, 6, 2, "", ""}));
  EXPECT_EQ(default_icon_rgba().size(), 1024u);

  auto context = generated_context(nullptr);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.version, "0.6.2");
  EXPECT_EQ(context->identifier, "com.carvix.app");
  EXPECT_EQ(context->rules.allowed.size(), 103u);
}

TEST(SemVerParse, AcceptsVersionsAndRefusesOthers) {
  EXPECT_EQ(parse_semver("1.20.3-rc.1+b5").value(), (SemVer{1, 20, 3, "rc.1", "b5"}));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3"}) {
    auto parsed = parse_semver(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), std::string("invalid semantic version: ") + bad);
  }
}

}  // namespace
}  // namespace carvix::config
