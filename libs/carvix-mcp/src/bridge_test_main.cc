// The stdio bridge alone, for tests that run it with real standard streams.
#include "carvix/mcp/stdio_bridge.h"

int main() { return carvix::run_mcp_bridge(); }
