// A private temporary folder removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "carvix/base/files.h"

namespace carvix {

struct TempDir {
  TempDir() {
    auto made = make_private_temp_dir("mcp-test-");
    if (!made) ADD_FAILURE() << made.error();
    path = made.value_or("/nonexistent");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace carvix
