#include "carvix/base/host.h"

#include <sys/stat.h>

#include "carvix/base/process.h"
#include "carvix/base/text.h"

namespace carvix {

std::string replace_char(std::string_view text, char c, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c)
      out.append(replacement);
    else
      out.push_back(ch);
  }
  return out;
}

std::string shell_quote(std::string_view word) { return "'" + replace_char(word, '\'', "'\\''") + "'"; }

std::optional<std::string> normalize_host(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  std::string_view trimmed = trim_white_space(*host);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

HostCommand host_command(const std::optional<std::string>& host, std::string_view program,
                         const std::vector<std::string>& args) {
  if (!host) return HostCommand{std::string(program), args};
  std::string line = shell_quote(program);
  for (const auto& arg : args) line += " " + shell_quote(arg);
  return HostCommand{"ssh", {"--", *host, std::move(line)}};
}

HostCommand shell_command(const std::optional<std::string>& host, std::string_view script) {
  if (!host) return HostCommand{"/bin/sh", {"-lc", std::string(script)}};
  return HostCommand{"ssh", {"--", *host, "sh -lc " + shell_quote(script)}};
}

bool path_test(const std::optional<std::string>& host, std::string_view path, std::string_view flag) {
  if (!host) {
    std::string local(path);
    if (local.find('\0') != std::string::npos) return false;
    struct stat st;
    if (::stat(local.c_str(), &st) != 0) return false;
    if (flag == "-f") return S_ISREG(st.st_mode);
    if (flag == "-d") return S_ISDIR(st.st_mode);
    return true;
  }
  HostCommand command = host_command(host, "test", {std::string(flag), std::string(path)});
  auto out = run_process({.program = command.program, .args = command.args, .inherit_output = true});
  return out && out->status.success();
}

Status validate_binary_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return fail("Invalid runtime binary name");
  for (char32_t c : utf8_to_u32(name)) {
    if (!(is_alphanumeric(c) || c == U'-' || c == U'.' || c == U'_'))
      return fail("Invalid runtime binary name");
  }
  return {};
}

Result<std::string> TEST_resolve_binary_with_shell(std::string_view shell, std::string_view name) {
  if (auto valid = validate_binary_name(name); !valid) return fail(valid.error());
  auto out = run_process({.program = std::string(shell), .args = {"-lc", "command -v " + shell_quote(name)}});
  if (!out) return fail("Failed to resolve binary: " + out.error());
  const std::string not_found = "`" + std::string(name) + "` not found on PATH";
  if (!out->status.success()) return fail(not_found);
  std::string path(trim_white_space(utf8_lossy(out->stdout_data)));
  if (path.empty()) return fail(not_found);
  return path;
}

Result<std::string> resolve_binary(std::string_view name) {
  return TEST_resolve_binary_with_shell("/bin/sh", name);
}

Status validate_ssh_host(std::string_view host) {
  std::string_view trimmed = trim_white_space(host);
  if (trimmed.empty() || trimmed.size() > 255) return fail("Invalid SSH host");
  constexpr std::u32string_view forbidden = U"\"$&'();<>\\`|";
  for (char32_t c : utf8_to_u32(trimmed)) {
    if (is_white_space(c) || forbidden.find(c) != std::u32string_view::npos)
      return fail("SSH host contains invalid characters");
  }
  return {};
}

}  // namespace carvix
