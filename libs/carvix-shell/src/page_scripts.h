// Scripts the shell puts into every app page at document start: the IPC transport (invoke key,
// post, receive queue), the link-click script and the drag-region script.
#pragma once

#include <string>
#include <string_view>

namespace carvix::shell {

// The transport object window.__CARVIX_IPC__ for a page of this process.
std::string ipc_transport_script(std::string_view invoke_key);

// Links with target "_blank" to web, mail or phone addresses go to "plugin:shell|open".
std::string_view link_click_script();

// Elements marked data-carvix-drag-region move the window; a double click toggles maximisation.
std::string_view drag_region_script();

}  // namespace carvix::shell
