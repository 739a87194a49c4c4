/*
 * Builds start-up scripts for zsh, bash and fish, writes them into a new folder and hands back the
 * arguments and variables that make the shell read them. The text functions return the scripts,
 * and write_shell_integration picks and stores those for the given stem. In the running shell, a
 * start hook notes that a command began; the prompt hook saves the exit status first, prints a
 * duration if the command was slow enough, then reports status, title and folder. Both hooks share
 * shell variables that the prompt hook resets, so a prompt without a command before it shows no
 * duration.
 */
#include "terminal/shell_integration.h"

#include <cstdlib>
#include <system_error>

#include "carvix/base/files.h"
#include "carvix/base/host.h"
#include "carvix/base/text.h"

namespace carvix {
namespace {

// zsh: the folder report's path is percent-encoded so that any byte survives the page's decoding.
constexpr std::string_view kZshrcBody = R"SH(
autoload -Uz add-zsh-hook
zmodload zsh/datetime 2>/dev/null
typeset -gF __carvix_start=0

# Sets REPLY to the path with every byte outside [A-Za-z0-9/._~-] written as %XX.
__carvix_url_path() {
  emulate -L zsh
  local LC_ALL=C
  local __rest=$1 __c __hex
  REPLY=
  if [[ $__rest != *[^A-Za-z0-9/._~-]* ]]; then
    REPLY=$__rest
    return
  fi
  while [[ -n $__rest ]]; do
    __c=${__rest[1]}
    __rest=${__rest[2,-1]}
    case $__c in
      ([A-Za-z0-9/._~-]) REPLY+=$__c ;;
      (*) printf -v __hex '%%%02X' "'$__c"; REPLY+=$__hex ;;
    esac
  done
}

# Whole seconds are rounded before they are split, so 119.6 s reads 2m 0s.
__carvix_format_duration() {
  emulate -L zsh
  local LC_ALL=C
  local -F __d=$1
  local -i __r
  if (( __d < 59.995 )); then
    printf '%.2fs' $__d
    return
  fi
  __r=$(( __d + 0.5 ))
  if (( __r < 3600 )); then
    printf '%dm %ds' $(( __r / 60 )) $(( __r % 60 ))
  else
    printf '%dh %dm' $(( __r / 3600 )) $(( __r % 3600 / 60 ))
  fi
}

__carvix_precmd() {
  local __status=$?
  if (( __carvix_start > 0 )); then
    local -F __duration=$(( EPOCHREALTIME - __carvix_start ))
    local __threshold=${CARVIX_DURATION_THRESHOLD:-2}
    [[ $__threshold == <->(|.<->) ]] || __threshold=0
    if (( __threshold > 0 && __duration >= __threshold )); then
      printf '\e[2m%s %s\e[0m\n' '•' "$(__carvix_format_duration $__duration)"
    fi
    __carvix_start=0
  fi
  __carvix_url_path "$PWD"
  printf '\e]133;D;%s\a\e]133;A\a\e]2;%s\a\e]7;file://%s%s\a' \
    "$__status" "${PWD##*/}" "${HOST:-localhost}" "$REPLY"
}

__carvix_preexec() {
  __carvix_start=$EPOCHREALTIME
  printf '\e]133;B\a\e]133;C\a'
  local __word=${1%%[[:blank:]]*}
  if [[ -n $__word ]]; then
    printf '\e]2;%s\a' "${__word##*/}"
  fi
}

add-zsh-hook precmd __carvix_precmd
add-zsh-hook preexec __carvix_preexec
)SH";

// bash: the measurement is armed when PS0 is shown (a command was entered) and starts at the
// first simple command after it, so later PROMPT_COMMAND entries never start one; the title is
// taken from that command, as BASH_COMMAND still names the previous one while PS0 is expanded.
constexpr std::string_view kBashrc = R"SH(# carvix shell integration for bash.
if [ -r /etc/profile ]; then . /etc/profile; fi
if [ -r "$HOME/.bash_profile" ]; then . "$HOME/.bash_profile"
elif [ -r "$HOME/.bash_login" ]; then . "$HOME/.bash_login"
elif [ -r "$HOME/.profile" ]; then . "$HOME/.profile"
elif [ -r "$HOME/.bashrc" ]; then . "$HOME/.bashrc"
fi

__carvix_start=
__carvix_active=1

__carvix_debug() {
  if [ "$__carvix_active" = 0 ]; then
    __carvix_start=${EPOCHREALTIME/,/.}
    __carvix_active=1
    local __word=${BASH_COMMAND%%[[:blank:]]*}
    if [ -n "$__word" ]; then printf '\e]2;%s\a' "${__word##*/}"; fi
  fi
}

__carvix_format_duration() {
  LC_ALL=C awk -v s="$1" -v e="$2" -v t="${CARVIX_DURATION_THRESHOLD:-2}" 'BEGIN {
    t += 0; d = e - s
    if (t <= 0 || d < t) exit
    if (sprintf("%.2f", d) + 0 < 60) { printf "%.2fs", d; exit }
    r = int(d + 0.5)
    if (r < 3600) printf "%dm %ds", int(r / 60), r % 60
    else printf "%dh %dm", int(r / 3600), int((r % 3600) / 60)
  }'
}

