/*
 * Starts a detached thread, turning the std::system_error that std::thread throws when it cannot
 * start into an Error.
 */
#include "util/thread_start.h"

#include <system_error>
#include <thread>

namespace corvane {

Result<void> start_detached_thread(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return Error(e.what());
  }
  return {};
}

}  // namespace corvane
