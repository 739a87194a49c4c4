// "plugin:http|…": requests for the page through libcurl, admitted only inside the http scope.
#include "builtins.h"

namespace carvix::shell {

void add_http_builtins(BuiltinTable&) {}

}  // namespace carvix::shell
