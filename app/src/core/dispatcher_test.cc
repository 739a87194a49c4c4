/*
 * Checks the command table, then the dispatcher, then several real commands through it. The
 * fixture swaps the worker pool for a plain queue, so a test decides when a task runs and no
 * thread is involved. Most tests go through call(), which dispatches, drains the queue and insists
 * on a single answer; tests that look at the moment between queueing and running use
 * invoke_dispatch() directly. Real commands come from subsystem_commands(), while the others are
 * small lambdas registered under names from the table.
 */
#include "core/dispatcher.h"

#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/command_sources.h"
#include "core/fake_app_test_support.h"
#include "core/secure_input.h"
#include "core/temp_dir_test_support.h"

namespace carvix {
namespace {

TEST(CommandTable, HoldsTheNamesPerLengthAndThreadClass) {
  // Name length to number of commands; the counts add up to 114. A renamed command shifts two of
  // them, or none if the length stays the same.
  const std::map<std::size_t, int> expected_per_length = {
      {8, 1},   {9, 3},  {10, 5}, {11, 12}, {12, 7}, {13, 4}, {14, 6}, {15, 6}, {16, 5}, {17, 9}, {18, 12},
      {19, 10}, {20, 8}, {21, 8}, {22, 8},  {23, 1}, {24, 2}, {25, 1}, {26, 4}, {27, 1}, {31, 1}};
  std::map<std::size_t, int> per_length;
  int ui = 0;
  std::map<unsigned, int> task_grants;
  for (const CommandInfo& info : command_table()) {
    ++per_length[info.name.size()];
    // Compares addresses, not names: the dispatcher computes its slot from the returned pointer,
    // so lookup must return the table's own entry. A duplicated name would fail here too, as one
    // lookup cannot match both entries.
    EXPECT_EQ(find_command(info.name), &info) << info.name;
    if (info.thread == CommandThread::ui) {
      ++ui;
    } else {
      ++task_grants[info.states];
    }
  }
  EXPECT_EQ(command_table().size(), 114u);
  EXPECT_EQ(per_length, expected_per_length);
  EXPECT_EQ(ui, 15);
  // 67 + 15 + 10 + 7 makes 99 task commands, which with the 15 UI commands gives 114. Each task
  // command is granted one state or none.
  EXPECT_EQ(task_grants, (std::map<unsigned, int>{
                             {kNoState, 67}, {kAppState, 15}, {kEditorState, 10}, {kMcpManagerState, 7}}));
}

TEST(CommandTable, GivesTheUiCommandsTheirStates) {
  // Lists all 15 UI commands, the number counted in the test above, so a new UI command needs an
  // entry here as well. The heartbeat has two bits because its handler uses both the watchdog and
  // the log.
  const std::map<std::string_view, unsigned> ui = {
      {"restart_app", kNoState},
      {"dev_preview_capabilities", kNoState},
      {"is_secure_keyboard_entry_active", kNoState},
      {"set_secure_keyboard_entry", kNoState},
      {"apply_window_vibrancy", kNoState},
      {"open_settings_window", kNoState},
      {"close_settings_window", kNoState},
      {"application_log_write", kAppLogState},
      {"application_log_path", kAppLogState},
      {"application_log_tail", kAppLogState},
      {"application_heartbeat", kAppLogState | kWatchdogState},
      {"get_data_key", kNoState},
      {"get_api_key_secret", kNoState},
      {"set_api_key_secret", kNoState},
      {"mcp_answer", kMcpBridgeState},
  };
  for (const auto& [name, states] : ui) {
    const CommandInfo* info = find_command(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->thread, CommandThread::ui) << name;
    EXPECT_EQ(info->states, states) << name;
  }
}

TEST(CommandTable, MatchesWholeNamesOnly) {
  EXPECT_NE(find_command("open_url"), nullptr);
  EXPECT_NE(find_command("is_secure_keyboard_entry_active"), nullptr);
  // Near misses of several kinds. "Open_url" has the right length but the wrong case; "open_url "
  // with its space has 9 characters and is compared with other names; "open_ur" and the empty name
  // are shorter than the shortest command, which has 8; the name ending in "active_" has 32, one
  // more than the longest.
  for (std::string_view miss : {"Open_url", "OPEN_URL", "open_url ", " open_url", "open_ur", "create_pt",
                                "is_secure_keyboard_entry_activ", "is_secure_keyboard_entry_active_", "",
                                "restart", "git_worktree_addx"}) {
    EXPECT_EQ(find_command(miss), nullptr) << "'" << miss << "'";
  }
}

// Held by shared_ptr, so that the respond function stays valid however long a queued call keeps
// it.
struct Answers {
  std::mutex mutex;
  std::vector<CommandResult> results;
};

// The runner given to the dispatcher captures this fixture and fills tasks, so a dispatcher made
// here must not be used after the fixture is gone.
class DispatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<FakeApp>();
    // The log starts without a path; the log test sets one later.
    states = make_managed_states(AppLog{});
  }

