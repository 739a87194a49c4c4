// The pane bridge: MCP connection threads ask the main window about its panes by emitting
// "carvix://mcp-ask" {id, kind[, pane]} and wait at most 5 s for the window's mcp_answer.
// PendingAsks is shared by every connection and the mcp_answer command; its map is guarded by its
// own mutex, held only to insert or remove one entry, never while emitting or waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

inline constexpr std::string_view kMcpAskEvent = "carvix://mcp-ask";
inline constexpr std::chrono::milliseconds kWindowAnswerTimeout{5000};

// Delivers an application event (payload already JSON text) to every page; an error when it
// cannot be delivered.
using EmitEvent = std::function<Status(std::string_view event, std::string_view payload)>;

// The window's answer to one ask: its result value, or its error text.
using WindowAnswer = Result<Json>;

// One-shot answer slot: the first answer wins; the waiter learns when no answer can come.
class AnswerSlot {
 public:
  void send(WindowAnswer answer);
  void close();  // the sender went away without answering
  // The answer, or no value after the timeout; a closed slot gives its own error text.
  std::optional<WindowAnswer> wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<WindowAnswer> answer_;
  bool closed_ = false;
};

class PendingAsks {
 public:
  // Takes the next ask id (1, 2, ...) and parks a slot under it.
  std::pair<std::uint64_t, std::shared_ptr<AnswerSlot>> open();
  // Removes the entry (closing its slot when unanswered); an unknown id changes nothing.
  void remove(std::uint64_t id);
  // Hands answer to the ask waiting under id; dropped when none waits.
  void deliver(std::uint64_t id, WindowAnswer answer);
  std::size_t size() const;

 private:
  std::atomic<std::uint64_t> next_id_{1};
  mutable std::mutex mutex_;  // guards pending_
  std::unordered_map<std::uint64_t, std::shared_ptr<AnswerSlot>> pending_;
};

// Asks the window and waits up to timeout after emitting; the window's result, its error text,
// or the bridge's own failure texts.
WindowAnswer bridge_ask(const EmitEvent& emit, PendingAsks& asks, std::string_view kind,
                        std::optional<std::string_view> pane,
                        std::chrono::milliseconds timeout = kWindowAnswerTimeout);

// The mcp_answer command's effect: an error wins over a result; neither (or a null result) makes
// the answer "carvix answered with nothing".
void answer_window_ask(PendingAsks& asks, std::uint64_t id, const std::optional<Json>& result,
                       const std::optional<std::string>& error);

struct PaneDescription {
  std::string id;
  std::string title;
  std::string kind;
  bool focused = false;
};

// No value when the element is not an object or has no string "id"; other keys get defaults.
std::optional<PaneDescription> parse_pane_description(const Json& value);

Result<std::vector<PaneDescription>> mcp_list_panes(const EmitEvent& emit, PendingAsks& asks,
                                                    std::chrono::milliseconds timeout = kWindowAnswerTimeout);
Result<std::string> mcp_read_pane_screen(const EmitEvent& emit, PendingAsks& asks, std::string_view pane,
                                         std::chrono::milliseconds timeout = kWindowAnswerTimeout);

}  // namespace carvix
