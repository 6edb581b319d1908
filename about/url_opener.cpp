#include "about/window_context.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace corvane {

void open_url(std::string_view address) {
  std::string program = "xdg-open";
  std::string arg(address);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // The address goes to xdg-open as one argument; no shell ever parses it.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace corvane