  std::shared_ptr<Dispatcher> make(std::vector<CommandSpec> specs) {
    auto created = Dispatcher::create(std::move(specs), states, app, {}, [this](std::function<void()> task) {
      tasks.push_back(std::move(task));
    });
    EXPECT_TRUE(created.has_value()) << created.error();
    return *created;
  }

  // Dispatches one call; runs queued tasks; answers the single result (or none when unknown).
  std::optional<CommandResult> call(const Dispatcher& dispatcher, std::string name,
                                    Json args = Json::object()) {
    // The outer optional tells whether the name was known, the inner result is the command's
    // answer. That is why callers write call(...)->error(): the arrow opens the optional and
    // error() belongs to the result.
    auto answers = std::make_shared<Answers>();
    Call c{std::move(name), std::move(args), "main", [answers](CommandResult r) {
             std::lock_guard lock(answers->mutex);
             answers->results.push_back(std::move(r));
           }};
    if (!dispatcher.invoke_dispatch(c)) {
      EXPECT_TRUE(answers->results.empty());
      return std::nullopt;
    }
    // Runs everything queued, not just the task of this call, so a test that queued tasks by hand
    // must clear them before using call().
    for (auto& task : tasks) task();
    tasks.clear();
    // Catches both a lost answer and a double one.
    EXPECT_EQ(answers->results.size(), 1u);
    return answers->results.front();
  }

  std::shared_ptr<FakeApp> app;
  ManagedStates states;
  std::vector<std::function<void()>> tasks;
};

TEST_F(DispatcherTest, RejectsUnknownNamesAndLeavesTheCall) {
  auto dispatcher = make({});
  // An unknown name must not be answered by the dispatcher; the caller keeps the call and can use
  // its name for the rejection text.
  Call c{"Open_url", Json::object(), "main", [](CommandResult) { FAIL() << "answered"; }};
  EXPECT_FALSE(dispatcher->invoke_dispatch(c));
  EXPECT_EQ(c.name, "Open_url");
  EXPECT_EQ(command_not_found(c.name), "Command Open_url not found");
}

TEST_F(DispatcherTest, AnswersCommandsWithoutHandlerAsNotBuilt) {
  auto dispatcher = make({});
  // One command of each thread class, since the missing handler is noticed in run(), which both
  // paths reach.
  EXPECT_EQ(call(*dispatcher, "open_url")->error(), "open_url is not built yet");          // task
  EXPECT_EQ(call(*dispatcher, "get_data_key")->error(), "get_data_key is not built yet");  // ui
}

TEST_F(DispatcherTest, RunsUiCommandsAtOnceAndTasksOnTheRunner) {
  std::vector<std::string> ran;
  auto dispatcher = make({
      {"get_data_key", CommandThread::ui,
       [&](const CommandArgs&, CommandContext&) -> CommandResult {
         ran.push_back("ui");
         return OrderedJson("key");
       }},
      {"open_url", CommandThread::task,
       [&](const CommandArgs& args, CommandContext&) -> CommandResult {
         ran.push_back("task");
         return OrderedJson(args.raw());
       }},
  });
  Call ui{"get_data_key", Json::object(), "main", [](CommandResult) {}};
  ASSERT_TRUE(dispatcher->invoke_dispatch(ui));
  // The UI handler has already run when invoke_dispatch() returns, without touching the queue.
  EXPECT_EQ(ran, std::vector<std::string>{"ui"});
  Call task{"open_url", Json{{"url", "x"}}, "main", [](CommandResult) {}};
  ASSERT_TRUE(dispatcher->invoke_dispatch(task));
  // Still 1: the task command has been accepted and queued, but its handler has not run.
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(tasks.size(), 1u);
  tasks.front()();
  EXPECT_EQ(ran.back(), "task");
  // The finished task is removed by hand, or the next call() would run it a second time.
  tasks.clear();
  // The handler returns its raw arguments, which shows that they reach it unchanged.
  EXPECT_EQ(call(*dispatcher, "open_url", Json{{"url", "y"}})->value().dump(), R"({"url":"y"})");
}