# Sets __carvix_url to the path with every byte outside [A-Za-z0-9/._~-] written as %XX.
__carvix_url_path() {
  local LC_ALL=C
  local __rest=$1 __c __hex __i
  __carvix_url=
  if [[ $__rest != *[!A-Za-z0-9/._~-]* ]]; then
    __carvix_url=$__rest
    return
  fi
  for (( __i = 0; __i < ${#__rest}; __i++ )); do
    __c=${__rest:__i:1}
    case $__c in
      [A-Za-z0-9/._~-]) __carvix_url+=$__c ;;
      *) printf -v __hex '%%%02X' "'$__c"; __carvix_url+=$__hex ;;
    esac
  done
}

__carvix_precmd() {
  local __status=$? __text=
  __carvix_active=1
  if [ -n "$__carvix_start" ]; then
    local __now=${EPOCHREALTIME:-0}
    __text=$(__carvix_format_duration "$__carvix_start" "${__now/,/.}" 2>/dev/null)
  fi
  __carvix_start=
  if [ -n "$__text" ]; then printf '\e[2m%s %s\e[0m\n' '•' "$__text"; fi
  __carvix_url_path "$PWD"
  printf '\e]133;D;%s\a\e]133;A\a\e]2;%s\a\e]7;file://%s%s\a' \
    "$__status" "${PWD##*/}" "${HOSTNAME:-localhost}" "$__carvix_url"
}

if [ -n "$PROMPT_COMMAND" ]; then
  PROMPT_COMMAND="__carvix_precmd;$PROMPT_COMMAND"
else
  PROMPT_COMMAND=__carvix_precmd
fi

if (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )); then
  PS0='\e]133;B\a\e]133;C\a${__carvix_nil[__carvix_active=0]}'"$PS0"
fi
if (( BASH_VERSINFO[0] >= 5 )); then
  trap '__carvix_debug' DEBUG
fi
)SH";

// fish: CMD_DURATION stays set across empty command lines, so a duration is shown only for a
// prompt that follows a command the hook saw start.
constexpr std::string_view kInitFish = R"SH(# carvix shell integration for fish.
if functions -q fish_prompt
    functions -c fish_prompt __carvix_orig_fish_prompt
end

function __carvix_status_restore
    return $argv[1]
end

function __carvix_format_duration
    set -l __ms $argv[1]
    if test $__ms -ge 3600000
        printf '%dh %dm' (math -s0 $__ms / 3600000) (math -s0 "($__ms % 3600000) / 60000")
    else if test $__ms -ge 60000
        printf '%dm %ds' (math -s0 $__ms / 60000) (math -s0 "($__ms % 60000) / 1000")
    else
        printf '%.2fs' (math $__ms / 1000)
    end
