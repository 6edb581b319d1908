// Sections: the aspect; the matching pass and start_compare; the preparation worker and its
// poll step; the candidate lists.
#include "app/actions/compare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "app/actions/image/image.h"
#include "app/actions/workers.h"
#include "similarity/hash.h"
#include "similarity/hash_table.h"

namespace corvane {

namespace {

constexpr float kNoDistance = std::numeric_limits<float>::infinity();

std::size_t working_count(const App& app) { return app.current_edl ? app.current_edl->events.size() : 0; }

// A Secondary shot's hash: the prepared one when present, else the base one.
const HashPair* secondary_hash(const HashPairList& prepared, const HashPairList& base, std::size_t i) {
  if (i < prepared.size() && prepared[i]) return &*prepared[i];
  if (i < base.size() && base[i]) return &*base[i];
  return nullptr;
}

const HashPair* entry_of(const HashPairList& list, std::uint64_t j) {
  return j < list.size() && list[static_cast<std::size_t>(j)] ? &*list[static_cast<std::size_t>(j)] : nullptr;
}

// The prepared Primary list for the working aspect when it has one entry per Primary shot.
const HashPairList* usable_prepared_primary(const App& app, const std::optional<WorkingAspect>& aspect) {
  if (!aspect || !prepared_hashes_current(app)) return nullptr;
  const auto list = app.primary_hashes_by_aspect.find(aspect->key);
  if (list == app.primary_hashes_by_aspect.end() || list->second.size() != primary_count(app)) return nullptr;
  return &list->second;
}

// ---- The matching pass ----

struct Match {
  std::optional<std::uint64_t> primary;
  float distance = kNoDistance;
};

// Tells tables apart for the candidate memo: a table is never numbered like one before it.
std::uint64_t next_table_generation() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

bool packed_from(const PackedPrimaryHashes& packed, const App& app, const HashPairList& list) {
  return packed.storage == static_cast<const void*>(list.data()) && packed.count == list.size() &&
         packed.slot_id == app.current_slot_id && packed.primary_slot_id == app.primary_slot_id &&
         packed.timeline_generation == app.timeline_generation;
}

// Makes `packed_primary_hashes` fit the list. A table the preparation made is kept while it
// fits; base hashes are repacked on every pass, as the App may have changed them in place.
void pack_primary_hashes(App& app, const HashPairList& list) {
  PackedPrimaryHashes& packed = app.packed_primary_hashes;
  if (packed.from_preparation && packed_from(packed, app, list)) return;
  packed = PackedPrimaryHashes{list.data(),        list.size(),           app.current_slot_id,
                               app.primary_slot_id, false,                HashPairTable(list),
                               next_table_generation(), app.timeline_generation};
}

void matching_pass(App& app, const HashPairList& primaries) {
  pack_primary_hashes(app, primaries);
  const HashPairTable& table = app.packed_primary_hashes.table;
  const std::size_t n = working_count(app);
  const std::size_t p_events = app.primary_edl ? app.primary_edl->events.size() : 0;
  const auto cutoff = static_cast<float>(app.match_cutoff);
  const HashPairList& prepared = prepared_hashes_now(app);
  for (std::size_t i = 0; i < n; ++i) {
    Match match;
    const HashPair* hash = secondary_hash(prepared, app.hash_pairs, i);
    if (app.no_link_marks[i]) {
      // Marked: no match.
    } else if (const std::optional<std::uint64_t> manual = app.manual_links[i]) {
      match.primary = manual;
      const HashPair* primary = entry_of(primaries, *manual);
      if (hash && primary) match.distance = hash_pair_distance(*hash, *primary);
    } else if (p_events > 0 && hash) {
      const std::optional<IndexDistance> nearest = nearest_entry(*hash, table, p_events);
      if (nearest && nearest->second <= cutoff) match = Match{nearest->first, nearest->second};
    }
    app.auto_matches[i] = match.primary;
    app.match_distances[i] = match.distance;
  }
  app.compare_dirty = false;
}

ComparePrepInputs current_inputs(const App& app) {
  ComparePrepInputs inputs;
  inputs.generation = app.timeline_generation;
  inputs.slot_id = app.current_slot_id;
  inputs.shot_count = working_count(app);
  inputs.primary_slot_id = app.primary_slot_id;
  inputs.primary_count = primary_count(app);
  inputs.thumb_pixels = app.thumb_pixels;
  inputs.thumb_pngs = app.thumb_pngs;
  inputs.primary_thumb_pixels = app.primary_thumb_pixels;
  inputs.primary_thumb_pngs = app.primary_thumb_pngs;
  inputs.thumb_size = {app.thumb_width, app.thumb_height};
  inputs.primary_thumb_size = {app.primary_thumb_width, app.primary_thumb_height};
  return inputs;
}

bool same_buffers(const std::vector<SharedBytes>& a, const std::vector<SharedBytes>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const SharedBytes& x, const SharedBytes& y) {
           return x.shares_buffer_with(y);
         });
}

