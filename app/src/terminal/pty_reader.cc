#include "terminal/pty_reader.h"

#include <signal.h>
#include <string.h>

#include <array>
#include <cstring>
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

void run_pty_reader(const PtyReaderIo& io, ChannelSink& channel,
                    const std::atomic<std::uint64_t>& suppress_until, const Clock& clock) {
  std::vector<char> buffer(kReadBufferSize, '\0');
  std::string batch;
  batch.reserve(kBatchCapacity);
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
    channel.send(data_message(batch));
    batch.clear();
  }
  if (!batch.empty()) channel.send(data_message(batch));
  channel.send(exit_message(io.wait()));
}

}  // namespace carvix
