#include "terminal/pty_reader.h"

#include <signal.h>
#include <string.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "carvix/base/json.h"

namespace carvix {
namespace {

// Each byte's decimal text followed by a comma, packed in four bytes, with its length.
struct alignas(8) ByteText {
  std::array<char, 4> text;
  std::uint8_t length;
};

constexpr std::array<ByteText, 256> make_byte_texts() {
  std::array<ByteText, 256> table{};
  for (int value = 0; value < 256; ++value) {
    ByteText& entry = table[static_cast<std::size_t>(value)];
    std::size_t at = 0;
    if (value >= 100) entry.text[at++] = static_cast<char>('0' + value / 100);
    if (value >= 10) entry.text[at++] = static_cast<char>('0' + value / 10 % 10);
    entry.text[at++] = static_cast<char>('0' + value % 10);
    entry.text[at++] = ',';
    entry.length = static_cast<std::uint8_t>(at);
  }
  return table;
}

constexpr std::array<ByteText, 256> kByteTexts = make_byte_texts();

std::string signal_name(int signal_number) {
  if (const char* abbrev = ::sigabbrev_np(signal_number)) return std::string("SIG") + abbrev;
  return "signal " + std::to_string(signal_number);
}

}  // namespace

std::uint64_t now_millis(const Clock& clock) {
  std::int64_t millis = clock.unix_millis();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::string data_message(std::string_view bytes) {
  static constexpr std::string_view kOpen = "{\"data\":[";
  std::string out;
  // Every entry is written as four bytes and the end moved by its length, so reserve the slack.
  out.resize_and_overwrite(kOpen.size() + bytes.size() * 4 + 4, [&](char* begin, std::size_t) {
    char* at = begin;
    std::memcpy(at, kOpen.data(), kOpen.size());
    at += kOpen.size();
    for (unsigned char byte : bytes) {
      const ByteText& entry = kByteTexts[byte];
      std::memcpy(at, entry.text.data(), 4);
      at += entry.length;
    }
    if (!bytes.empty()) --at;  // the last comma
    *at++ = ']';
    *at++ = '}';
    return static_cast<std::size_t>(at - begin);
  });
  return out;
}

std::string exit_message(const Result<ExitStatus>& status) {
  OrderedJson message = OrderedJson::object();
  message["exited"] = true;
  if (!status) {
    message["code"] = nullptr;
    message["signal"] = nullptr;
    message["success"] = false;
  } else {
    if (status->code) {
      message["code"] = static_cast<std::uint32_t>(*status->code);
    } else {
      message["code"] = nullptr;
    }
    if (status->signal) {
      message["signal"] = signal_name(*status->signal);
    } else {
      message["signal"] = nullptr;
    }
    message["success"] = !status->signal && status->code && *status->code == 0;
  }
  return message.dump();
}

namespace {

// Encodes and sends the reader's batches on a thread of its own, in the order given, so that
// reading the pseudo-terminal never waits for the JSON encoding. At most kQueuedBatches wait;
// the reader blocks beyond that.
class BatchSender {
 public:
  explicit BatchSender(ChannelSink& channel) : channel_(channel), thread_([this] { run(); }) {}
  ~BatchSender() { finish(); }

  void push(std::string batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kQueuedBatches; });
    queue_.push_back(std::move(batch));
    ready_.notify_one();
  }
  // Sends everything queued and stops the thread.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::size_t kQueuedBatches = 32;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;
      std::string batch = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_one();
      lock.unlock();
      channel_.send(data_message(batch));
      lock.lock();
    }
  }

  ChannelSink& channel_;
  std::mutex mutex_;  // guards queue_ and done_
  std::condition_variable ready_, room_;
  std::deque<std::string> queue_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

void run_pty_reader(const PtyReaderIo& io, ChannelSink& channel,
                    const std::atomic<std::uint64_t>& suppress_until, const Clock& clock) {
  std::vector<char> buffer(kReadBufferSize, '\0');
  BatchSender sender(channel);
  // Batches grow to what was read (at most kBatchCapacity), so short reads stay small.
  std::string batch;
  auto send_batch = [&] {
    sender.push(std::move(batch));
    batch = std::string();
  };
  for (;;) {
    auto count = io.read(std::span<char>(buffer.data(), buffer.size()));
    if (!count || *count == 0) break;
    const std::size_t n = *count;
    if (now_millis(clock) < suppress_until.load(std::memory_order_relaxed)) {
      // Output gathered before the interrupt is dropped with the flood that follows it.
      batch.clear();
      if (n >= kLargeRead) continue;
    }
    batch.append(buffer.data(), n);
    if (n == kReadBufferSize && batch.size() < kBatchCapacity) continue;
    send_batch();
  }
  if (!batch.empty()) send_batch();
  Result<ExitStatus> status = io.wait();
  sender.finish();
  channel.send(exit_message(status));
}

}  // namespace carvix
