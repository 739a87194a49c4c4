// Process entry: exactly the one argument "mcp" runs the stdio bridge to the running instance for
// an agent; any other command line starts the desktop application, which does not return.
#include <string>
#include <string_view>
#include <vector>

#include "carvix/mcp/stdio_bridge.h"
#include "core/run.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "mcp") return carvix::run_mcp_bridge();
  carvix::run(std::vector<std::string>(argv, argv + argc));
}
