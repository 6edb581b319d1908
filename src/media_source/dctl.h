// GoPro DCTLs installed for Resolve, found by file name, and the input-transform names to try
// for one clip.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/core_types.h"

namespace corvane {

// Resolve's DCTL folder under HOME (the macOS location); empty when HOME is not set. The
// default of the preferences' DCTL folder list.
std::vector<std::string> default_gopro_aces_dctl_dirs();

// The GoPro DCTL names (file names and stems) under the given folders, searched afresh on
// every call. Blank, missing and unreadable folders add nothing.
std::vector<std::string> find_gopro_dctls(const std::vector<std::string>& dirs);

// Adds the file name and the stem of every DCTL file under `dir`, at any depth, following
// links but entering no folder twice.
void collect_dctl_files(const std::string& dir, std::vector<std::string>& names);

// The input-transform names to try for a clip, in order.
std::vector<std::string> dctl_candidates_for_clip(const std::optional<std::string>& transform,
                                                  const std::optional<std::string>& label,
                                                  ColorWorkflow workflow,
                                                  const std::vector<std::string>& dctl_names);

}  // namespace corvane
