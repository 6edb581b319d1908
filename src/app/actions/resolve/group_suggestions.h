// Colour groups suggested for the perceptual sets of the working timeline: each set gets up
// to three groups of the group overview whose shots look like the set's shots, nearest
// first. A group and a set are each reduced to one representative hash pair (the medoid of
// their hashed shots; a group's shots are gathered over every timeline of the job), and the
// two representatives are compared against a limit derived from the cluster threshold.
//
// The result is cached in the App until `sets_revision`, the number of sets or the "Allow
// suggestions" option changes: the medoids cost time quadratic in the shots of a group, so
// they are computed once per change, never once per frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/actions/resolve/group_lookup.h"
#include "app/app.h"

namespace corvane {

// The hash pairs of every hashed member shot of the groups of that exact name, over the
// working timeline, the Primary and every slot; a shot seen in several lists counts each time.
std::vector<const HashPair*> group_shots_by_name(const App& app, std::string_view name);

// The pair with the smallest sum of 0.7 x double-gradient + 0.3 x gradient differing bits to
// all others (the first of equal sums); none for no pairs.
std::optional<HashPair> medoid_hash_pair(std::span<const HashPair* const> pairs);

// Per set (each a list of working shot indices, in the sets panel's order) the indices of at
// most three groups of the group overview, best first; every list is empty while suggestions
// are off. Updates the cache fields.
std::vector<std::vector<std::uint64_t>> match_groups_to_sets(App& app,
                                                             const std::vector<std::vector<std::uint64_t>>& sets);

}  // namespace corvane
