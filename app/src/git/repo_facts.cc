#include "git/repo_facts.h"

namespace carvix::git {
namespace {

struct UrlParts {
  std::string host, owner, repo;
};

void drop_dot_git(std::string_view& path) {
  if (path.size() >= 4 && path.ends_with(".git")) path.remove_suffix(4);
}

// A host never carries user information: everything up to its last "@" is dropped.
std::string without_user_info(std::string_view authority) {
  auto at = authority.rfind('@');
  return std::string(at == std::string_view::npos ? authority : authority.substr(at + 1));
}

std::optional<UrlParts> split_short_form(std::string_view url) {
  std::string_view rest = url.substr(4);
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  std::string_view path = rest.substr(colon + 1);
  drop_dot_git(path);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return UrlParts{without_user_info(host), std::string(path.substr(0, slash)),
                  std::string(path.substr(slash + 1))};
}

std::optional<UrlParts> split_url_form(std::string_view url) {
  std::string_view rest = url;
  for (std::string_view scheme : {"ssh://", "https://", "http://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host = without_user_info(rest.substr(0, slash));
  std::string_view path = rest.substr(slash + 1);
  drop_dot_git(path);
  auto last = path.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view owner = path.substr(0, last);
  while (owner.starts_with('/')) owner.remove_prefix(1);
  return UrlParts{std::move(host), std::string(owner), std::string(path.substr(last + 1))};
}

// Removes a token from a scheme URL's authority: the whole user information of web URLs (where a
// token may stand in for the user name), only the ":secret" part of an ssh user name.
std::string redact_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string_view scheme = url.substr(0, scheme_end + 3);
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find('/'));
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string_view after = rest.substr(at + 1);
  if (scheme == "ssh://") {
    std::string_view user = authority.substr(0, at);
    user = user.substr(0, user.find(':'));
    return std::string(scheme) + std::string(user) + "@" + std::string(after);
  }
  return std::string(scheme) + std::string(after);
}

std::string provider_of(std::string_view host) {
  for (std::string_view name : {"github", "gitlab", "bitbucket"})
    if (host.find(name) != std::string_view::npos) return std::string(name);
  return "unknown";
}

}  // namespace

RemoteInfo describe_remote(std::string_view name, std::string_view url) {
  RemoteInfo info{.name = std::string(name), .url = redact_url(url), .provider = "unknown"};
  auto parts = url.size() >= 4 && url.starts_with("git@") ? split_short_form(url) : split_url_form(url);
  if (!parts) return info;
  info.host = std::move(parts->host);
  info.owner = std::move(parts->owner);
  info.repo = std::move(parts->repo);
  info.provider = provider_of(info.host);
  if (info.provider != "unknown") info.web_url = "https://" + info.host + "/" + info.owner + "/" + info.repo;
  return info;
}

OrderedJson to_json(const RemoteInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["name"] = info.name;
  out["url"] = info.url;
  out["host"] = info.host;
  out["owner"] = info.owner;
  out["repo"] = info.repo;
  out["webUrl"] = info.web_url ? OrderedJson(*info.web_url) : OrderedJson(nullptr);
  out["provider"] = info.provider;
  return out;
}

std::optional<RemoteInfo> git_remote_info(const Host& host, std::string_view repo_path,
                                          const std::optional<std::string>& remote) {
  std::string name = remote.value_or("origin");
  if (!refuse_option_like("remote", name)) return std::nullopt;
  auto out = run_git(host, repo_path, {"remote", "get-url", name});
  if (!out) return std::nullopt;
  return describe_remote(name, trimmed(*out));
}

Result<std::string> git_default_base_branch(const Host& host, std::string_view repo_path) {
  if (auto head = run_git(host, repo_path, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})) {
    std::string name = trimmed(*head);
    if (name.starts_with("origin/")) return name.substr(7);
  }
  for (std::string branch : {"main", "master"})
    if (run_git(host, repo_path, {"rev-parse", "--verify", branch})) return branch;
  return fail("Could not determine default base branch (no origin/HEAD, no main, no master)");
}

Result<std::string> git_repo_root(const Host& host, std::string_view path) {
  auto out = run_git(host, path, {"rev-parse", "--show-toplevel"});
  if (!out) return fail(out.error());
  return trimmed(*out);
}

}  // namespace carvix::git
