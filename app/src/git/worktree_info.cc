/*
 * Runs git's list, status and diff commands and turns their text into structs, JSON or one
 * size-limited diff. The parsers of git output do not fail: they skip lines they do not know and
 * count an unusable number as zero. A failure of the main command is returned as the error, while
 * the later steps, comparing with a base and collecting untracked files, are passed over when they
 * fail. The split lines are views, so the git output must stay alive while they are in use.
 */
#include "git/worktree_info.h"

#include "carvix/base/text.h"

namespace carvix::git {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value stays far below the 64-bit limit: 4294967295 passes and
    // 4294967296 gives none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain) {
  std::vector<WorktreeEntry> entries;
  std::optional<std::string> path, head, branch;
  // Clears all three fields even when nothing is pushed, so an entry without a HEAD line cannot
  // pass its path on to the next one.
  auto flush = [&] {
    if (path && head) entries.push_back({*path, branch, *head});
    path.reset();
    head.reset();
    branch.reset();
  };
  for (std::string_view line : split_lines(porcelain)) {
    if (line.empty())
      flush();
    else if (line.starts_with("worktree "))
      path = std::string(line.substr(9));
    else if (line.starts_with("HEAD "))
      head = std::string(line.substr(5));
    else if (line.starts_with("branch "))
      branch = std::string(line.substr(7));
  }
  // The last entry may lack a closing blank line. After a blank line nothing is open and this call
  // adds nothing.
  flush();
  return entries;
}

WorktreeStatus parse_status(std::string_view porcelain) {
  WorktreeStatus status;
  for (std::string_view line : split_lines(porcelain)) {
    if (line.starts_with("# branch.head ")) {
      if (line != "# branch.head (detached)") status.branch = std::string(line.substr(14));
    } else if (line.starts_with("# branch.ab ")) {
      // The sign decides which count a piece sets, not its position: "+3 -2" gives ahead 3 and
      // behind 2.
      for (std::string_view piece : split_white_space(line.substr(12))) {
        if (piece.starts_with('+'))
          status.ahead = parse_u32(piece.substr(1)).value_or(0);
        else if (piece.starts_with('-'))
          status.behind = parse_u32(piece.substr(1)).value_or(0);
      }
    } else if (line.size() < 2) {
      continue;
    } else if (line.starts_with("? ")) {
      ++status.untracked;
    } else if ((line.starts_with("1 ") || line.starts_with("2 ")) && line.size() >= 4) {
      // Characters 2 and 3 are the index and worktree states, with "." for unchanged. The index is
      // looked at first, so "MM" counts as staged only and ".M" as unstaged.
      if (line[2] != '.')
        ++status.staged;
      else if (line[3] != '.')
        ++status.unstaged;
    }
  }
  return status;
}

std::string cut_diff(std::string text) {
  if (text.size() <= kDiffLimit) return text;
  // The marker is added on top, so a cut text can be longer than kDiffLimit by up to the marker's
  // length.
  std::string out(utf8_prefix(text, kDiffLimit));
  out += kDiffTruncated;
  return out;
}

OrderedJson to_json(const WorktreeEntry& entry) {
  OrderedJson out = OrderedJson::object();
  out["path"] = entry.path;
  if (entry.branch) out["branch"] = *entry.branch;
  out["head"] = entry.head;
  return out;
}

OrderedJson to_json(const WorktreeStatus& status) {
  OrderedJson out = OrderedJson::object();
  // A missing branch is written as null here, while a worktree entry leaves the key out.
  out["branch"] = status.branch ? OrderedJson(*status.branch) : OrderedJson(nullptr);
  out["staged"] = status.staged;
  out["unstaged"] = status.unstaged;
  out["untracked"] = status.untracked;
  out["ahead"] = status.ahead;
  out["behind"] = status.behind;
  return out;
}

Result<std::vector<WorktreeEntry>> git_worktree_list(const Host& host, std::string_view repo_path) {
  auto out = run_git(host, repo_path, {"worktree", "list", "--porcelain"});
  if (!out) return fail(out.error());
  return parse_worktree_list(*out);
}

Result<WorktreeStatus> git_worktree_status(const Host& host, std::string_view worktree_path,
                                           const std::optional<std::string>& base) {
  auto out = run_git(host, worktree_path, {"status", "--porcelain=v2", "--branch"});
  if (!out) return fail(out.error());
  WorktreeStatus status = parse_status(*out);
  // A base git would read as an option is a comparison that fails: the upstream counts stay.
  if (base && !base->empty() && refuse_option_like("base", *base)) {
    // If git cannot resolve the base, this run fails and the counts from parse_status stay.
    if (auto counts =
            run_git(host, worktree_path, {"rev-list", "--left-right", "--count", *base + "...HEAD"})) {
      auto pieces = split_white_space(*counts);
      if (pieces.size() == 2) {
        // The base is the left side of the three dots, so the first number counts commits that
        // HEAD lacks: "1 2" means 1 behind and 2 ahead.
        status.behind = parse_u32(pieces[0]).value_or(0);
        status.ahead = parse_u32(pieces[1]).value_or(0);
      }
    }
  }
  return status;
}

Result<std::string> git_worktree_diff(const Host& host, std::string_view worktree_path,
                                      std::string_view base) {
  if (auto refused = refuse_option_like("base", base); !refused) return fail(refused.error());
  auto tracked = run_git(host, worktree_path, {"diff", std::string(base)});
  if (!tracked) return fail(tracked.error());
  std::string text = std::move(*tracked);
  if (auto listing = run_git(host, worktree_path, {"ls-files", "--others", "--exclude-standard"})) {
    for (std::string_view line : split_lines(*listing)) {
      std::string name = trimmed(line);
      // Tested before each file, so no further git process starts once the text has reached the
      // limit. The last diff may overshoot, and cut_diff trims it.
      if (name.empty() || text.size() >= kDiffLimit) break;
      // With --no-index git exits with 1 when the files differ, which run_git would report as an
      // error. The command is therefore run directly and its output taken whatever the exit
      // status.
      auto out = run_command(host_command(
          host, "git", {"-C", std::string(worktree_path), "diff", "--no-index", "--", "/dev/null", name}));
      if (out) text += utf8_lossy(out->stdout_data);
    }
  }
  return cut_diff(std::move(text));
}

}  // namespace carvix::git
