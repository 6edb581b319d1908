/*
 * Suggests Resolve colour groups for the perceptual sets of the working timeline.
 * match_groups_to_sets returns cached lists while its keys are unchanged. Otherwise
 * compute_group_set_matches builds the group overview, one medoid hash pair per group from
 * group_shots_by_name, and a sorted member map of the working timeline's groups.
 * suggestions_for_set then ranks the groups for each set by their distance to the set's medoid.
 * The results land in app.group_set_matches, indexed by the set's position.
 */
#include "app/actions/resolve/group_suggestions.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "app/actions/resolve/group_lookup.h"
#include "app/actions/resolve/group_matching.h"
#include "similarity/hash.h"

namespace corvane {

namespace {

// Each set keeps at most this many nearest groups.
constexpr std::size_t kSuggestionsPerSet = 3;

// The first group of that name with members, when the list has one.
const ColorGroupMembers* first_named_group(const std::vector<ColorGroupMembers>& groups, std::string_view name) {
  for (const ColorGroupMembers& group : groups) {
    if (group.name == name && !group.members.empty()) return &group;
  }
  return nullptr;
}

void add_member_hashes(const std::vector<ColorGroupMembers>& groups, std::string_view name, const HashPairList& hashes,
                       std::vector<const HashPair*>& out) {
  // In each list only the first group of the name that has members is used; later groups of the
  // same name add nothing.
  const ColorGroupMembers* group = first_named_group(groups, name);
  if (group == nullptr) return;
  for (const std::uint64_t member : group->members) {
    // Member indices outside the hash list or without a hash are skipped. The pointers point into
    // that list, so they are valid only while it is unchanged.
    if (member < hashes.size() && hashes[static_cast<std::size_t>(member)]) {
      out.push_back(&*hashes[static_cast<std::size_t>(member)]);
    }
  }
}

// Bit fraction of one hash over the common length, 0 when there is none.
float normalised_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common == 0) return 0.0f;
  // E.g. two 8-byte hashes with 16 differing bits give 16 / 64 = 0.25.
  return static_cast<float>(hamming_distance(a, b)) / static_cast<float>(8 * common);
}

// Whether the sorted member list holds every shot of the set.
bool holds_every_shot(const std::vector<std::uint64_t>& sorted_members, const std::vector<std::uint64_t>& set) {
  // binary_search needs sorted_members ascending; an empty set would pass, but the caller skips
  // empty sets.
  return std::all_of(set.begin(), set.end(), [&](std::uint64_t shot) {
    return std::binary_search(sorted_members.begin(), sorted_members.end(), shot);
  });
}

// group is an index into the overview, not an id.
struct Suggestion {
  std::uint64_t group = 0;
  float distance = 0.0f;
};

std::vector<std::uint64_t> suggestions_for_set(const App& app, const std::vector<std::uint64_t>& set,
                                               const std::vector<ColorGroupMembers>& overview,
                                               const std::vector<std::optional<HashPair>>& group_medoids,
                                               const std::map<std::string, std::vector<std::uint64_t>>& working_members,
                                               float limit) {
  std::vector<const HashPair*> pairs;
  for (const std::uint64_t shot : set) {
    // Unhashed shots are left out; with none hashed there is no medoid and the set gets no
    // suggestions.
    if (shot < app.hash_pairs.size() && app.hash_pairs[static_cast<std::size_t>(shot)]) {
      pairs.push_back(&*app.hash_pairs[static_cast<std::size_t>(shot)]);
    }
  }
  const std::optional<HashPair> medoid = medoid_hash_pair(pairs);
  if (!medoid) return {};
  std::vector<Suggestion> notes;
  for (std::size_t i = 0; i < overview.size(); ++i) {
    const auto members = working_members.find(overview[i].name);
    // A group whose working-timeline members already contain the whole set is not suggested.
    if (members != working_members.end() && holds_every_shot(members->second, set)) continue;
    if (!group_medoids[i]) continue;
    const float db = normalised_distance(medoid->double_gradient_hash, group_medoids[i]->double_gradient_hash);
    const float da = normalised_distance(medoid->gradient_hash, group_medoids[i]->gradient_hash);
    // Each hash alone must stay within the limit, and so must the weighted sum. With limit 51.2,
    // db 0.3 (38.4) and da 0.5 (64) are rejected here, although the weighted 26.88 + 19.2 = 46.08
    // would pass.
    if (128.0f * std::max(db, da) > limit) continue;
    const float d = 128.0f * (0.7f * db + 0.3f * da);
    if (d > limit) continue;
    notes.push_back(Suggestion{i, d});
  }
  // The stable sort keeps overview order among equal distances.
  std::stable_sort(notes.begin(), notes.end(), [](const Suggestion& a, const Suggestion& b) { return a.distance < b.distance; });
  std::vector<std::uint64_t> best;
  for (std::size_t i = 0; i < notes.size() && i < kSuggestionsPerSet; ++i) best.push_back(notes[i].group);
  return best;
}