TEST_F(DispatcherTest, CreateRefusesSpecsThatDisagreeWithTheTable) {
  auto handler = [](const CommandArgs&, CommandContext&) -> CommandResult { return OrderedJson(nullptr); };
  struct Case {
    std::vector<CommandSpec> specs;
    std::string error;
  };
  std::vector<Case> cases;
  // One spec list for each refusal: a name not in the table, a known name with the other thread
  // class, and a name given twice. In the last list the first spec is accepted and the second
  // finds its slot filled.
  cases.push_back(
      {{{"open_urls", CommandThread::task, handler}}, "command entry for unknown command open_urls"});
  cases.push_back(
      {{{"open_url", CommandThread::ui, handler}}, "command open_url has the wrong thread class"});
  cases.push_back({{{"open_url", CommandThread::task, handler}, {"open_url", CommandThread::task, handler}},
                   "command open_url is registered twice"});
  for (Case& c : cases) {
    // No runner is passed, as creation fails before a task could be started.
    auto created = Dispatcher::create(std::move(c.specs), states, app, {});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
  }
}

TEST_F(DispatcherTest, GivesOnlyTheGrantedStates) {
  bool threw = false;
  auto dispatcher = make(
      {{"open_url", CommandThread::task,
        [&](const CommandArgs&, CommandContext& context) -> CommandResult {
          // The table grants open_url no state, so asking for one throws std::logic_error. It is
          // caught inside the handler, which can then still give the answer call() expects.
          try {
            context.app_state();
          } catch (const std::logic_error&) {
            threw = true;
          }
          return OrderedJson(nullptr);
        }},
       {"write_pty", CommandThread::task, [&](const CommandArgs&, CommandContext& context) -> CommandResult {
          // The address comparison shows that the command works on the shared state itself and not
          // on a copy.
          EXPECT_EQ(&context.app_state(), states.app_state.get());
          return OrderedJson(nullptr);
        }}});
  call(*dispatcher, "open_url");
  call(*dispatcher, "write_pty");
  EXPECT_TRUE(threw);
}

TEST_F(DispatcherTest, AcceptsEverySubsystemCommandList) {
  // The real lists must pass the checks of create() together, which also rules out two subsystems
  // registering the same name.
  auto created = Dispatcher::create(subsystem_commands(), states, app, {});
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_TRUE((*created)->has_handler("dev_preview_capabilities"));
}

TEST_F(DispatcherTest, AnswersDevPreviewCapabilitiesInOrder) {
  auto dispatcher = make(subsystem_commands());
  auto answer = call(*dispatcher, "dev_preview_capabilities");
  ASSERT_TRUE(answer->has_value());
  // Comparing the dumped text checks the key order as well as the values.
  EXPECT_EQ(
      answer->value().dump(),
      R"({"nativeWindowCapture":false,"platform":"linux","detail":"Native window capture is not implemented on this platform yet."})");
}

TEST_F(DispatcherTest, SecureKeyboardEntry) {
  auto dispatcher = make(subsystem_commands());
  // The requested flag lives outside the fixture, so the test sets a known start instead of
  // relying on the order of tests.
  set_secure_input_requested(false);
  EXPECT_EQ(
      call(*dispatcher, "set_secure_keyboard_entry")->error(),
      "invalid args `enabled` for command `set_secure_keyboard_entry`: command set_secure_keyboard_entry "
      "missing required key enabled");
  EXPECT_EQ(call(*dispatcher, "set_secure_keyboard_entry", Json{{"enabled", "yes"}})->error(),
            "invalid args `enabled` for command `set_secure_keyboard_entry`: invalid type: string \"yes\", "
            "expected a boolean");
  {
    // Neither rejected call may have changed the request. The lock has a block of its own, so the
    // mutex is free again before the next command runs.
    std::lock_guard lock(secure_input_mutex());
    EXPECT_FALSE(secure_input_state().requested);
  }
  EXPECT_EQ(call(*dispatcher, "set_secure_keyboard_entry", Json{{"enabled", true}})->value(),
            OrderedJson(nullptr));
  {
    std::lock_guard lock(secure_input_mutex());
    EXPECT_TRUE(secure_input_state().requested);
    EXPECT_TRUE(secure_input_state().active);
  }
  // The query answers false although the state was active a moment ago, because its handler
  // returns a constant.
  EXPECT_EQ(call(*dispatcher, "is_secure_keyboard_entry_active")->value(), OrderedJson(false));

  // Makes the fake application refuse main-thread work; the command must pass that failure on with
  // its own prefix.
  app->main_thread_error = "event loop closed";
  EXPECT_EQ(call(*dispatcher, "set_secure_keyboard_entry", Json{{"enabled", false}})->error(),
            "run_on_main_thread failed: event loop closed");
  // The active flag was set above and outlives this test, so it is cleared for those that follow.
  secure_input_clear_active();
}

