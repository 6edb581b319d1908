// Starting a detached worker thread without letting a failed start end the program: the
// caller gets the cause as an error and reports it in its own words.
#pragma once

#include <functional>

#include "util/result.h"

namespace corvane {

// Runs the task on a new detached thread; an error when no thread could be made.
using ThreadStarter = std::function<Result<void>(std::function<void()> task)>;

Result<void> start_detached_thread(std::function<void()> task);

}  // namespace corvane
