// The compiled-in configuration record and the shell context made from it.
#include "config/app_config.h"

#include <cctype>

#include "config/capabilities.h"

namespace carvix::config {
namespace {

constexpr std::uint8_t kIcon[] = {
#include "config/icon_data.inc"
};
static_assert(sizeof kIcon == 16 * 16 * 4);

bool numeric_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return s.size() == 1 || s[0] != '0';
}

bool dotted_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.create = true;
  w.title = "carvix";
  w.width = 960;
  w.height = 640;
  w.resizable = true;
  w.fullscreen = false;
  w.hidden_title = true;
  w.title_bar_style = shell::TitleBarStyle::overlay;
  w.traffic_light_position = shell::LogicalPosition{14, 19};
  w.transparent = true;
  return w;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const std::string refusal = "invalid semantic version: " + std::string(text);
  SemVer out;
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    out.build = std::string(core.substr(plus + 1));
    if (!dotted_identifiers(out.build)) return fail(refusal);
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    out.pre_release = std::string(core.substr(dash + 1));
    if (!dotted_identifiers(out.pre_release)) return fail(refusal);
    core = core.substr(0, dash);
  }
  unsigned long long* fields[] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return fail(refusal);
    std::string_view part = core.substr(0, dot);
    if (!numeric_identifier(part) || part.size() > 19) return fail(refusal);
    *fields[i] = std::stoull(std::string(part));
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return out;
}

Config app_config() {
  Config c;
  c.product_name = "carvix";
  c.version = "0.6.2";
  c.identifier = "com.carvix.app";
  c.build.frontend_dist = "../dist";
  c.app.windows = {main_window()};
  c.app.macos_private_api = true;
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  auto bundled = parse_json_ordered(APP_CONFIG_TEXT);
  OrderedJson updater = OrderedJson::object();
  if (bundled) {
    const auto& u = (*bundled)["plugins"]["updater"];
    updater["endpoints"] = u["endpoints"];
    updater["pubkey"] = u["pubkey"];
  }
  c.plugins = OrderedJson::object();
  c.plugins["updater"] = updater;
  return c;
}

PackageInfo package_info() { return PackageInfo{"carvix", SemVer{0, 6, 2, "", ""}, "", "", "carvix"}; }

std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }

Result<BundledUpdaterConfig> bundled_updater_config() {
  auto doc = parse_json(APP_CONFIG_TEXT);
  if (!doc) return fail(doc.error());
  if (!doc->is_object() || !(*doc)["plugins"].is_object() || !(*doc)["plugins"]["updater"].is_object())
    return fail("missing field `updater`");
  const Json& u = (*doc)["plugins"]["updater"];
  BundledUpdaterConfig out;
  if (u.contains("pubkey") && u["pubkey"].is_string()) out.pubkey = u["pubkey"].get<std::string>();
  if (u.contains("endpoints") && u["endpoints"].is_array())
    out.endpoints = u["endpoints"].get<std::vector<std::string>>();
  if (u.contains("endpoint") && u["endpoint"].is_string()) out.endpoint = u["endpoint"].get<std::string>();
  return out;
}

std::string_view content_security_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
         "blob:; "
         "font-src 'self' data:; media-src 'self' blob:; worker-src 'self' blob:; "
         "connect-src 'self' http://localhost:11434 http://127.0.0.1:11434 https://api.anthropic.com "
         "https://api.openai.com https://us-south.ml.cloud.ibm.com https://carvix.dev wss://carvix.dev; "
         "object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";
}

Result<shell::Context> generated_context(std::unique_ptr<shell::AssetSource> assets) {
  Config config = app_config();
  auto version = parse_semver(config.version);
  if (!version) return fail(version.error());
  shell::Context context;
  context.product_name = config.product_name;
  context.identifier = config.identifier;
  context.windows = config.app.windows;
  for (auto it = config.plugins.begin(); it != config.plugins.end(); ++it)
    context.plugins[it.key()] = parse_json(json_compact(it.value())).value_or(Json());
  context.assets = std::move(assets);
  context.default_icon = shell::Icon{default_icon_rgba(), 16, 16};
  PackageInfo package = package_info();
  context.package = shell::PackageInfo{package.name, config.version, package.authors, package.description,
                                       std::string(package.package_name)};
  context.rules = builtin_rules();
  context.content_security_policy = std::string(content_security_policy());
  return context;
}

}  // namespace carvix::config
