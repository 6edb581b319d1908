// A timeline as the program knows it, as the requests of the writes to the working timeline
// carry it: by unique id when the program holds one, else by name.
#pragma once

#include <optional>
#include <string>

namespace corvane {

struct TimelineIdentity {
  std::string name;
  std::optional<std::string> unique_id;

  friend bool operator==(const TimelineIdentity&, const TimelineIdentity&) = default;
};

}  // namespace corvane
