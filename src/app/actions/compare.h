// Comparing the working (Secondary) timeline with the Primary timeline, on the UI thread.
//
// Shot links: the one place that changes a link (`set_link_state`), the five user actions
// that call it, the pair's link table (`link_tables`), the copy of the chosen links under the
// Primary's name (`saved_links_by_name`) and the working lists `manual_links` and
// `no_link_marks` rebuilt from them. Every change is one undo entry while a timeline pair is
// set, recomputes the matches and asks for one colour-group re-sync.
//
// Compare: `start_compare` brings `auto_matches` and `match_distances` up to date with one
// matching pass (every Secondary shot: its manual link, else the nearest Primary shot within
// `match_cutoff`), and starts the compare preparation when the prepared hashes are missing:
// a worker thread that hashes the working pictures with their borders trimmed and the Primary
// pictures cropped to the working aspect. Its result is taken by the per-frame poll and
// dropped silently when the timelines or their pictures changed meanwhile, which the App's
// timeline generation tells (a fresh run follows); prepared hashes count only in the
// generation they were made in. Distances are `hash_pair_distance`, so the pass, the
// candidates and the exports agree on every tie and every cutoff test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

// ---- Shot links ----

// Repeated options go (first ones kept); a Primary that is not an option becomes the first
// option, or none without options.
void normalize_shot_link(ShotLink& link);

// A copy of the pair's links brought to n entries; n new links when the pair has none.
std::vector<ShotLink> stored_links_for_pair(const App& app, std::uint64_t secondary_slot_id,
                                            std::uint64_t primary_slot_id, std::size_t n);

// Writes one shot's change into the pair's table (linking moves p away from every other
// shot) and into the links saved under the Primary's name.
void persist_links(App& app, std::uint64_t s, bool link, std::uint64_t p, bool mark);

// Saves a copy of `manual_links` under the Primary's name.
void store_links_for_pair(App& app);

// Rebuilds the working links from the pair's table, else from the links saved under the
// Primary's name; without a pair every link and mark is cleared. Then, with a pair, saves
// them under the Primary's name, and recomputes the matches.
void restore_saved_links(App& app);

// One undo entry when the two lists differ.
void record_link_change(App& app, std::uint64_t secondary_slot_id, std::uint64_t primary_slot_id,
                        std::vector<ShotLink> before, std::vector<ShotLink> after);

// The one place that changes a link: shot s linked to p (link true) or not, with the mark.
void set_link_state(App& app, std::uint64_t s, bool link, std::uint64_t p, bool mark);

// The user actions. Out-of-range shots, or no working shots, change nothing and say nothing.
void link_secondary_to_primary(App& app, std::uint64_t s, std::uint64_t p);
void clear_link(App& app, std::uint64_t s);
void mark_no_link(App& app, std::uint64_t s);
void clear_no_link(App& app, std::uint64_t s);
// Marks every shot in view as having no link: all changes first, then one matching pass and
// one colour-group re-sync; "Unlinked {n} shot(s) in view".
void unlink_shots_in_view(App& app);

// Whether the unlink takes shot i: the Compare view shows it (link_filter.h) and it is not yet
// marked as having no link. `grouped` is `grouped_shots` of the group overview; shots past it
// are in no group.
bool shot_in_view_filter(const App& app, const std::vector<bool>& grouped, std::uint64_t i);

// ---- Compare ----

// Prepared hashes hold only for the pictures they were made from, those of their timeline
// generation: whether `prepared_hash_pairs` and `primary_hashes_by_aspect` are such, and the
// prepared working hashes when they are (else an empty list: the base hashes stand).
bool prepared_hashes_current(const App& app);
const HashPairList& prepared_hashes_now(const App& app);

// round(height / width x 1000) in 32-bit floats, at least 1, saturating; none when either
// side is 0.
std::optional<std::uint32_t> aspect_key(std::uint32_t width, std::uint32_t height);

struct WorkingAspect {
  float ratio = 0.0f;  // height / width
  std::uint32_t key = 0;
};
// The working EDL's size when it has both, else the thumbnail size; none when unknown.
std::optional<WorkingAspect> working_aspect(const App& app);

// The larger of the Primary's event count and its two picture lists.
std::size_t primary_count(const App& app);

void start_compare(App& app);

// Whether every working shot has its match, distance, link and mark (and there are shots).
bool matches_complete(const App& app);

// `start_compare` when the matches are due or do not fit the working timeline, as the exports
// need them before they write.
void refresh_stale_matches(App& app);

// Thread body: hashes both picture lists and sends one result (a failed send is ignored).
void compare_prepare_worker(ComparePrepJob job);

// The poll's step for the compare preparation: takes its result without waiting.
void take_compare_prep_result(App& app, Window& window);

// The Primary hashes for the working aspect, else the base Primary hashes.
const HashPairList& primary_hashes_for_aspect(const App& app);

using Candidate = std::pair<std::uint64_t, float>;  // shot index, distance

// The packed table of a Primary hash list, when the App holds one made from that very list
// for the current timelines; else none (scan the list).
const HashPairTable* packed_primary_table(const App& app, const HashPairList& primaries);

// The n nearest Primary shots of Secondary shot s, nearest first, lower index first on ties.
// Short lists are remembered in `candidate_memo` for the packed table they came from and the
// very query hash, so a row asked for again costs a look-up; `forget_primary_hash_copies`
// drops them with the table.
std::vector<Candidate> nearest_primary_candidates(const App& app, std::uint64_t s, std::size_t n,
                                                  std::optional<float> cutoff);

// Opens the "Link shots" dialog from Primary shot p with its eight nearest Secondary shots.
void candidates_within_threshold(App& app, std::uint64_t p);

// Secondary shot j's distance to the Primary pair: its prepared hash when present, else its
// base hash; none with neither.
std::optional<Candidate> shot_distance(const HashPair& primary, const HashPairList& prepared_hash_pairs,
                                       std::uint64_t j, const std::optional<HashPair>& base);

}  // namespace corvane
