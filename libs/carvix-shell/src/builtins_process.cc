// "plugin:shell|…": opening addresses with the system handler, and running the programs the
// shell scope names.
#include "builtins.h"

namespace carvix::shell {

void add_process_builtins(BuiltinTable&) {}

}  // namespace carvix::shell
