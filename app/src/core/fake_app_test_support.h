// Test doubles for the application handle: records emitted events and runs main-thread work at
// once; window labels are whatever the test sets.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"

namespace carvix {

class FakeApp final : public AppHandle {
 public:
  Status emit_all(std::string_view event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    return {};
  }
  Status emit_to(std::string_view, std::string_view event, const OrderedJson& payload) override {
    return emit_all(event, payload);
  }
  Status run_on_main_thread(std::function<void()> fn) override {
    if (!main_thread_error.empty()) return fail(main_thread_error);
    fn();
    return {};
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex);
    return labels;
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, OrderedJson>> events;
  std::vector<std::string> labels;
  std::string main_thread_error;
};

}  // namespace carvix