end

function fish_prompt
    set -l __carvix_status $status
    set -l __threshold 2
    set -q CARVIX_DURATION_THRESHOLD; and set __threshold $CARVIX_DURATION_THRESHOLD
    set -l __threshold_ms (math -s0 "$__threshold * 1000" 2>/dev/null; or echo 0)
    if set -q __carvix_measured; and set -q CMD_DURATION
        and test "$__threshold_ms" -gt 0 2>/dev/null
        and test "$CMD_DURATION" -ge "$__threshold_ms" 2>/dev/null
        printf '\e[2m%s %s\e[0m\n' '•' (__carvix_format_duration $CMD_DURATION)
    end
    set -e __carvix_measured
    set -l __pwd (prompt_pwd)
    set -l __host $hostname
    test -n "$__host"; or set __host localhost
    printf '\e]133;D;%s\a\e]133;A\a\e]2;%s\a\e]7;file://%s%s\a' \
        $__carvix_status "$__pwd" "$__host" (string escape --style=url -- $PWD)
    if functions -q __carvix_orig_fish_prompt
        __carvix_status_restore $__carvix_status
        __carvix_orig_fish_prompt
    else
        printf '%s > ' "$__pwd"
    end
    printf '\e]133;B\a'
end

function __carvix_preexec --on-event fish_preexec
    set -g __carvix_measured 1
    printf '\e]133;C\a'
    set -l __word (string replace -r '(?s)[ \t].*' '' -- $argv[1])
    if test -n "$__word"
        printf '\e]2;%s\a' (string replace -r '.*/' '' -- $__word)
    end
end
)SH";

// The zsh lines name the user's file through CARVIX_ORIG_ZDOTDIR, which the shell expands when it
// runs them, so .zshenv must have exported that variable first. The double quotes keep a folder
// with blanks in one piece, and the -f test makes a file the user doesn't have a silent no-op.
// file_name goes in unescaped, so pass plain names such as ".zprofile".
std::string source_if_file(std::string_view file_name) {
  std::string target = "\"$CARVIX_ORIG_ZDOTDIR/" + std::string(file_name) + "\"";
  return "if [[ -f " + target + " ]]; then\n  source " + target + "\nfi\n";
}

// A variable that is set but empty comes back as an empty string, not as nullopt, so it still wins
// over the fallbacks in user_zsh_dot_folder. The value is copied because a later setenv may
// invalidate the pointer getenv returned.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

// ZDOTDIR is tried first because zsh itself prefers it to HOME. This has to read the environment
// of the app, before the session's own ZDOTDIR replaces the user's value in the shell.
std::string user_zsh_dot_folder() {
  if (auto zdotdir = env_text("ZDOTDIR")) return *zdotdir;
  if (auto home = env_text("HOME")) return *home;
  return "~";
}

// The export stands before the source line because that line, and those in the other zsh files,
// expand the variable. Inside single quotes only the quote itself needs care: each ' closes the
// string, adds a double-quoted ' and opens it again, so /home/o'neil becomes '/home/o'"'"'neil'.
std::string zshenv_text(std::string_view user_dot_folder) {
  return "export CARVIX_ORIG_ZDOTDIR='" + replace_char(user_dot_folder, '\'', "'\"'\"'") + "'\n" +
         source_if_file(".zshenv");
}

std::string zsh_forward_text(std::string_view file_name) { return source_if_file(file_name); }

// The user's .zshrc runs first, and add-zsh-hook then appends to the hook lists it left, so the
// user's own hooks stay in place.
std::string zshrc_text() { return source_if_file(".zshrc") + std::string(kZshrcBody); }

// This script loads the user's profile files itself, since bash started with --rcfile reads that
// file in place of ~/.bashrc and, not being a login shell, skips the profiles. They come first so
// that PROMPT_COMMAND and PS0 are extended with the user's values instead of being overwritten by
// them.
std::string bashrc_text() { return std::string(kBashrc); }

