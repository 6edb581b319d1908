/*
 * Builds the events of the perceptual EDL export and writes them to a file the user picks.
 * write_synthetic_edl needs a working EDL with one set id per event, takes the Primary form when a
 * Primary EDL with events is loaded and the perceptual form otherwise, then asks for a path. In
 * the Primary form choose_primary picks each working shot's Primary shot (a manual link, then an
 * automatic match, then the nearest base hash) and the event takes that shot's start; the packed
 * hash table is built only when the hash search is first needed. The perceptual form takes each
 * start from perceptual_record_in.
 */
#include "app/actions/synthetic_edl.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "app/actions/compare.h"
#include "app/actions/record_ranges.h"
#include "app/actions/timelines.h"
#include "edl/edl.h"
#include "similarity/hash.h"
#include "similarity/hash_table.h"
#include "util/name_filters.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Bounds-checked lookup: an index past the end gives nullptr, and the 64-bit index is narrowed
// only after the check.
template <typename List>
auto entry(const List& list, std::uint64_t i) -> const typename List::value_type* {
  return i < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

// A missing entry and an entry holding no index both come back as nullopt.
std::optional<std::uint64_t> optional_entry(const OptionalIndexList& list, std::uint64_t i) {
  const auto* value = entry(list, i);
  return value ? *value : std::nullopt;
}

// An index past the end and an entry without a hash pair both give nullptr.
const HashPair* hash_entry(const HashPairList& list, std::uint64_t i) {
  const auto* value = entry(list, i);
  return value && *value ? &**value : nullptr;
}

// The event as the working EDL has it, the reel naming its own source in point: src_in 86400 gives
// CT_86400.
SyntheticEdlEvent unchanged_event(const EdlEvent& event) {
  return SyntheticEdlEvent{event.rec_in, event.rec_out, event.src_in, event.src_out,
                           "CT_" + std::to_string(event.src_in)};
}

// The working shot's Primary shot and, when both hashes are known, their distance.
struct PrimaryChoice {
  std::optional<std::uint64_t> primary;
  std::optional<float> distance;
  // Set only for a manual link; primary_form_events counts such shots as locked rather than
  // matched.
  bool locked = false;
};

// The base Primary hashes packed, for the shots without a match: made once per export, when
// the first such shot comes.
class BasePrimaryTable {
 public:
  explicit BasePrimaryTable(const HashPairList& hashes) : hashes_(hashes) {}
  // The table is built from hashes_ on the first call and reused after; hashes_ is held by
  // reference, so the list must outlive this object.
  const HashPairTable& get() {
    if (!made_) made_.emplace(hashes_);
    return *made_;
  }

 private:
  const HashPairList& hashes_;
  std::optional<HashPairTable> made_;
};

PrimaryChoice choose_primary(const App& app, std::uint64_t i, std::uint64_t p_count, BasePrimaryTable& primaries) {
  PrimaryChoice choice;
  const HashPair* hash = hash_entry(app.hash_pairs, i);
  const std::optional<std::uint64_t> manual = optional_entry(app.manual_links, i);
  const std::optional<std::uint64_t> automatic = optional_entry(app.auto_matches, i);
  // Links are checked against p_count: one pointing past the Primary EDL's events is passed over
  // and the next source is tried.
  if (manual && *manual < p_count) {
    choice.primary = manual;
    choice.locked = true;
  } else if (automatic && *automatic < p_count) {
    choice.primary = automatic;
  } else if (hash) {
    // The base hashes decide here, whatever the cutoff; the first of equal distances wins.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(p_count, app.primary_hash_pairs.size()));
    if (const std::optional<IndexDistance> nearest = nearest_entry(*hash, primaries.get(), end)) {
      choice.primary = nearest->first;
      choice.distance = nearest->second;
    }
    // The search already gave the distance, so the distance step below is skipped; a shot with no
    // hash and no valid link leaves with nothing chosen.
    return choice;
  }
  // For a linked or matched shot the distance exists only when both the working and the Primary
  // hash are known; without it the shot never counts as high-dist.
  if (choice.primary) {
    if (const HashPair* primary = hash_entry(app.primary_hash_pairs, *choice.primary); hash && primary) {
      choice.distance = hash_pair_distance(*hash, *primary);
    }
  }
  return choice;
}

std::string numbered_reel(std::size_t i) {
  char reel[32];
  std::snprintf(reel, sizeof reel, "R%03zu", i + 1);
  return reel;
}

}  // namespace

