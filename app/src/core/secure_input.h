// The process-wide secure-keyboard-entry record: the page's requested setting, whether the app
// has keyboard focus and whether protection is active (requested and focused). No operating-system
// protection is engaged on this platform. The record and its mutex live for the whole process.
#pragma once

#include <mutex>

namespace carvix {

struct SecureInputState {
  bool set_up = false;  // marked by the setup step
  bool requested = false;
  bool focused = true;
  bool active = false;
};

// The record and the mutex that guards it (created with the start values on first use).
std::mutex& secure_input_mutex();
SecureInputState& secure_input_state();  // read and write only under secure_input_mutex()

// Marks the record as set up (setup step).
void secure_input_mark_set_up();

// Records the page's setting and recomputes active.
void set_secure_input_requested(bool enabled);

// Clears active, leaving requested as it was (exit handling).
void secure_input_clear_active();

}  // namespace carvix
