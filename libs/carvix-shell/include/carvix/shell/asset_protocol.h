// The app scheme's answer to a webview request: URL to path, path to store key, the fallbacks
// (key, key.html, key/index.html, /index.html) with their debug lines, the content type by
// signature then extension, and the answer headers. Pure functions over an AssetSource; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "carvix/shell/assets.h"

namespace carvix::shell {

// The request path of a URL: cut at the first "?" or "#"; the part after base (scheme and host)
// when the URL begins with it and is longer; then one trailing "/" removed, percent-decoded (bad
// UTF-8 as U+FFFD), "" becomes "index.html", else one leading "/" removed.
std::string asset_request_path(std::string_view url, std::string_view base);

// The store key of a request path: "/" + segments split at "/" and "\", without empty and "."
// segments; ".." is kept as it is.
std::string asset_key(std::string_view path);

// The content type: by signature (HTML, fonts, common binaries) unless the path ends in ".svg",
// else by the path's extension.
std::string asset_mime_type(std::string_view path, std::string_view content);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

enum class AssetLogLevel { debug, error };
using AssetLog = std::function<void(AssetLogLevel, const std::string&)>;

// Serves url from source. origin goes into Access-Control-Allow-Origin; a non-empty csp is sent
// as Content-Security-Policy with HTML pages.
AssetResponse serve_asset(const AssetSource& source, std::string_view url, std::string_view base,
                          std::string_view origin, std::string_view csp, const AssetLog& log);

}  // namespace carvix::shell
