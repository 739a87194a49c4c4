/*
 * Turns a question to the window into a blocking call. bridge_ask opens a numbered slot in
 * PendingAsks, emits the question as JSON and sleeps on the slot; answer_window_ask, possibly on
 * another thread, finds the slot by number and wakes it. The entry leaves the table on delivery,
 * timeout or a failed emit, so an answer that comes later finds no slot and is dropped.
 * mcp_list_panes and mcp_read_pane_screen sit on top and check the shape of what came back.
 */
#include "carvix/mcp/pane_bridge.h"

namespace carvix {

// The first answer wins; a later one, or one sent after close(), is dropped.
void AnswerSlot::send(WindowAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    if (answer_ || closed_) return;
    answer_ = std::move(answer);
  }
  changed_.notify_all();
}

void AnswerSlot::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// An answer takes precedence over a close, and no value means the time ran out. The answer is
// moved out, so a slot serves one wait.
std::optional<WindowAnswer> AnswerSlot::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return answer_.has_value() || closed_; });
  if (answer_) return std::move(*answer_);
  if (closed_) return WindowAnswer(fail("carvix stopped listening before answering"));
  return std::nullopt;
}

std::pair<std::uint64_t, std::shared_ptr<AnswerSlot>> PendingAsks::open() {
  std::uint64_t id = next_id_.fetch_add(1);
  auto slot = std::make_shared<AnswerSlot>();
  std::lock_guard lock(mutex_);
  pending_[id] = slot;
  return {id, slot};
}

void PendingAsks::remove(std::uint64_t id) {
  std::shared_ptr<AnswerSlot> slot;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    slot = std::move(found->second);
    pending_.erase(found);
  }
  // Closed after the table lock is released, so the table's and the slot's mutex aren't held
  // together. Following a delivery, remove() finds no entry and returns before this.
  slot->close();
}

void PendingAsks::deliver(std::uint64_t id, WindowAnswer answer) {
  std::shared_ptr<AnswerSlot> slot;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    slot = std::move(found->second);
    pending_.erase(found);
  }
  slot->send(std::move(answer));
}

std::size_t PendingAsks::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

WindowAnswer bridge_ask(const EmitEvent& emit, PendingAsks& asks, std::string_view kind,
                        std::optional<std::string_view> pane, std::chrono::milliseconds timeout) {
  // Opened before the emit, because an emitter may answer within the call itself, and deliver()
  // drops an id it can't find.
  auto [id, slot] = asks.open();
  std::string payload =
      "{\"id\":" + std::to_string(id) + ",\"kind\":" + json_compact(Json(std::string(kind)));
  // json_compact quotes and escapes the pane id, so a quote mark in it can't end the string early.
  if (pane) payload += ",\"pane\":" + json_compact(Json(std::string(*pane)));
  payload += "}";

  if (!emit || !emit(kMcpAskEvent, payload)) {
    asks.remove(id);
    return fail("carvix's window is not available");
  }
  std::optional<WindowAnswer> answer = slot->wait_for(timeout);
  asks.remove(id);
  if (!answer) return fail("carvix did not answer in time; its window may be reloading");
  return std::move(*answer);
}

// An error beats a result, and a null result counts as no answer. An empty array is a real answer.
void answer_window_ask(PendingAsks& asks, std::uint64_t id, const std::optional<Json>& result,
                       const std::optional<std::string>& error) {
  WindowAnswer answer = error                          ? WindowAnswer(fail(*error))
                        : result && !result->is_null() ? WindowAnswer(*result)
                                                       : WindowAnswer(fail("carvix answered with nothing"));
  asks.deliver(id, std::move(answer));
}

// Only the id is essential. A missing or mistyped title becomes "Terminal", kind becomes
// "terminal" and focused becomes false.
std::optional<PaneDescription> parse_pane_description(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text_or = [&](const char* key, const char* fallback) {
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
  };
  auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  auto focused = value.find("focused");
  return PaneDescription{id->get<std::string>(), text_or("title", "Terminal"), text_or("kind", "terminal"),
                         focused != value.end() && focused->is_boolean() && focused->get<bool>()};
}

Result<std::vector<PaneDescription>> mcp_list_panes(const EmitEvent& emit, PendingAsks& asks,
                                                    std::chrono::milliseconds timeout) {
  WindowAnswer answer = bridge_ask(emit, asks, "panes", std::nullopt, timeout);
  if (!answer) return fail(answer.error());
  const Json& value = *answer;
  if (!value.is_object() || !value.contains("panes") || !value["panes"].is_array()) {
    return fail("carvix did not describe its panes");
  }
  std::vector<PaneDescription> panes;
  for (const Json& element : value["panes"]) {
    // An element without a string id is skipped, so one bad entry doesn't cost the whole list.
    if (auto pane = parse_pane_description(element)) panes.push_back(std::move(*pane));
  }
  return panes;
}

Result<std::string> mcp_read_pane_screen(const EmitEvent& emit, PendingAsks& asks, std::string_view pane,
                                         std::chrono::milliseconds timeout) {
  WindowAnswer answer = bridge_ask(emit, asks, "screen", pane, timeout);
  if (!answer) return fail(answer.error());
  const Json& value = *answer;
  if (!value.is_object() || !value.contains("screen") || !value["screen"].is_string()) {
    return fail("carvix did not return a screen for " + std::string(pane));
  }
  return value["screen"].get<std::string>();
}

}  // namespace carvix
