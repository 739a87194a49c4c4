// The reader of one terminal session: reads the shell's output in 16 KiB blocks, gathers full
// reads into messages of at most 64 KiB, drops large reads for 600 ms after the user typed Ctrl+C,
// and when the output ends sends the rest, waits for the shell and sends one exit message last.
// Runs on one thread per session (with a helper thread that encodes and sends, in order); it shares
// only the atomic suppress-until time with the commands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "carvix/base/clock.h"
#include "carvix/base/process.h"
#include "carvix/base/result.h"
#include "core/app_handle.h"

namespace carvix {

inline constexpr std::size_t kReadBufferSize = 16384;
inline constexpr std::size_t kBatchCapacity = 65536;
inline constexpr std::uint64_t kSuppressWindowMillis = 600;
inline constexpr std::size_t kLargeRead = 8192;  // reads this large are dropped while suppressed

// The wall clock in whole milliseconds since the epoch; 0 before the epoch.
std::uint64_t now_millis(const Clock& clock);

// {"data":[27,91]}: the bytes as decimal numbers.
std::string data_message(std::string_view bytes);
// {"exited":true,"code":0,"signal":null,"success":true}. A failed wait gives code and signal null
// and success false; a signal gives code null and its name ("SIGKILL").
std::string exit_message(const Result<ExitStatus>& status);

// How the reader reaches its pseudo-terminal and shell: read returns 0 at the end of the output;
// wait blocks until the shell has ended.
struct PtyReaderIo {
  std::function<Result<std::size_t>(std::span<char> buffer)> read;
  std::function<Result<ExitStatus>()> wait;
};

// Runs the whole reader: returns after the exit message was sent, the last of the session's
// messages. Failed sends are ignored.
void run_pty_reader(const PtyReaderIo& io, ChannelSink& channel,
                    const std::atomic<std::uint64_t>& suppress_until, const Clock& clock = system_clock());

}  // namespace carvix
