// The configuration compiled into carvix: identity, the main window, the update settings, the
// packaging values, the configuration document APP_CONFIG_TEXT, and generated_context, which
// assembles what the window shell starts from. All of it is constant data; generated_context
// runs once, on the start-up thread that builds the context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"
#include "carvix/shell/application.h"

namespace carvix::config {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemVer&) const = default;
};

// Semantic version text ("0.6.2", "1.0.0-rc.1+b5"); refused with "invalid semantic version: TEXT".
Result<SemVer> parse_semver(std::string_view text);

struct AppSection {
  std::vector<shell::WindowConfig> windows;
  bool macos_private_api = true;
  std::optional<std::string> csp;  // as the document states it (none)
};

struct BuildSection {
  std::string frontend_dist = "../dist";
};

struct BundleSection {
  bool active = true;
  std::vector<std::string> icons;
  std::string webview_install_mode = "downloadBootstrapper";
  bool webview_install_silent = true;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildSection build;
  AppSection app;
  OrderedJson plugins;  // extension name -> settings ("updater": endpoints, pubkey)
  BundleSection bundle;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string_view package_name;
};

// The record the document describes.
Config app_config();
PackageInfo package_info();

// The 16 x 16 RGBA default window icon (1,024 bytes).
std::span<const std::uint8_t> default_icon_rgba();

// The configuration document, byte for byte (two-space indent, CR LF line ends).
extern const std::string_view APP_CONFIG_TEXT;

// The bundled updater settings, read from APP_CONFIG_TEXT at "plugins" -> "updater".
struct BundledUpdaterConfig {
  std::optional<std::string> pubkey;
  std::optional<std::vector<std::string>> endpoints;
  std::optional<std::string> endpoint;
};
Result<BundledUpdaterConfig> bundled_updater_config();

// The pages' Content-Security-Policy: scripts only from the app, no inline script or eval, no
// plugins or base changes, connections only to the app and the AI providers.
std::string_view content_security_policy();

// The window shell's start context from the configuration, the rules and the asset table.
// Fails when the version or a window pattern does not parse.
Result<shell::Context> generated_context(std::unique_ptr<shell::AssetSource> assets);

}  // namespace carvix::config
