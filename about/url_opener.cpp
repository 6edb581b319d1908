#include "about/window_context.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include "util/env.h"
#include "util/thread_start.h"

namespace corvane {

void open_url(std::string_view address) {
  // The child's environment and its PATH lookup are taken under the environment's lock.
  ChildEnvironment env;
  const auto program = env.find_program("xdg-open");
  if (!program) return;
  std::string path = program->string();
  std::string name = "xdg-open";
  std::string arg(address);
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // The address goes to xdg-open as one argument; no shell ever parses it.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.envp()) != 0) return;
  // Reaps the child. Without a thread for it (none can be made) the link still opens; the child
  // is then left to the system when the program ends.
  (void)start_detached_thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
}

}  // namespace corvane
