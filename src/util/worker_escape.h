// What a worker thread says when something escapes its body: a thread that ends by an
// exception would end the whole program, so each body catches everything and reports it.
#pragma once

#include <exception>
#include <string>

namespace corvane {

// The text of the exception being handled; call only inside a catch block.
inline std::string escaped_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown exception";
  }
}

// "the worker stopped: {cause}", the cause a status names for a body that did not finish.
inline std::string worker_stopped_text() { return "the worker stopped: " + escaped_exception_text(); }

}  // namespace corvane
