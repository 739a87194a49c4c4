/*
 * Runs the exit steps twice, as for a request and the final exit, and checks their order and
 * effect on the secure-input state.
 */
#include "core/app_hooks.h"

#include <gtest/gtest.h>

#include "core/secure_input.h"

namespace carvix {
namespace {

TEST(ExitEvent, ClearsActiveKeepsRequestedThenRemovesTheEndpoint) {
  set_secure_input_requested(true);
  int removals = 0;
  // Starts as true, so the check passes only if the hook ran and saw the flag cleared.
  bool active_when_removed = true;
  AppHooks hooks;
  hooks.remove_endpoint_file = [&] {
    ++removals;
    std::lock_guard lock(secure_input_mutex());
    active_when_removed = secure_input_state().active;
  };
  on_exit_event(hooks);  // exit requested
  on_exit_event(hooks);  // exit
  EXPECT_EQ(removals, 2);
  EXPECT_FALSE(active_when_removed);
  {
    std::lock_guard lock(secure_input_mutex());
    EXPECT_TRUE(secure_input_state().requested);
    EXPECT_FALSE(secure_input_state().active);
  }
  on_exit_event(AppHooks{});  // no endpoint hook: nothing else to do
  // Resets the shared state for later tests.
  set_secure_input_requested(false);
}

}  // namespace
}  // namespace carvix
