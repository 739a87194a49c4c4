// Process entry: builds the application from the compiled-in configuration and runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "carvix/shell/application.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"

int main(int argc, char** argv) {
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
