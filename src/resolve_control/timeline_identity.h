// A timeline as the program knows it, as every request that reads or writes one carries it:
// by Resolve's unique id when the program holds one (the name is then the last one it knew),
// else by name.
#pragma once

#include <optional>
#include <string>

namespace corvane {

struct TimelineIdentity {
  std::string name;
  std::optional<std::string> unique_id = std::nullopt;

  friend bool operator==(const TimelineIdentity&, const TimelineIdentity&) = default;
};

}  // namespace corvane
