// What commands and background threads need of the running application, without GTK headers:
// events to all windows or one, running work on the main thread, the current window labels, and
// channel sinks. The application's implementation forwards to the window shell; every method is
// safe to call from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/base/json.h"
#include "carvix/base/result.h"

namespace carvix {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Raises an application event to every window / to the window with this label. Payload objects
  // keep their key order on the wire. Failures are the caller's to ignore or report.
  virtual Status emit_all(std::string_view event, const OrderedJson& payload) = 0;
  virtual Status emit_to(std::string_view window_label, std::string_view event,
                         const OrderedJson& payload) = 0;
  // Runs fn on the main thread: at once when called there, otherwise queued. An error means fn
  // will never run (the event loop is gone).
  virtual Status run_on_main_thread(std::function<void()> fn) = 0;
  // Labels of the webview windows that exist now.
  virtual std::vector<std::string> window_labels() = 0;
};

// The back-end end of a page's Channel: messages (JSON texts) arrive in the page in send order.
// Thread-safe; sending after the page went away is silently dropped.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::string json_text) = 0;
};

// Turns a channel argument (the JSON value the page passed) into its sink, or a reason text.
using ChannelResolver = std::function<Result<std::shared_ptr<ChannelSink>>(const Json& value)>;

}  // namespace carvix
