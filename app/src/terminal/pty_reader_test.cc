/*
 * Runs the reader loop on the test's own thread against scripted reads, a fake clock and a channel
 * that keeps parsed messages, so batching, order and suppression can be checked without a real
 * terminal. The reader tests fill a ScriptedPty, let run_pty_reader finish, and only then look at
 * what RecordingChannel gathered. The message builders and the clock conversion are checked by
 * direct calls.
 */
#include "terminal/pty_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace carvix {
namespace {

using namespace std::chrono_literals;

// Keeps messages in arrival order. Exit messages carry no "data" key, so data() and sizes() pass
// over them and tests find them in messages itself.
class RecordingChannel final : public ChannelSink {
 public:
  void send(std::string json_text) override { messages.push_back(Json::parse(json_text)); }
  std::vector<Json> messages;

  // The bytes of every data message, in order.
  std::string data() const {
    std::string all;
    for (const Json& message : messages) {
      if (message.contains("data")) {
        for (const Json& byte : message["data"]) all += static_cast<char>(byte.get<int>());
      }
    }
    return all;
  }
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> out;
    for (const Json& message : messages) {
      if (message.contains("data")) out.push_back(message["data"].size());
    }
    return out;
  }
};

// A pseudo-terminal whose reads hand out the scripted blocks in order; before each read it runs
// that step's action (so a test can move the clock or set suppression between reads).
struct ScriptedPty {
  struct Step {
    std::string bytes;
    std::function<void()> before;
  };
  std::deque<Step> steps;
  Result<ExitStatus> status = ExitStatus{0, std::nullopt};

  PtyReaderIo io() {
    return {
        [this](std::span<char> buffer) -> Result<std::size_t> {
          // An exhausted script answers 0 bytes, which the reader takes as the end of output; it
          // then asks for the exit status.
          if (steps.empty()) return 0;
          Step step = std::move(steps.front());
          steps.pop_front();
          if (step.before) step.before();
          // One step answers one read and is never split over two, so a scripted block must not be
          // longer than the reader's buffer.
          EXPECT_LE(step.bytes.size(), buffer.size());
          std::copy(step.bytes.begin(), step.bytes.end(), buffer.begin());
          return step.bytes.size();
        },
        [this]() { return status; },
    };
  }
};

std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // 131 is odd, so the bytes run through all 256 values before they repeat; with seed 7 they begin
  // 7, 138, 13.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) & 0xff);
  return out;
}

TEST(PtyReaderMessages, DataAndExitForms) {
  EXPECT_EQ(data_message("\x1b["), R"({"data":[27,91]})");
  EXPECT_EQ(data_message(""), R"({"data":[]})");
  // The explicit length 6 keeps the leading NUL, at which a plain C string would end. The last
  // byte must come out as 255 and not as -1, even where char is signed.
  EXPECT_EQ(data_message(std::string("\0\x09\x0a\x63\x64\xff", 6)), R"({"data":[0,9,10,99,100,255]})");
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  Json all = Json::parse(data_message(every))["data"];
  ASSERT_EQ(all.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(all[b].get<int>(), b);

  EXPECT_EQ(exit_message(ExitStatus{0, std::nullopt}),
            R"({"exited":true,"code":0,"signal":null,"success":true})");
  EXPECT_EQ(exit_message(ExitStatus{1, std::nullopt}),
            R"({"exited":true,"code":1,"signal":null,"success":false})");
  EXPECT_EQ(exit_message(ExitStatus{std::nullopt, 9}),
            R"({"exited":true,"code":null,"signal":"SIGKILL","success":false})");
  // A wait that fails is not reported as a clean end.
  EXPECT_EQ(exit_message(fail("No child processes (os error 10)")),
            R"({"exited":true,"code":null,"signal":null,"success":false})");
}

TEST(PtyReader, ABurstArrivesInOrderInMessagesOfAtMost64KiB) {
  // 200000 bytes as the pty hands them out: full 16 KiB reads and a short tail.
  const std::string output = pattern(200000, 7);
  ScriptedPty pty;
  // With 16384-byte reads this makes 12 full blocks (196608 bytes) and a tail of 3392.
  for (std::size_t at = 0; at < output.size(); at += kReadBufferSize) {
    pty.steps.push_back({output.substr(at, kReadBufferSize), {}});
  }
  RecordingChannel channel;
  std::atomic<std::uint64_t> suppress{0};
  FakeClock clock;
  run_pty_reader(pty.io(), channel, suppress, clock);

  // Four full reads fill one 65536-byte message, so the twelve make three messages and the
  // 3392-byte tail becomes the fourth.
  EXPECT_EQ(channel.sizes(), (std::vector<std::size_t>{65536, 65536, 65536, 200000 - 3 * 65536}));
  EXPECT_EQ(channel.data(), output);
  EXPECT_TRUE(channel.messages.back()["exited"].get<bool>());
}

TEST(PtyReader, ShortReadsGoOutAtOnceAndTheExitMessageIsLast) {
  ScriptedPty pty;
  pty.steps = {{std::string(100, 'a'), {}}, {std::string(kReadBufferSize, 'b'), {}}, {"c", {}}};
  pty.status = ExitStatus{3, std::nullopt};
  RecordingChannel channel;
  std::atomic<std::uint64_t> suppress{0};
  FakeClock clock;
  run_pty_reader(pty.io(), channel, suppress, clock);

  // The 100-byte read is short and goes out alone. The full read is held because more may follow,
  // and the single "c" then joins it.
  EXPECT_EQ(channel.sizes(), (std::vector<std::size_t>{100, kReadBufferSize + 1}));
  ASSERT_EQ(channel.messages.size(), 3u);
  // The keys are in sorted order here because the message was parsed and dumped again;
  // exit_message itself writes "exited" first.
  EXPECT_EQ(channel.messages.back().dump(), R"({"code":3,"exited":true,"signal":null,"success":false})");
}

TEST(PtyReader, InterruptDropsLargeReadsForTheWindow) {
  FakeClock clock;
  std::atomic<std::uint64_t> suppress{0};
  // Sets the same deadline as write_pty does for a 0x03 byte: the current time plus the window.
  auto interrupt = [&] { suppress = now_millis(clock) + kSuppressWindowMillis; };
  ScriptedPty pty;
  const std::string full(kReadBufferSize, 'x');
  // Each action runs inside the read, so the reader already sees the new time or deadline when it
  // judges the block that read returned.
  pty.steps = {
      {full, {}},         // gathered, not yet sent...
      {full, interrupt},  // ...lost: the next read comes inside the window
      {std::string(kLargeRead, 'y'), [&] { clock.advance(100ms); }},  // 8192 bytes: dropped
      {std::string(kLargeRead - 1, 's'), {}},                         // 8191 bytes: sent
      {full, [&] { clock.advance(499ms); }},                          // 599 ms after the interrupt: dropped
      {"late", [&] { clock.advance(1ms); }},                          // 600 ms: the window is over
  };
  RecordingChannel channel;
  run_pty_reader(pty.io(), channel, suppress, clock);

  EXPECT_EQ(channel.data(), std::string(kLargeRead - 1, 's') + "late");
  EXPECT_EQ(channel.sizes(), (std::vector<std::size_t>{kLargeRead - 1, 4}));
}

TEST(PtyReader, ClockBeforeTheEpochReadsAsZero) {
  // The result is unsigned, so a negative time has to be clamped; converted directly it would
  // become a huge count.
  FakeClock clock(-5000);
  EXPECT_EQ(now_millis(clock), 0u);
}

}  // namespace
}  // namespace carvix