// Whether a result was made from what the App holds now: the same timeline generation (no
// install of either timeline's pictures since), the same timelines with the same shot counts
// and sizes, and the very same picture buffers. The buffers alone cannot tell: an absent
// picture is absent in every install.
bool inputs_still_current(const App& app, const ComparePrepInputs& inputs) {
  return inputs.generation == app.timeline_generation && inputs.slot_id == app.current_slot_id &&
         inputs.shot_count == working_count(app) &&
         inputs.primary_slot_id == app.primary_slot_id && inputs.primary_count == primary_count(app) &&
         inputs.thumb_size == std::pair{app.thumb_width, app.thumb_height} &&
         inputs.primary_thumb_size == std::pair{app.primary_thumb_width, app.primary_thumb_height} &&
         same_buffers(inputs.thumb_pixels, app.thumb_pixels) && same_buffers(inputs.thumb_pngs, app.thumb_pngs) &&
         same_buffers(inputs.primary_thumb_pixels, app.primary_thumb_pixels) &&
         same_buffers(inputs.primary_thumb_pngs, app.primary_thumb_pngs);
}

void start_compare_preparation(App& app, const std::optional<WorkingAspect>& aspect) {
  auto [tx, rx] = make_channel<ComparePrepResult>();
  ComparePrepJob job{std::move(tx), std::nullopt, std::nullopt, current_inputs(app)};
  if (aspect) {
    job.aspect_ratio = aspect->ratio;
    job.aspect_key = aspect->key;
  }
  app.compare_prep_rx = std::move(rx);
  app.compare_prep_running = true;
  Result<void> started = start_worker_thread([job = std::move(job)]() mutable {
    // A preparation that fails ends without a result, as one whose result no longer fits:
    // the next start_compare tries again.
    try {
      compare_prepare_worker(std::move(job));
    } catch (...) {
    }
  });
  if (!started) {
    // No worker: nothing may wait for one. The next start_compare tries again.
    app.compare_prep_rx.reset();
    app.compare_prep_running = false;
  }
}

// ---- Candidates ----

bool nearer(const Candidate& a, const Candidate& b) { return a.second < b.second; }

// The memo keeps rows of at most kMostMemoRowEntries candidates (a view's page; a longer list
// is rare and costs one scan) and starts over beyond kMostMemoRows rows or kMostMemoEntries
// candidates: far more than a view shows, little memory whatever is asked.
constexpr std::size_t kMostMemoRowEntries = 512;
constexpr std::size_t kMostMemoRows = 1024;
constexpr std::size_t kMostMemoEntries = 16384;

}  // namespace

bool prepared_hashes_current(const App& app) { return app.prepared_generation == app.timeline_generation; }

const HashPairList& prepared_hashes_now(const App& app) {
  static const HashPairList none;
  return prepared_hashes_current(app) ? app.prepared_hash_pairs : none;
}

