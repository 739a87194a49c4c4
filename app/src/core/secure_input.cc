/*
 * Keeps one process-wide secure-input state behind one mutex, with active derived from requested
 * and focused. The functions that change it take the mutex themselves, and it is not recursive, so
 * a caller already holding it must not call them.
 */
#include "core/secure_input.h"

namespace carvix {

std::mutex& secure_input_mutex() {
  static std::mutex mutex;
  return mutex;
}

SecureInputState& secure_input_state() {
  static SecureInputState state;
  return state;
}

void secure_input_mark_set_up() {
  std::lock_guard lock(secure_input_mutex());
  secure_input_state().set_up = true;
}

void set_secure_input_requested(bool enabled) {
  std::lock_guard lock(secure_input_mutex());
  SecureInputState& state = secure_input_state();
  state.requested = enabled;
  const bool active = state.requested && state.focused;
  if (state.active != active) state.active = active;
}

// Leaves requested and focused alone, so a later request made while focused turns active on again.
void secure_input_clear_active() {
  std::lock_guard lock(secure_input_mutex());
  SecureInputState& state = secure_input_state();
  if (state.active) state.active = false;
}

}  // namespace carvix
