// The app scheme: paths, keys, fallbacks, types and answers, over a small in-memory store.
#include "carvix/shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <map>

namespace carvix::shell {
namespace {

// Checks the request steps one at a time, path, key and type, and then serve_asset as a whole over
// MapSource, an in-memory AssetSource. The step tests are tables of input and expected output. The
// serve_asset tests also collect the log lines, because their number and order show which fallback
// keys were tried. This base is the prefix that gets stripped, and most calls pass it as the
// origin as well.
constexpr std::string_view kBase = "carvix://localhost";

TEST(AssetRequestPath, CutsDecodesAndDefaults) {
  // The less obvious rows: %ff is not valid UTF-8 and turns into the replacement character, %zz is
  // no escape and stays, and a URL outside the base leaves an empty path and so the default page.
  const std::pair<const char*, const char*> cases[] = {
      {"carvix://localhost", "index.html"},
      {"carvix://localhost/", "index.html"},
      {"carvix://localhost/index.html?x=1#settings", "index.html"},
      {"carvix://localhost/assets/", "assets"},
      {"carvix://localhost/a%20b.js", "a b.js"},
      {"carvix://localhost/%ff.js", "\xEF\xBF\xBD.js"},
      {"carvix://localhost/%zz", "%zz"},
      {"carvix://localhost//x", "/x"},
      {"other://host/x.js", "index.html"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(asset_request_path(url, kBase), path) << url;
}

TEST(AssetKey, NormalisesSegmentsButKeepsDotDot) {
  // Keys keep their letter case, and ".." survives as a segment, so neither "Index.html" nor
  // "assets/../index.html" becomes "/index.html".
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/index.html"},
      {"/x", "/x"},
      {"assets//./a.js", "/assets/a.js"},
      {"assets\\a.js", "/assets/a.js"},
      {"assets/../index.html", "/assets/../index.html"},
      {"Index.html", "/Index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

TEST(AssetMimeType, SignatureFirstThenExtension) {
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  };
  // The "page.js" rows show content winning over the extension: "<div>" is recognised, while
  // "<divx" lacks the closing character and leaves the choice to ".js". The ".svg" row shows the
  // one suffix that skips sniffing.
  const Case cases[] = {
      {"index.html", "  <!doctype html><html>", "text/html"},
      {"page.js", "<div>x</div>", "text/html"},
      {"page.js", "<divx", "text/javascript"},
      {"a.woff2", "wOF2....", "application/font-woff"},
      {"a.svg", "<!DOCTYPE HTML>", "image/svg+xml"},
      {"a.css", "body{}", "text/css"},
      {"a.mjs", "export{}", "text/javascript"},
      {"a.json", "{}", "application/json"},
      {"a.ico", "x", "image/vnd.microsoft.icon"},
      {"a.unknown", "x", "text/html"},
      {"noextension", "x", "text/html"},
      {"a.png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_mime_type(c.path, c.content), c.type) << c.path;
}

class MapSource final : public AssetSource {
 public:
  // std::less<> lets find take the string_view key directly, without building a std::string for
  // each lookup.
  std::map<std::string, std::string, std::less<>> files;
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::vector<ScriptHash> script_hashes(std::string_view) const override { return {}; }
};

TEST(ServeAsset, FallsBackToThePageWithDebugLines) {
  MapSource source;
  source.files["/index.html"] = "<!doctype html><html></html>";
  source.files["/assets/index-a.js"] = "export {}";
  source.files["/docs/index.html"] = "<p>docs</p>";
  std::vector<std::string> logged;
  // Captures logged by reference, so every request below appends to the same list until it is
  // cleared.
  AssetLog log = [&](AssetLogLevel, const std::string& text) { logged.push_back(text); };

  auto js = serve_asset(source, "carvix://localhost/assets/index-a.js", kBase, kBase, "csp", log);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type, "text/javascript");
  EXPECT_EQ(js.body, "export {}");
  // Comparing the full list proves that no policy header was added, although "csp" was passed: the
  // key found does not end in ".html".
  EXPECT_EQ(js.headers, (decltype(js.headers){{"Access-Control-Allow-Origin", "carvix://localhost"}}));
  EXPECT_TRUE(logged.empty());

  auto missing = serve_asset(source, "carvix://localhost/assets/missing.js", kBase, kBase, "csp", log);
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.content_type, "text/html");
  EXPECT_EQ(missing.body, source.files["/index.html"]);
  // Each line is written before its fallback is tried, so three lines mean that the exact key, the
  // ".html" key and the folder page all missed.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Asset `assets/missing.js` not found; fallback to assets/missing.js.html",
                        "Asset `assets/missing.js` not found; fallback to assets/missing.js/index.html",
                        "Asset `assets/missing.js` not found; fallback to index.html"}));
  // The policy is appended after the origin header, hence back().
  EXPECT_EQ(missing.headers.back(), (std::pair<std::string, std::string>{"Content-Security-Policy", "csp"}));

  logged.clear();
  auto docs = serve_asset(source, "carvix://localhost/docs/", kBase, kBase, "", log);
  EXPECT_EQ(docs.body, "<p>docs</p>");
  // "/docs" and "/docs.html" miss and "/docs/index.html" hits, which makes two lines.
  EXPECT_EQ(logged.size(), 2u);
  // An empty policy adds no header, leaving the origin header alone.
  EXPECT_EQ(docs.headers.size(), 1u);

  // Both URLs miss their own keys and get the main page through the last fallback. The null log
  // also checks that logging is optional.
  for (const char* url : {"carvix://localhost/Index.html", "carvix://localhost/assets/../index.html"})
    EXPECT_EQ(serve_asset(source, url, kBase, kBase, "", nullptr).body, source.files["/index.html"]) << url;
}

// With an empty store every fallback misses, including the main page, so the error line follows
// the three debug lines.
TEST(ServeAsset, MissingPageIsA500) {
  MapSource source;
  std::vector<std::pair<AssetLogLevel, std::string>> logged;
  auto answer =
      serve_asset(source, "carvix://localhost/x.js", kBase, "carvix://localhost", "csp",
                  [&](AssetLogLevel level, const std::string& text) { logged.emplace_back(level, text); });
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/plain");
  EXPECT_EQ(answer.body, "asset not found: x.js");
  // Has to be an ASSERT: calling back() on an empty vector is undefined, so the test must stop
  // here.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(),
            (std::pair<AssetLogLevel, std::string>{AssetLogLevel::error, "asset not found: x.js"}));
}

}  // namespace
}  // namespace carvix::shell
