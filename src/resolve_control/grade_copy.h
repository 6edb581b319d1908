// Copying grades from a Primary timeline to the matched clips of a Current timeline: the
// grade of every node-stack layer, the Primary clip's input transform and its colour group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/record_span.h"
#include "resolve_control/session.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

struct GradeCopyRequest {
  std::string primary_timeline;
  std::string current_timeline;
  std::vector<RecordSpan> primary_spans;
  std::uint32_t primary_fps_num = 24;
  std::uint32_t primary_fps_den = 1;
  std::vector<RecordSpan> current_spans;
  std::uint32_t current_fps_num = 24;
  std::uint32_t current_fps_den = 1;
  std::vector<std::optional<std::uint64_t>> shot_matches;  // per Current shot, its Primary shot
  bool protect_grouped_shots = false;
  // The EDLs' clip names, per event of primary_spans and current_spans; empty: none.
  std::vector<std::optional<std::string>> primary_clip_names = {};
  std::vector<std::optional<std::string>> current_clip_names = {};
  // Resolve's unique ids of the two timelines, when known: each is then found by its id alone
  // (find_timeline_by_identity, timelines.h), else by its name.
  std::optional<std::string> primary_unique_id = std::nullopt;
  std::optional<std::string> current_unique_id = std::nullopt;
};

struct GradeCopyReport {
  std::vector<std::string> notes;
  std::uint64_t grades_applied = 0;
  std::uint64_t groups_set = 0;
  std::uint64_t groups_cleared = 0;
  std::uint64_t idts_applied = 0;
  std::uint64_t grouped_skipped = 0;
  std::uint64_t unmatched = 0;
  std::uint64_t missing_primary = 0;
  std::uint64_t missing_current = 0;
  TimelineIdentity current_timeline = {};  // the timeline written, as Resolve names it
  // The step that ended the copy after it had written something ("CopyGrades failed: {e}"):
  // the counts say what was written before it.
  std::optional<std::string> stopped = std::nullopt;

  friend bool operator==(const GradeCopyReport&, const GradeCopyReport&) = default;
};

// Needs the interpreter lock and the session lock; uses the session's project only. Puts the
// current timeline and the layer setting back before it returns, also when CopyGrades raises.
Result<GradeCopyReport> copy_grades_between_timelines(const GradeCopyRequest& request, ResolveSession& session);

Result<GradeCopyReport> copy_grades_session(const GradeCopyRequest& request);

Result<GradeCopyReport> copy_grades_with_groups(std::string_view primary_timeline, std::string_view current_timeline,
                                                std::vector<RecordSpan> primary_spans, std::uint32_t primary_fps_num,
                                                std::uint32_t primary_fps_den, std::vector<RecordSpan> current_spans,
                                                std::uint32_t current_fps_num, std::uint32_t current_fps_den,
                                                std::vector<std::optional<std::uint64_t>> shot_matches,
                                                bool protect_grouped_shots,
                                                std::vector<std::optional<std::string>> primary_clip_names = {},
                                                std::vector<std::optional<std::string>> current_clip_names = {});

}  // namespace corvane