TEST_F(DispatcherTest, LogAndHeartbeatCommands) {
  auto dispatcher = make(subsystem_commands());
  // With no log path the path command answers null, while the tail answers an empty string.
  EXPECT_EQ(call(*dispatcher, "application_log_path")->value(), OrderedJson(nullptr));
  EXPECT_EQ(call(*dispatcher, "application_log_tail")->value(), OrderedJson(""));

  TempDir dir;
  // The dispatcher holds a copy of states, but app_log is a pointer both share, so a path set
  // after creation is seen by the commands.
  states.app_log->path = dir.path() / "carvix.log";
  EXPECT_EQ(call(*dispatcher, "application_log_path")->value(),
            OrderedJson((dir.path() / "carvix.log").string()));
  // Arguments are read in the order level, source, message, so the error names source although
  // message is missing too.
  EXPECT_EQ(
      call(*dispatcher, "application_log_write", Json{{"level", "info"}})->error(),
      "invalid args `source` for command `application_log_write`: command application_log_write missing "
      "required key source");
  // Levels are case-sensitive: "Info" is refused, and the error comes from the log itself after
  // the arguments have passed.
  EXPECT_EQ(
      call(*dispatcher, "application_log_write", Json{{"level", "Info"}, {"source", "a"}, {"message", "m"}})
          ->error(),
      "Invalid application log level.");
  // A null hidden is taken as absent, and absent breadcrumbs are accepted as well.
  EXPECT_EQ(call(*dispatcher, "application_heartbeat", Json{{"hidden", nullptr}})->value(),
            OrderedJson(nullptr));
  EXPECT_EQ(
      call(*dispatcher, "application_heartbeat", Json{{"breadcrumbs", "x"}})->error(),
      "invalid args `breadcrumbs` for command `application_heartbeat`: invalid type: string \"x\", expected "
      "a sequence");
  // The record comes from the one accepted heartbeat above. "main" is the window label that call()
  // puts into each of its calls.
  const std::string tail = call(*dispatcher, "application_log_tail")->value().get<std::string>();
  EXPECT_NE(tail.find(" info renderer.ready [main] renderer live (carvix 0.6.2)\n"), std::string::npos)
      << tail;
}

TEST_F(DispatcherTest, ResolvesChannelArgumentsOfTheCall) {
  struct Sink final : ChannelSink {
    void send(std::string) override {}
  };
  auto dispatcher = make({{"create_pty", CommandThread::task,
                           [](const CommandArgs& args, CommandContext& context) -> CommandResult {
                             auto sink = context.channel(args, "channel");
                             if (!sink) return fail(sink.error());
                             return OrderedJson("sink");
                           }}});
  // The fixture gives the dispatcher an empty resolver and call() sends none, so there is nothing
  // to resolve the value with. A missing key is still reported as missing.
  EXPECT_EQ(call(*dispatcher, "create_pty", Json{{"channel", 1}})->error(),
            "invalid args `channel` for command `create_pty`: channels are not available");
  EXPECT_EQ(
      call(*dispatcher, "create_pty")->error(),
      "invalid args `channel` for command `create_pty`: command create_pty missing required key channel");
  auto answers = std::make_shared<Answers>();
  // This call brings its own resolver, which knows one value and rejects others. It travels inside
  // the Call through the queue and is used when the task runs.
  Call c{"create_pty", Json{{"channel", "__CHANNEL__:7"}}, "main",
         [answers](CommandResult r) { answers->results.push_back(std::move(r)); },
         [](const Json& value) -> Result<std::shared_ptr<ChannelSink>> {
           if (value != "__CHANNEL__:7") return fail("not a channel");
           return std::make_shared<Sink>();
         }};
  ASSERT_TRUE(dispatcher->invoke_dispatch(c));
  // The calls above emptied the queue, so the front task belongs to this call.
  tasks.front()();
  EXPECT_EQ(answers->results.at(0).value(), OrderedJson("sink"));
}

}  // namespace
}  // namespace carvix