std::optional<std::uint32_t> aspect_key(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const float ratio = static_cast<float>(height) / static_cast<float>(width);
  const float key = std::round(ratio * 1000.0f);
  if (key >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  if (key < 1.0f) return 1;
  return static_cast<std::uint32_t>(key);
}

std::optional<WorkingAspect> working_aspect(const App& app) {
  std::uint32_t width = app.thumb_width;
  std::uint32_t height = app.thumb_height;
  if (app.current_edl && app.current_edl->width.value_or(0) != 0 && app.current_edl->height.value_or(0) != 0) {
    width = *app.current_edl->width;
    height = *app.current_edl->height;
  }
  const std::optional<std::uint32_t> key = aspect_key(width, height);
  if (!key) return std::nullopt;
  return WorkingAspect{static_cast<float>(height) / static_cast<float>(width), *key};
}

std::size_t primary_count(const App& app) {
  return std::max({app.primary_edl ? app.primary_edl->events.size() : std::size_t{0}, app.primary_thumb_pixels.size(),
                   app.primary_thumb_pngs.size()});
}

void start_compare(App& app) {
  if (!app.current_edl || !app.primary_edl || app.primary_set_ids.empty() || app.set_ids.empty()) return;
  const std::size_t n = working_count(app);
  if (app.auto_matches.size() != n || app.match_distances.size() != n) {
    app.auto_matches.assign(n, std::nullopt);
    app.match_distances.assign(n, kNoDistance);
  }
  if (app.manual_links.size() != n) app.manual_links.assign(n, std::nullopt);
  if (app.no_link_marks.size() != n) app.no_link_marks.assign(n, false);
  app.candidate_choice.resize(n, 0);

  const std::optional<WorkingAspect> aspect = working_aspect(app);
  const HashPairList* prepared_primary = usable_prepared_primary(app, aspect);
  const bool ready =
      prepared_hashes_current(app) && app.prepared_hash_pairs.size() == n && n > 0 && (prepared_primary || !aspect);
  if (!ready && !app.compare_prep_running) start_compare_preparation(app, aspect);
  // Not ready: a first result from the hashes at hand, which the prepared one replaces.
  matching_pass(app, prepared_primary ? *prepared_primary : app.primary_hash_pairs);
}

bool matches_complete(const App& app) {
  const std::size_t n = working_count(app);
  return n != 0 && app.auto_matches.size() == n && app.match_distances.size() == n && app.manual_links.size() == n &&
         app.no_link_marks.size() == n;
}

void refresh_stale_matches(App& app) {
  if (app.compare_dirty || (app.current_edl && !matches_complete(app))) start_compare(app);
}

void compare_prepare_worker(ComparePrepJob job) {
  ComparePrepResult result;
  const ComparePrepInputs& in = job.inputs;
  // The working pictures are cropped to their own aspect as the Primary's are: a picture whose
  // trimmed borders leave another shape is then cropped alike on both sides, and one picture
  // gives one hash whichever timeline shows it.
  result.working_hashes =
      hash_image_batch(in.thumb_pixels, in.thumb_pngs, in.thumb_size.first, in.thumb_size.second,
                       job.aspect_ratio.value_or(0.0f), static_cast<std::size_t>(in.shot_count));
  if (job.aspect_ratio) {
    result.primary_hashes = hash_image_batch(in.primary_thumb_pixels, in.primary_thumb_pngs, in.primary_thumb_size.first,
                                             in.primary_thumb_size.second, *job.aspect_ratio,
                                             static_cast<std::size_t>(in.primary_count));
    result.primary_table = HashPairTable(*result.primary_hashes);
  }
  result.aspect_key = job.aspect_key;
  result.inputs = std::move(job.inputs);
  (void)job.sender.send(std::move(result));
}

void take_compare_prep_result(App& app, Window& window) {
  if (!app.compare_prep_rx) return;
  TryRecv<ComparePrepResult> message = app.compare_prep_rx->try_recv();
  if (message.status == RecvStatus::Empty) return;
  app.compare_prep_rx.reset();
  app.compare_prep_running = false;
  if (message.status == RecvStatus::Disconnected) return;
  ComparePrepResult& result = *message.value;
  if (!inputs_still_current(app, result.inputs)) {
    // Hashes of pictures the timelines no longer show: a fresh run replaces them.
    start_compare(app);
    return;
  }
  if (app.prepared_generation != app.timeline_generation) {
    // Lists of an earlier generation describe other pictures.
    forget_primary_hash_copies(app);
    app.prepared_generation = app.timeline_generation;
  }
  app.prepared_hash_pairs = std::move(result.working_hashes);
  if (result.primary_hashes && result.aspect_key) {
    const HashPairList& list =
        app.primary_hashes_by_aspect.insert_or_assign(*result.aspect_key, std::move(*result.primary_hashes))
            .first->second;
    if (result.primary_table && result.primary_table->size() == list.size()) {
      app.packed_primary_hashes = PackedPrimaryHashes{list.data(),
                                                      list.size(),
                                                      app.current_slot_id,
                                                      app.primary_slot_id,
                                                      true,
                                                      std::move(*result.primary_table),
                                                      next_table_generation(),
                                                      app.timeline_generation};
    }
  }
  start_compare(app);
  window.request_repaint();
}

const HashPairList& primary_hashes_for_aspect(const App& app) {
  if (!app.current_edl) return app.primary_hash_pairs;
  const std::optional<WorkingAspect> aspect = working_aspect(app);
  if (!aspect || !prepared_hashes_current(app)) return app.primary_hash_pairs;
  const auto list = app.primary_hashes_by_aspect.find(aspect->key);
  return list != app.primary_hashes_by_aspect.end() ? list->second : app.primary_hash_pairs;
}

const HashPairTable* packed_primary_table(const App& app, const HashPairList& primaries) {
  const PackedPrimaryHashes& packed = app.packed_primary_hashes;
  return packed_from(packed, app, primaries) ? &packed.table : nullptr;
}

std::vector<Candidate> nearest_primary_candidates(const App& app, std::uint64_t s, std::size_t n,
                                                  std::optional<float> cutoff) {
  if (n == 0) return {};
  const HashPair* hash = secondary_hash(prepared_hashes_now(app), app.hash_pairs, static_cast<std::size_t>(s));
  if (!hash) return {};
  const HashPairList& primaries = primary_hashes_for_aspect(app);
  CandidateMemo& memo = app.candidate_memo;
  const HashPairTable* table = packed_primary_table(app, primaries);
  std::uint64_t generation = table ? app.packed_primary_hashes.generation : 0;
  if (table && memo.own_table.storage) {
    memo.own_table = PackedPrimaryHashes{};
  } else if (!table) {
    // No matching pass since the hashes came: the memo's own packed copy of the list, trusted
    // as the App's table is (the same list, the same timelines).
    if (!packed_from(memo.own_table, app, primaries)) {
      PackedPrimaryHashes own{primaries.data(),        primaries.size(),         app.current_slot_id,
                              app.primary_slot_id,     false,                    HashPairTable(primaries),
                              next_table_generation(), app.timeline_generation};
      memo.own_table = std::move(own);
    }
    table = &memo.own_table.table;
    generation = memo.own_table.generation;
  }
  if (memo.generation != generation) {
    memo.rows.clear();
    memo.entries = 0;
    memo.generation = generation;
  }
  const auto same_cutoff = [](std::optional<float> a, std::optional<float> b) {
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(float)) == 0);
  };
  for (const CandidateRow& row : memo.rows) {
    if (row.shot == s && row.count == n && same_cutoff(row.cutoff, cutoff) && row.query == *hash) return row.candidates;
  }
  std::vector<Candidate> found = nearest_entries(*hash, *table, table->size(), n, cutoff);
  if (found.size() > kMostMemoRowEntries) return found;
  if (memo.rows.size() >= kMostMemoRows || memo.entries + found.size() > kMostMemoEntries) {
    memo.rows.clear();
    memo.entries = 0;
  }
  memo.entries += found.size();
  memo.rows.push_back(CandidateRow{s, n, cutoff, *hash, found});
  return found;
}