PrimaryFormEvents primary_form_events(const App& app) {
  PrimaryFormEvents out;
  const EdlData& edl = *app.current_edl;
  const EdlData& primary_edl = *app.primary_edl;
  const std::uint64_t p_count = primary_edl.events.size();
  const auto cutoff = static_cast<float>(app.match_cutoff);
  out.events.reserve(edl.events.size());
  BasePrimaryTable primaries(app.primary_hash_pairs);
  for (std::size_t i = 0; i < edl.events.size(); ++i) {
    const EdlEvent& event = edl.events[i];
    // A no-link mark wins over everything, a manual link included; shots past the end of the marks
    // count as unmarked.
    if (i < app.no_link_marks.size() && app.no_link_marks[i]) {
      out.unmatched += 1;
      out.events.push_back(unchanged_event(event));
      continue;
    }
    const PrimaryChoice choice = choose_primary(app, i, p_count, primaries);
    if (choice.primary) {
      choice.locked ? out.locked += 1 : out.matched += 1;
      const std::uint64_t p = *choice.primary;
      // The start is the Primary shot's synthetic record in when known, else its source in point;
      // the length is the working event's, so start 1000 and a 48-frame event give source 1000 to
      // 1048.
      const std::uint64_t start =
          optional_entry(app.synthetic_record_in, p).value_or(primary_edl.events[static_cast<std::size_t>(p)].src_in);
      out.events.push_back(SyntheticEdlEvent{event.rec_in, event.rec_out, start,
                                             saturating_add(start, event_duration(event)),
                                             "CT_" + std::to_string(start)});
    } else {
      out.unmatched += 1;
      out.events.push_back(unchanged_event(event));
    }
    // High-dist is counted on top of locked or matched; a distance equal to the cutoff does not
    // count.
    if (choice.distance && *choice.distance > cutoff) out.high_dist += 1;
  }
  return out;
}

std::vector<SyntheticEdlEvent> perceptual_form_events(const App& app) {
  const EdlData& edl = *app.current_edl;
  const OptionalIndexList starts = perceptual_record_in(edl, app.set_ids, app.hash_pairs);
  std::vector<SyntheticEdlEvent> events;
  events.reserve(edl.events.size());
  for (std::size_t i = 0; i < edl.events.size(); ++i) {
    const EdlEvent& event = edl.events[i];
    // A shot without a perceptual start gets source in 0.
    const std::uint64_t start = starts[i].value_or(0);
    events.push_back(SyntheticEdlEvent{event.rec_in, event.rec_out, start,
                                       saturating_add(start, event_duration(event)),
                                       event.clip_name ? edl_reel_name(*event.clip_name) : numbered_reel(i)});
  }
  return events;
}

void write_synthetic_edl(App& app, Window& window) {
  refresh_stale_matches(app);
  if (!app.current_edl) {
    app.status = "Import EDL first";
    return;
  }
  const EdlData& edl = *app.current_edl;
  // Both forms require one set id per event, so any mismatch in count stops the export.
  if (app.set_ids.size() != edl.events.size()) {
    app.status = "Cluster shots first";
    return;
  }
  // A Primary EDL with no events falls back to the perceptual form.
  const bool primary_form = app.primary_edl && !app.primary_edl->events.empty();
  PrimaryFormEvents built;
  if (primary_form) {
    built = primary_form_events(app);
  } else {
    built.events = perceptual_form_events(app);
  }

  const std::string default_name =
      sanitize_file_name_chars(app.current_name.value_or("Timeline") + app.export_suffix) + ".edl";
  const std::optional<std::string> path = window.save_file_dialog(FileFilter{"EDL", {"edl"}}, default_name);
  if (!path) return;
  // Unlike the round-trip, an EDL without a drop-frame flag is written as non-drop.
  Result<void> written = write_edl(*path, built.events, edl.fps_num, edl.fps_den, edl.drop_frame.value_or(false),
                                   edl.width, edl.height);
  if (!written) {
    app.status = "Synthetic EDL error: " + written.error().full();
    return;
  }
  app.status = "Synthetic EDL written: " + utf8_lossy(*path);
  // The counts are appended only in the Primary form; the perceptual form fills none of them.
  if (primary_form) {
    app.status += " (locked " + std::to_string(built.locked) + ", matched " + std::to_string(built.matched) +
                  ", high-dist " + std::to_string(built.high_dist) + ", unmatched " + std::to_string(built.unmatched) +
                  ")";
  }
}

}  // namespace corvane
