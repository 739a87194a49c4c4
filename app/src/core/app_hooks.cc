#include "core/app_hooks.h"

#include "core/secure_input.h"

namespace carvix {

// One line per subsystem hook.
AppHooks app_hooks() {
  AppHooks hooks;
  return hooks;
}

void on_exit_event(const AppHooks& hooks) {
  secure_input_clear_active();
  if (hooks.remove_endpoint_file) hooks.remove_endpoint_file();
}

}  // namespace carvix
