// The embedded front-end (page, stylesheet, scripts, fonts), generated at build time from the
// front-end's output by tools/embed_assets.cc into library carvix-assets. The store refers to
// constant data that lives as long as the process.
#pragma once

#include <memory>

#include "carvix/shell/assets.h"

namespace carvix::config {

std::unique_ptr<shell::AssetStore> embedded_asset_store();

}  // namespace carvix::config