// Unlike the other scripts, this one sources no user files: fish reads its normal configuration
// before it runs an init command. A fish_prompt defined there therefore already exists when the
// script copies it.
std::string init_fish_text() { return std::string(kInitFish); }

// Inside fish's single quotes a backslash is special only before another backslash or a quote, so
// just these two are escaped and all other bytes pass unchanged. For example, it's\x becomes
// 'it\'s\\x'.
std::string fish_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Runs in three steps: create the folder, write the files for the shell, then fill in args and env
// to match. An engaged result means that every file was written.
Result<std::optional<ShellIntegration>> write_shell_integration(std::string_view stem,
                                                                std::string_view session_id,
                                                                const std::filesystem::path& parent) {
  // The match is exact and case-sensitive, and it comes before any disk access, so an unsupported
  // shell leaves no folder behind. That result is a success holding nothing, which callers must
  // tell apart from an error.
  if (stem != "zsh" && stem != "bash" && stem != "fish") return std::optional<ShellIntegration>();
  const std::string shell(stem);
  // A folder that already exists is an error, so session_id must be new for this shell under
  // parent.
  auto folder = create_private_dir(parent, "carvix-" + shell + "-" + std::string(session_id));
  if (!folder) return fail("Failed to create " + shell + " integration dir: " + folder.error());

  ShellIntegration integration;
  integration.folder = *folder;
  // Takes the half-filled folder away before reporting the error, because the caller gets no path
  // to remove it by.
  auto give_up = [&](const std::string& error) -> Result<std::optional<ShellIntegration>> {
    // The error_code overload keeps a failed removal from throwing, so the caller still sees the
    // write error that came first.
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return fail(error);
  };
  // Answers the full error text, or nullopt on success, so an engaged value means failure. Mode
  // 0600 keeps the file to its owner.
  auto write = [&](const char* name, const std::string& text,
                   const char* what) -> std::optional<std::string> {
    if (Status written = write_new_file(*folder / name, text, 0600); !written) {
      return std::string(what) + ": " + written.error();
    }
    return std::nullopt;
  };

  if (shell == "zsh") {
    struct File {
      const char* name;
      std::string text;
      const char* what;
    };
    // .zshenv is the one that differs in kind: it carries the user's dot-folder, on which the
    // other four depend at run time.
    const File files[] = {
        {".zshenv", zshenv_text(user_zsh_dot_folder()), "Failed to write zshenv"},
        {".zprofile", zsh_forward_text(".zprofile"), "Failed to write zprofile"},
        {".zlogin", zsh_forward_text(".zlogin"), "Failed to write zlogin"},
        {".zlogout", zsh_forward_text(".zlogout"), "Failed to write zlogout"},
        {".zshrc", zshrc_text(), "Failed to write zshrc"},
    };
    for (const File& file : files) {
      if (auto error = write(file.name, file.text, file.what)) return give_up(*error);
    }
    // A login shell is needed for zsh to read .zprofile, .zlogin and .zlogout at all.
    integration.args = {"-l"};
    integration.env = {{"ZDOTDIR", folder->string()}};
  } else if (shell == "bash") {
    if (auto error = write("bashrc", bashrc_text(), "Failed to write bash integration"))
      return give_up(*error);
    // There is no -l here, because a login bash ignores --rcfile and would never load the hooks.
    integration.args = {"--rcfile", (*folder / "bashrc").string()};
  } else {
    if (auto error = write("init.fish", init_fish_text(), "Failed to write fish integration")) {
      return give_up(*error);
    }
    // fish parses the text after the equals sign as a command, so the path is quoted for fish even
    // though the whole argument reaches it as one word.
    integration.args = {"-l", "--init-command=source " + fish_quote((*folder / "init.fish").string())};
  }
  return std::optional<ShellIntegration>(std::move(integration));
}

}  // namespace carvix
