// "plugin:path|…": text operations on paths and the app's known folders.
#include <filesystem>

#include "builtins.h"
#include "carvix/base/files.h"

namespace carvix::shell {
namespace fs = std::filesystem;

namespace {

// Reads one folder from the environment, the lowest step under home, xdg and known_directory. An
// unset variable and an empty one both give nullopt, so XDG_CACHE_HOME="" falls back just like a
// missing one. The disk is not consulted, so the folder may not exist.
std::optional<fs::path> env_dir(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home() { return env_dir("HOME"); }

// The variable wins over the fallback, which is relative to HOME. With neither set the result is
// nullopt, which known_directory passes on.
std::optional<fs::path> xdg(const char* name, const char* fallback) {
  if (auto dir = env_dir(name)) return dir;
  if (auto h = home()) return *h / fallback;
  return std::nullopt;
}

}  // namespace

// Names are matched exactly, so an unlisted name gives nullopt and never becomes part of a path.
// The app* names built on xdg add identifier as a last component.
std::optional<std::string> known_directory(std::string_view name, const std::string& identifier) {
  std::optional<fs::path> dir;
  if (name == "home")
    dir = home();
  else if (name == "temp")
    dir = fs::temp_directory_path();
  else if (name == "config")
    dir = xdg("XDG_CONFIG_HOME", ".config");
  else if (name == "data" || name == "localData")
    dir = xdg("XDG_DATA_HOME", ".local/share");
  else if (name == "cache")
    dir = xdg("XDG_CACHE_HOME", ".cache");
  else if (name == "appConfig") {
    // With HOME=/home/u, no XDG_CONFIG_HOME and identifier com.carvix.app this gives
    // /home/u/.config/com.carvix.app. Without a base folder dir stays empty, so a bare identifier
    // is never returned.
    if (auto d = xdg("XDG_CONFIG_HOME", ".config")) dir = *d / identifier;
  } else if (name == "appData" || name == "appLocalData") {
    if (auto d = xdg("XDG_DATA_HOME", ".local/share")) dir = *d / identifier;
  } else if (name == "appCache") {
    if (auto d = xdg("XDG_CACHE_HOME", ".cache")) dir = *d / identifier;
  } else if (name == "appLog") {
    if (auto d = log_dir()) dir = *d;
  } else if (name == "document") {
    if (auto h = home()) dir = *h / "Documents";
  } else if (name == "download") {
    if (auto h = home()) dir = *h / "Downloads";
  } else if (name == "desktop") {
    if (auto h = home()) dir = *h / "Desktop";
  }
  // Reached both for an unknown name and for a known one whose variables are missing; callers
  // cannot tell the two apart.
  if (!dir) return std::nullopt;
  return dir->string();
}

void add_path_builtins(BuiltinTable& t, const std::string& identifier) {
  // Wraps a function from text to result as a handler that reads "path" and answers with the value
  // or the error. fn is captured by copy because the handler in the table runs after this function
  // has returned.
  auto text_op = [](std::function<Result<Json>(const std::string&)> fn) {
    return [fn](BuiltinCall& call) {
      auto path = builtin_string(call, "path");
      if (!path) return call.reply.reject(path.error());
      call.reply.answer(fn(*path));
    };
  };
  t["path|basename"] = text_op([](const std::string& p) -> Result<Json> {
    auto name = fs::path(p).filename().string();
    // A trailing slash leaves filename() empty, so "/a/b/" is retried through its parent "/a/b"
    // and gives "b". The root "/" stays empty and is rejected.
    if (name.empty()) name = fs::path(p).parent_path().filename().string();
    if (name.empty()) return fail("Path does not have a basename");
    return Json(name);
  });
  t["path|dirname"] = text_op([](const std::string& p) -> Result<Json> {
    // A bare "file.txt" has no parent and is rejected, while "/a" gives "/".
    auto parent = fs::path(p).parent_path().string();
    if (parent.empty()) return fail("Path does not have a parent");
    return Json(parent);
  });
  t["path|extname"] = text_op([](const std::string& p) -> Result<Json> {
    auto ext = fs::path(p).extension().string();
    if (ext.empty()) return fail("Path does not have an extension");
    // Drops the leading dot: "a.tar.gz" gives "gz". A name such as ".bashrc" counts as having no
    // extension and was rejected above.
    return Json(ext.substr(1));
  });
  t["path|is_absolute"] =
      text_op([](const std::string& p) -> Result<Json> { return Json(fs::path(p).is_absolute()); });
  t["path|normalize"] = text_op([](const std::string& p) -> Result<Json> {
    // Works on the text alone, so symbolic links are not followed: "/a/./b/../c" becomes "/a/c".
    // Empty input stays empty and is answered as ".".
    auto out = fs::path(p).lexically_normal().string();
    return Json(out.empty() ? "." : out);
  });
  t["path|join"] = [](BuiltinCall& call) {
    if (!call.args.contains("paths") || !call.args["paths"].is_array())
      return call.reply.reject("missing required key paths");
    fs::path out;
    for (const auto& part : call.args["paths"]) {
      if (!part.is_string()) return call.reply.reject("invalid type for paths, expected strings");
      // An absolute part replaces what was gathered before it: "a" then "/b" gives "/b".
      out /= part.get<std::string>();
    }
    call.reply.resolve(out.lexically_normal().string());
  };
  t["path|resolve"] = [](BuiltinCall& call) {
    if (!call.args.contains("paths") || !call.args["paths"].is_array())
      return call.reply.reject("missing required key paths");
    // Starting from the working directory makes relative parts absolute: in /w the parts "a" and
    // "../b" give /w/b. An empty list gives the working directory itself.
    fs::path out = fs::current_path();
    for (const auto& part : call.args["paths"]) {
      if (!part.is_string()) return call.reply.reject("invalid type for paths, expected strings");
      out /= part.get<std::string>();
    }
    call.reply.resolve(out.lexically_normal().string());
  };
  t["path|resolve_directory"] = [identifier](BuiltinCall& call) {
    auto name = builtin_string(call, "directory");
    if (!name) return call.reply.reject(name.error());
    auto dir = known_directory(*name, identifier);
    if (!dir) return call.reply.reject("unknown path: " + *name);
    std::string sub = call.args.value("path", "");
    // Without a sub-path the folder is returned just as known_directory built it; only the joined
    // form is normalised.
    call.reply.resolve(sub.empty() ? *dir : (fs::path(*dir) / sub).lexically_normal().string());
  };
}

}  // namespace carvix::shell
