// The capability gate and the scope checks of the scoped built-ins.
#include "carvix/shell/acl.h"

#include <curl/curl.h>

#include <memory>
#include <regex>

namespace carvix::shell {
namespace {

bool grant_matches(const BuiltinGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const CallerOrigin& origin) {
  if (grant.remote_url_pattern) {
    if (origin.local || !glob_match(*grant.remote_url_pattern, origin.url)) return false;
  } else if (!origin.local) {
    return false;
  }
  for (const auto& pattern : grant.webview_patterns)
    if (glob_match(pattern, webview_label)) return true;
  for (const auto& pattern : grant.window_patterns)
    if (glob_match(pattern, window_label)) return true;
  return false;
}

struct UrlParts {
  std::string scheme, host, port, path;
};

// Parses with libcurl's own URL parser, so the check sees the URL exactly as the fetch will.
std::optional<UrlParts> parse_url(std::string_view text, bool pattern) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string owned(text);
  unsigned flags = pattern ? CURLU_PATH_AS_IS : 0;
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned get_flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, get_flags) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  // A user name or password would let "http://localhost:11434@elsewhere/" pass a host check.
  if (part(CURLUPART_USER, 0) || part(CURLUPART_PASSWORD, 0)) return std::nullopt;
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || !port || !path) return std::nullopt;
  return UrlParts{*scheme, *host, *port, *path};
}

bool url_matches(const Json& entry, const UrlParts& url) {
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
  auto pattern = parse_url(entry["url"].get<std::string>(), true);
  if (!pattern) return false;
  return pattern->scheme == url.scheme && pattern->host == url.host && pattern->port == url.port &&
         glob_match(pattern->path, url.path);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<std::vector<const BuiltinGrant*>> check_builtin_call(const BuiltinRules& rules, std::string_view name,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const CallerOrigin& origin) {
  const std::string key(name);
  const std::string refusal = "Command " + key + " not allowed by ACL";
  if (auto denied = rules.denied.find(key); denied != rules.denied.end())
    for (const auto& grant : denied->second)
      if (grant_matches(grant, window_label, webview_label, origin)) return fail(refusal);
  auto allowed = rules.allowed.find(key);
  if (allowed == rules.allowed.end()) return fail(refusal);
  std::vector<const BuiltinGrant*> kept;
  for (const auto& grant : allowed->second)
    if (grant_matches(grant, window_label, webview_label, origin)) kept.push_back(&grant);
  if (kept.empty()) return fail(refusal);
  return kept;
}

ScopeLists granted_scope(const BuiltinRules& rules, const std::vector<const BuiltinGrant*>& grants,
                         std::string_view extension) {
  ScopeLists out;
  auto add = [&](const ScopeLists& lists) {
    out.allow.insert(out.allow.end(), lists.allow.begin(), lists.allow.end());
    out.deny.insert(out.deny.end(), lists.deny.begin(), lists.deny.end());
  };
  for (const BuiltinGrant* grant : grants)
    if (grant->scope_id)
      if (auto it = rules.command_scopes.find(*grant->scope_id); it != rules.command_scopes.end())
        add(it->second);
  if (auto it = rules.plugin_scopes.find(std::string(extension)); it != rules.plugin_scopes.end())
    add(it->second);
  return out;
}

std::optional<std::pair<std::string, std::string>> split_builtin_name(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

bool url_in_scope(const ScopeLists& scope, std::string_view url) {
  auto parts = parse_url(url, false);
  if (!parts) return false;
  for (const auto& entry : scope.deny)
    if (url_matches(entry, *parts)) return false;
  for (const auto& entry : scope.allow)
    if (url_matches(entry, *parts)) return true;
  return false;
}

std::optional<ScopedProgram> program_in_scope(const ScopeLists& scope, std::string_view program) {
  for (const auto& entry : scope.deny)
    if (entry.is_object() && entry.value("name", "") == program) return std::nullopt;
  for (const auto& entry : scope.allow) {
    if (!entry.is_object() || entry.value("name", "") != program || !entry.contains("cmd")) continue;
    ScopedProgram out{entry["cmd"].get<std::string>(), {}};
    if (entry.contains("args") && entry["args"].is_array())
      for (const auto& arg : entry["args"])
        if (arg.is_string()) out.args.push_back(arg.get<std::string>());
    return out;
  }
  return std::nullopt;
}

bool open_target_allowed(std::string_view target) {
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return false;
  static const std::regex expression(std::string(kOpenExpression), std::regex::ECMAScript);
  return std::regex_search(target.begin(), target.end(), expression);
}

}  // namespace carvix::shell
