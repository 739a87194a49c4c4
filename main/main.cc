// Process entry: `carvix mcp` (exactly that one argument) runs the stdio bridge to the running
// instance; any other command line builds the application from the compiled-in configuration and
// runs it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "carvix/mcp/stdio_bridge.h"
#include "carvix/shell/application.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "mcp") return carvix::run_mcp_bridge();
  std::vector<std::string> args(argv, argv + argc);
  auto context = carvix::config::generated_context(carvix::config::embedded_asset_store());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  carvix::shell::Builder builder;
  builder.plugin("shell").plugin("http").plugin("updater");
  auto app = builder.build(std::move(*context), args);
  if (!app) {
    std::fprintf(stderr, "error while running carvix: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run(nullptr);
}
