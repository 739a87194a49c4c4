// Page-side scripts injected by the shell (see docs/ipc.md for the protocol).
#include "page_scripts.h"

namespace carvix::shell {

// Builds the object that carries page messages out through post and native messages in through
// receive. Messages that arrive before attach are queued, then handed to the sink in arrival
// order. A second run on the same page returns early, keeping the existing queue and sink. The
// window property cannot be replaced, but its fields stay writable, which attach needs to set
// sink.
std::string ipc_transport_script(std::string_view invoke_key) {
  // The key is hex, so it needs no escaping inside the quotes.
  return std::string(R"JS((function () {
  if (window.__CARVIX_IPC__) return;
  var queue = [];
  var ipc = {
    key: ")JS") +
         std::string(invoke_key) + R"JS(",
    post: function (text) { return window.webkit.messageHandlers.carvix.postMessage(text); },
    sink: null,
    receive: function (kind, data) {
      if (ipc.sink) ipc.sink(kind, data); else queue.push([kind, data]);
    },
    attach: function (sink) {
      ipc.sink = sink;
      var pending = queue; queue = [];
      for (var i = 0; i < pending.length; i++) sink(pending[i][0], pending[i][1]);
    }
  };
  Object.defineProperty(window, "__CARVIX_IPC__", { value: ipc, writable: false, configurable: false });
})();
)JS";
}

// Climbs from the clicked node to the nearest link, so a click on a span inside it counts. It
// listens in the capture phase, before handlers on the link itself. Other schemes and targets keep
// their default behaviour.
std::string_view link_click_script() {
  return R"JS((function () {
  function invoke(cmd, args) {
    var ipc = window.__CARVIX_IPC__;
    return ipc.post(JSON.stringify({ cmd: cmd, args: args, key: ipc.key }));
  }
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented) return;
    var node = event.target;
    while (node && !(node.tagName === "A" && node.href)) node = node.parentElement;
    if (!node || node.target !== "_blank") return;
    var href = node.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    event.preventDefault();
    invoke("plugin:shell|open", { path: href });
  }, true);
})();
)JS";
}

// Only the pressed element itself is checked, so a button inside a region still works normally. On
// a double click the first press starts a drag and the second, with detail 2, toggles
// maximisation.
std::string_view drag_region_script() {
  return R"JS((function () {
  function invoke(cmd, args) {
    var ipc = window.__CARVIX_IPC__;
    return ipc.post(JSON.stringify({ cmd: cmd, args: args || {}, key: ipc.key }));
  }
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0) return;
    var node = event.target;
    if (!node || !node.hasAttribute || !node.hasAttribute("data-carvix-drag-region")) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.detail === 2) invoke("plugin:window|internal_toggle_maximize");
    else invoke("plugin:window|start_dragging");
  });
})();
)JS";
}

}  // namespace carvix::shell
