// Test stand-in for the main window: answers each "carvix://mcp-ask" at once from a fixed pane
// list and screens, and records the payloads it was sent.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/mcp/pane_bridge.h"

namespace carvix {

struct FakeWindow {
  std::shared_ptr<PendingAsks> asks = std::make_shared<PendingAsks>();
  Json panes = Json::array();                  // the "panes" answer
  std::map<std::string, std::string> screens;  // pane id -> screen text
  bool available = true;                       // false: emitting fails
  bool silent = false;                         // true: never answers
  std::mutex mutex;
  std::vector<std::string> payloads;

  void add_pane(const std::string& id, const std::string& title, const std::string& screen) {
    panes.push_back(Json{{"id", id}, {"title", title}, {"kind", "terminal"}, {"focused", false}});
    screens[id] = screen;
  }

  EmitEvent emitter() {
    return [this](std::string_view event, std::string_view payload) -> Status {
      if (!available || event != kMcpAskEvent) return fail("no window");
      {
        std::lock_guard lock(mutex);
        payloads.emplace_back(payload);
      }
      if (silent) return {};
      Json ask = *parse_json(payload);
      std::uint64_t id = ask["id"].get<std::uint64_t>();
      if (ask["kind"] == "panes") {
        answer_window_ask(*asks, id, Json{{"panes", panes}}, std::nullopt);
      } else {
        auto found = screens.find(ask["pane"].get<std::string>());
        if (found == screens.end()) {
          answer_window_ask(*asks, id, std::nullopt, "pane has no terminal screen");
        } else {
          answer_window_ask(*asks, id, Json{{"screen", found->second}}, std::nullopt);
        }
      }
      return {};
    };
  }
};

}  // namespace carvix
