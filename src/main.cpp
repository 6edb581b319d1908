// Corvane | Velmora, the desktop program.
#include <cstdio>
#include <cstdlib>

#include "app/ui/platform/program.h"

int main() {
  const int status = corvane::run_program();
  // Worker threads may still run (a poll waiting on Resolve): end without running the static
  // destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