void compute_group_set_matches(App& app, const std::vector<std::vector<std::uint64_t>>& sets) {
  const std::vector<ColorGroupMembers> overview = build_group_overview(app);
  if (overview.empty()) return;
  std::vector<std::optional<HashPair>> group_medoids;
  group_medoids.reserve(overview.size());
  // The medoids are computed once per group and shared by every set.
  for (const ColorGroupMembers& group : overview) group_medoids.push_back(medoid_hash_pair(group_shots_by_name(app, group.name)));
  // The working timeline's groups by name (a later group of a name replaces an earlier one).
  std::map<std::string, std::vector<std::uint64_t>> working_members;
  for (const ColorGroupMembers& group : app.color_groups) {
    if (group.members.empty()) continue;
    std::vector<std::uint64_t> sorted = group.members;
    std::sort(sorted.begin(), sorted.end());
    working_members.insert_or_assign(group.name, std::move(sorted));
  }
  // E.g. a cluster_threshold of 50 gives 50 / 100 x 128 x 0.8 = 51.2 on the 0..128 scale.
  const float limit = static_cast<float>(app.cluster_threshold) / 100.0f * 128.0f * 0.8f;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (sets[s].empty()) continue;
    // match_groups_to_sets sizes group_set_matches to sets.size() beforehand, so index s is valid.
    app.group_set_matches[s] = suggestions_for_set(app, sets[s], overview, group_medoids, working_members, limit);
  }
}

}  // namespace

std::vector<const HashPair*> group_shots_by_name(const App& app, std::string_view name) {
  std::vector<const HashPair*> pairs;
  add_member_hashes(app.color_groups, name, app.hash_pairs, pairs);
  add_member_hashes(app.color_groups_all, name, app.hash_pairs, pairs);
  // Primary groups index Primary shots, so they are looked up in primary_hash_pairs.
  if (const std::optional<GroupLists> primary = primary_color_groups(app)) {
    add_member_hashes(*primary->groups, name, app.primary_hash_pairs, pairs);
  }
  for (const TimelineSlot& slot : app.timeline_slots) {
    // Each slot's members are resolved against that slot's own hash list.
    add_member_hashes(slot.color_groups, name, slot.hash_pairs, pairs);
    add_member_hashes(slot.color_groups_all, name, slot.hash_pairs, pairs);
  }
  return pairs;
}

// The result is a copy of the chosen pair, so it outlives the pointed-to lists. One pair sums to 0
// and is returned as it is.
std::optional<HashPair> medoid_hash_pair(std::span<const HashPair* const> pairs) {
  if (pairs.empty()) return std::nullopt;
  const std::size_t n = pairs.size();
  // Each distance is computed once and added to both sums. The outer index runs upwards, so
  // every sum still receives its terms in list order and the float sums are those of the
  // plain loop over every other pair.
  std::vector<float> sums(n, 0.0f);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = k + 1; j < n; ++j) {
      // About n x (n - 1) / 2 distances: 100 pairs take 4950 calls.
      const float weighted = cluster_distance(*pairs[k], *pairs[j]).weighted;
      sums[k] += weighted;
      sums[j] += weighted;
    }
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < n; ++k) {
    // The strict comparison keeps the first of equal sums.
    if (sums[k] < sums[best]) best = k;
  }
  return *pairs[best];
}

std::vector<std::vector<std::uint64_t>> match_groups_to_sets(App& app,
                                                             const std::vector<std::vector<std::uint64_t>>& sets) {
  const std::uint64_t n = sets.size();
  // The cache keys are sets_revision, the number of sets and the suggestions option; the set
  // contents are not part of them.
  if (app.sets_revision == app.group_match_revision && n == app.group_match_key &&
      app.allow_group_suggestions == app.group_match_suggestions) {
    return app.group_set_matches;
  }
  // The lists are emptied first, so with suggestions off, or an empty overview, every set gets an
  // empty list.
  app.group_set_matches.assign(sets.size(), {});
  if (app.allow_group_suggestions) compute_group_set_matches(app, sets);
  // The keys are stored only after computing, so the next call with the same keys returns these
  // lists.
  app.group_match_revision = app.sets_revision;
  app.group_match_key = n;
  app.group_match_suggestions = app.allow_group_suggestions;
  return app.group_set_matches;
}

}  // namespace corvane
