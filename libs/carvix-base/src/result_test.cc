/*
 * Pins the exact text of os_error_text: the system's message followed by the number in
 * parentheses.
 */
#include "carvix/base/result.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace carvix {
namespace {

TEST(OsErrorText, AppendsTheCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace carvix
