/*
 * Runs real bash, zsh and fish sessions and checks the escape sequences they send, then checks the
 * written files, arguments and quoting without a shell where that is enough. The parameterized
 * tests type command lines and search the collected output from a moving offset, so text from an
 * earlier prompt can't satisfy a later check. Durations come from a clock the tests set inside the
 * shell, which keeps them exact and free of real waiting. The shells must exist at the paths given
 * to the suite.
 */
#include "terminal/shell_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "terminal/session_test_support.h"

namespace carvix {
namespace {

// Stays above kDurationStart and the suite's parameters: they are built from it during static
// initialization, which follows the order of definition within a file.
const std::string kEsc = "\x1b";

std::string host_name() {
  // The buffer is zeroed and the last byte is held back from gethostname, so the name ends in a
  // null even if it is cut.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  // The scripts also fall back to localhost when the shell has no host name.
  return *name ? name : "localhost";
}

// The sequences a shell prints before each prompt (the fish prompt itself follows them).
std::string prompt_report(int status, const std::string& title, const std::string& url_path) {
  // The order is fixed by the scripts: command end with status, prompt start, title, folder. As
  // one string it also proves that nothing is printed between them.
  return kEsc + "]133;D;" + std::to_string(status) + "\a" + kEsc + "]133;A\a" + kEsc + "]2;" + title + "\a" +
         kEsc + "]7;file://" + host_name() + url_path + "\a";
}

// fish may add its own line clearing before the line feed.
std::string duration_line(const std::string& text) { return kEsc + "[2m\u2022 " + text + kEsc + "[0m"; }
// Only the beginning of a duration line, so a test can assert that no duration of any length was
// printed.
const std::string kDurationStart = kEsc + "[2m\u2022";

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// One parameter of the suite. command_start differs because fish sends the B mark at the end of
// its prompt, while bash and zsh send it together with C once a command is entered.
struct Shell {
  const char* path;
  const char* name;
  // Text after an entered command, before it runs.
  std::string command_start;
};

// seen_ and clock_ carry over from one command to the next, so the helpers must be called in the
// order in which the shell sees the commands.
class ShellIntegrationTest : public SessionFixture, public ::testing::WithParamInterface<Shell> {
 protected:
  // Starts the shell with durations faked: zsh and bash read EPOCHREALTIME, which a command can
  // set once its special meaning is gone; fish's CMD_DURATION is replaced after each command.
  std::string start_with_fake_clock(std::optional<double> threshold) {
    const std::filesystem::path home = home_.path() / "home";
    // The handler runs after each command and before the next prompt, so the prompt reads the
    // faked value. Until a test sets FAKE_MS, the real duration is left alone.
    write_file(home / ".config/fish/config.fish",
               "function __test_duration --on-event fish_postexec\n"
               "    set -q FAKE_MS; and set -g CMD_DURATION $FAKE_MS\nend\n");
    CreatePtyRequest request;
    request.command_duration_threshold = threshold;
    request.cwd = home.string();
    std::string id = start(GetParam().path, request);
    // The set-up line is typed only after the first prompt, when the start-up files have finished
    // and the hooks exist.
    wait_prompt();
    // The start 1000 must equal the first value of clock_. This line's own start was read from the
    // real clock, so its elapsed time comes out far below zero and prints no duration.
    if (std::string(GetParam().name) == "zsh")
      type(id, "zmodload -ui zsh/datetime; typeset -gF EPOCHREALTIME=1000\r");
    if (std::string(GetParam().name) == "bash") type(id, "unset EPOCHREALTIME; EPOCHREALTIME=1000\r");
    // Nothing was typed into fish, so waiting for another prompt would run into the time limit.
    if (std::string(GetParam().name) != "fish") wait_prompt();
    return id;
  }
  // Runs a command that takes `seconds` by the faked clock; answers the output up to the next prompt.
  std::string run_for(const std::string& id, double seconds) {
    std::string command;
    if (std::string(GetParam().name) == "fish") {
      // Adding 0.5 before the cut rounds to the nearest millisecond, so 119.6 s gives 119600 even
      // if the product falls just short of it.
      command = "set -g FAKE_MS " + std::to_string(static_cast<long long>(seconds * 1000 + 0.5));
    } else {
      // The hook reads the start before the assignment runs and the end after it, so the
      // difference is exactly the step. From 1000, a run of 1.5 s assigns 1001.500000. The clock
      // adds up and is never set back, as a smaller value would give a negative duration.
      clock_ += seconds;
      command = "EPOCHREALTIME=" + std::to_string(clock_);
    }
    return run(id, command);
  }
  // Types a command line; answers the output between the previous prompt and the next one.
  std::string run(const std::string& id, const std::string& line) {
    // Saved before typing, because wait_prompt moves seen_. The answer includes the echoed command
    // and ends just after the next prompt mark.
    std::size_t from = seen_;
    type(id, line + "\r");
    std::size_t end = wait_prompt();
    return end == std::string::npos ? "" : channel_->bytes().substr(from, end - from);
  }
  // Waits for the next prompt start after the last one seen.
  std::size_t wait_prompt() {
    std::size_t at = channel_->wait_for(kEsc + "]133;A\a", seen_);
    EXPECT_NE(at, std::string::npos) << channel_->bytes();
    // On a timeout seen_ keeps its place, and the failed expectation has already recorded all
    // output.
    if (at != std::string::npos) seen_ = at;
    return at;
  }
  // Offset in the collected bytes just after the last prompt mark found; searches for the next one
  // start here.
  std::size_t seen_ = 0;
  // The faked time in seconds for bash and zsh; fish doesn't use it.
  double clock_ = 1000;
};

TEST_P(ShellIntegrationTest, PromptCommandStatusTitleAndFolder) {
  const Shell& shell = GetParam();
  // The percent sign and the blank both need encoding in the URL but must appear as they are in
  // the title.
  const std::filesystem::path folder = home_.path() / "home" / "a%b c";
  std::filesystem::create_directories(folder);
  CreatePtyRequest request;
  request.cwd = folder.string();
  std::string id = start(shell.path, request);

  const std::string url_path = (home_.path() / "home").string() + "/a%25b%20c";
  // fish takes its title from prompt_pwd, which writes the home folder as ~, while the other two
  // use the last part of the path.
  const std::string title = shell.name == std::string("fish") ? "~/a%b c" : "a%b c";
  // The first prompt also starts with a command end, of status 0.
  std::size_t at = channel_->wait_for(prompt_report(0, title, url_path));
  ASSERT_NE(at, std::string::npos) << channel_->bytes();
  if (shell.name == std::string("fish")) {
    EXPECT_NE(channel_->wait_for(kEsc + "]133;B\a", at), std::string::npos);
  }

  type(id, "false\r");
  // Searching from the previous match keeps the first prompt's output out, and taking the new
  // offset ties the next check to this command.
  at = channel_->wait_for(shell.command_start + kEsc + "]2;false\a", at);
  ASSERT_NE(at, std::string::npos) << channel_->bytes();
  EXPECT_NE(channel_->wait_for(prompt_report(1, title, url_path), at), std::string::npos)
      << channel_->bytes();

  type(id, "cd /\r");
  // Cutting everything up to the last slash of "/" leaves nothing, hence the empty title for bash
  // and zsh.
  EXPECT_NE(channel_->wait_for(prompt_report(0, shell.name == std::string("fish") ? "/" : "", "/"), at),
            std::string::npos)
      << channel_->bytes();

  type(id, "exit 3\r");
  // exits() is empty until the exit message has arrived, so this must hold before its first
  // element is read.
  ASSERT_TRUE(channel_->wait_for_exit());
  EXPECT_EQ(channel_->exits()[0]["code"], 3);
}

TEST_P(ShellIntegrationTest, DurationLineAfterSlowCommandsOnly) {
  std::string id = start_with_fake_clock(std::nullopt);  // threshold 2
  struct Case {
    double seconds;
    const char* line;  // nullptr: no duration line
  };
  const bool fish = GetParam().name == std::string("fish");
  // 1.5 lies below the threshold of 2, and 2.0 shows that the limit itself counts. 3725 s is 1 h 2
  // min 5 s, with the seconds dropped. For 119.6 s, bash and zsh round to 120 and print 2m 0s,
  // while fish cuts 59.6 leftover seconds to 59.
  const Case cases[] = {
      {1.5, nullptr},  {2.0, "2.00s"},
      {3.5, "3.50s"},  {125, "2m 5s"},
      {3725, "1h 2m"}, {119.6, fish ? "1m 59s" : "2m 0s"},  // zsh and bash round before splitting
  };
  for (const Case& c : cases) {
    std::string output = run_for(id, c.seconds);
    if (c.line) {
      EXPECT_NE(output.find(duration_line(c.line)), std::string::npos) << c.seconds << ": " << output;
    } else {
      EXPECT_EQ(output.find(kDurationStart), std::string::npos) << c.seconds << ": " << output;
    }
  }
  // An empty command line measures nothing, even right after a slow command.
  run_for(id, 5);
  // In fish CMD_DURATION still holds 5000 here; only the cleared __carvix_measured flag stops the
  // line from appearing again.
  EXPECT_EQ(run(id, "").find(kDurationStart), std::string::npos);
}

TEST_P(ShellIntegrationTest, ThresholdZeroPrintsNoDuration) {
  std::string id = start_with_fake_clock(0.0);
  std::string output = run_for(id, 30);
  EXPECT_EQ(output.find(kDurationStart), std::string::npos) << output;
  // Shows that the prompt report still arrives, so the missing duration isn't just a missing
  // integration.
  EXPECT_NE(output.find(kEsc + "]133;D;0\a"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationTest,
                         ::testing::Values(Shell{"/bin/bash", "bash", kEsc + "]133;B\a" + kEsc + "]133;C\a"},
                                           Shell{"/usr/bin/zsh", "zsh",
                                                 kEsc + "]133;B\a" + kEsc + "]133;C\a"},
                                           Shell{"/usr/bin/fish", "fish", kEsc + "]133;C\a"}),
                         [](const auto& shell) { return std::string(shell.param.name); });

using ShellFilesTest = SessionFixture;

TEST_F(ShellFilesTest, FoldersAndArguments) {
  const std::filesystem::path parent = home_.path() / "tmp";
  struct Case {
    const char* stem;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"zsh", {".zlogin", ".zlogout", ".zprofile", ".zshenv", ".zshrc"}},
      {"bash", {"bashrc"}},
      {"fish", {"init.fish"}},
  };
  for (const Case& c : cases) {
    auto written = write_shell_integration(c.stem, "id-1", parent);
    ASSERT_TRUE(written.has_value()) << written.error();
    ASSERT_TRUE(written->has_value());
    const ShellIntegration& integration = **written;
    EXPECT_EQ(integration.folder, parent / (std::string("carvix-") + c.stem + "-id-1"));
    struct stat st {};
    ASSERT_EQ(::lstat(integration.folder.c_str(), &st), 0);
    // The mask includes the set-id and sticky bits, so the mode must be 0700 and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(integration.folder)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted to match the lists above,
    // which are written in sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.files) << c.stem;
    // A folder is never reused.
    auto again = write_shell_integration(c.stem, "id-1", parent);
    ASSERT_FALSE(again.has_value());
    // rfind with position 0 tests for a prefix only, as the rest of the message comes from the
    // failed folder creation.
    EXPECT_EQ(again.error().rfind(std::string("Failed to create ") + c.stem + " integration dir: ", 0), 0u)
        << again.error();
  }
  auto zsh = write_shell_integration("zsh", "id-2", parent);
  EXPECT_EQ((*zsh)->args, (std::vector<std::string>{"-l"}));
  EXPECT_EQ((*zsh)->env,
            (std::vector<std::pair<std::string, std::string>>{{"ZDOTDIR", (*zsh)->folder.string()}}));
  auto bash = write_shell_integration("bash", "id-2", parent);
  EXPECT_EQ((*bash)->args, (std::vector<std::string>{"--rcfile", ((*bash)->folder / "bashrc").string()}));
  auto fish = write_shell_integration("fish", "id-2", parent);
  EXPECT_EQ((*fish)->args,
            (std::vector<std::string>{
                "-l", "--init-command=source '" + ((*fish)->folder / "init.fish").string() + "'"}));

  // "Bash" checks that case matters. Each of these must succeed with an empty optional, not fail.
  for (const char* other : {"sh", "Bash", "pwsh", ""}) {
    auto none = write_shell_integration(other, "id-3", parent);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << other;
  }
}

TEST_F(ShellFilesTest, QuotingOfFolders) {
  // Only the first line is compared; the source lines for the user's .zshenv follow it.
  EXPECT_EQ(zshenv_text("/home/o'neil").substr(0, zshenv_text("/home/o'neil").find('\n')),
            "export CARVIX_ORIG_ZDOTDIR='/home/o'\"'\"'neil'");
  EXPECT_EQ(fish_quote("/tmp/a b/it's\\x"), "'/tmp/a b/it\\'s\\\\x'");

  // The variables are added one at a time, from neither to both, so each fallback is seen before a
  // stronger one hides it.
  env_.set("ZDOTDIR", nullptr);
  env_.set("HOME", nullptr);
  EXPECT_EQ(user_zsh_dot_folder(), "~");
  env_.set("HOME", "/home/h");
  EXPECT_EQ(user_zsh_dot_folder(), "/home/h");
  env_.set("ZDOTDIR", "/home/z");
  EXPECT_EQ(user_zsh_dot_folder(), "/home/z");
}

TEST_F(ShellFilesTest, UserZdotdirWithAQuoteIsReadBack) {
  const std::filesystem::path dots = home_.path() / "it's dots";
  // The shell expands the variable when it prints, so the path found in the output has passed
  // through the quoting in .zshenv and back.
  write_file(dots / ".zshrc", "print -r -- \"user rc from $CARVIX_ORIG_ZDOTDIR\"\n");
  env_.set("ZDOTDIR", dots.c_str());
  start("/usr/bin/zsh");
  EXPECT_NE(channel_->wait_for("user rc from " + dots.string()), std::string::npos) << channel_->bytes();
}

TEST_F(ShellFilesTest, FishPathWithQuotesAndBlanksIsSourced) {
  const std::filesystem::path odd = home_.path() / "odd 'tmp'";
  std::filesystem::create_directories(odd);
  services_.temp_parent = odd;
  start("/usr/bin/fish");
  // The A mark is printed by the integration's prompt, so seeing it proves that fish read
  // init.fish from the oddly named folder.
  EXPECT_NE(channel_->wait_for(kEsc + "]133;A\a"), std::string::npos) << channel_->bytes();
}

}  // namespace
}  // namespace carvix