std::optional<Candidate> shot_distance(const HashPair& primary, const HashPairList& prepared_hash_pairs,
                                       std::uint64_t j, const std::optional<HashPair>& base) {
  const HashPair* hash = entry_of(prepared_hash_pairs, j);
  if (!hash && base) hash = &*base;
  if (!hash) return std::nullopt;
  return Candidate{j, hash_pair_distance(primary, *hash)};
}

void candidates_within_threshold(App& app, std::uint64_t p) {
  std::vector<Candidate> candidates;
  const HashPairList& primaries = primary_hashes_for_aspect(app);
  const HashPair* primary = entry_of(primaries, p);
  if (primary && !app.hash_pairs.empty()) {
    const auto cutoff = static_cast<float>(app.match_cutoff);
    for (std::size_t j = 0; j < app.hash_pairs.size(); ++j) {
      const std::optional<Candidate> c = shot_distance(*primary, prepared_hashes_now(app), j, app.hash_pairs[j]);
      if (c && c->second <= cutoff) candidates.push_back(*c);
    }
    std::stable_sort(candidates.begin(), candidates.end(), nearer);
    if (candidates.size() > 8) candidates.resize(8);
  }
  app.link_shots_state = LinkShotsState{std::nullopt, p, {}, std::move(candidates), true};
}

}  // namespace corvane
