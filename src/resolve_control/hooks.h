// Session operations on timeline formats and on building timelines from bins:
//   - reading a timeline's frame rate, drop frame and resolution;
//   - conforming a timeline to its source media (rate, resolution, output sizing, monitor
//     size, SDI link), or to the configured output list after an import;
//   - writing the SDI link mode or a timeline's resolution alone;
//   - one timeline per clip of the current bin, or one per sub-bin of it.
// A timeline is found by find_timeline_by_identity (timelines.h), with its errors.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/logic.h"
#include "resolve_control/timeline_identity.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

// What a conform wrote.
struct TimelineConformResult {
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  bool drop_frame = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<Resolution> output;   // present when Resolve accepted an output size
  std::optional<Resolution> monitor;  // present when Resolve accepted a monitor size
  bool sdi_link_applied = false;
  TimelineIdentity timeline = {};  // the timeline conformed, as Resolve names it

  friend bool operator==(const TimelineConformResult&, const TimelineConformResult&) = default;
};

// A timeline's settings, with the timeline they were read from as Resolve names it then.
struct FoundTimelineSettings {
  TimelineSettings settings;
  TimelineIdentity timeline;

  friend bool operator==(const FoundTimelineSettings&, const FoundTimelineSettings&) = default;
};

// The current timeline's settings; its rate becomes the session's.
Result<TimelineSettings> current_timeline_settings();
Result<FoundTimelineSettings> named_timeline_settings(const TimelineIdentity& timeline);

// Makes the timeline current and matches its rate and resolution to its source clip, then
// writes the output size, the monitor size and the SDI link mode.
Result<TimelineConformResult> conform_timeline_settings(const TimelineIdentity& timeline,
                                                        const std::vector<Resolution>& output_resolutions,
                                                        SdiLinkMode sdi_link);
// The same for a timeline just imported: its resolution is the largest configured output.
Result<TimelineConformResult> conform_imported_timeline_settings(const TimelineIdentity& timeline,
                                                                 const std::vector<Resolution>& output_resolutions,
                                                                 SdiLinkMode sdi_link);

// Whether some SDI link setting of the current timeline or project accepted the mode.
Result<bool> set_sdi_link(SdiLinkMode sdi_link);
// Writes the timeline's resolution alone; gives the timeline written, as Resolve names it.
Result<TimelineIdentity> set_named_timeline_resolution(const TimelineIdentity& timeline, std::uint32_t width,
                                                       std::uint32_t height);

// The frame-rate text for a clip rate, as a timeline made from the clip is given it. Without
// interlaced handling NTSC rates are cut to their whole part (23.976 gives "23").
std::string frame_rate_setting_text(double fps, bool use_resolve_interlaced_timeline_handling);

// `base` when it is not taken, else "{base} ({n})" with the first free n from 2 to 9999 (the
// base itself when all are taken). The chosen name joins `taken`; `made_unique` tells whether
// the base was taken.
std::string unique_name_in(std::set<std::string>& taken, const std::string& base, bool& made_unique);

struct BinTimelinesResult {
  std::vector<TimelineIdentity> created_timelines;  // with the unique ids Resolve gave them
  std::vector<std::string> messages;
  std::uint64_t processed = 0;
  std::uint64_t created = 0;
  std::uint64_t made_unique = 0;
  std::uint64_t failed = 0;

  friend bool operator==(const BinTimelinesResult&, const BinTimelinesResult&) = default;
};

// One timeline per clip of the current bin, named "{clip}{suffix}".
Result<BinTimelinesResult> create_timeline_from_current_bin(std::string_view suffix,
                                                            bool use_resolve_interlaced_timeline_handling);
// One timeline per sub-bin of the current bin holding its clips, named after the sub-bin
// (with an "EpNN " prefix when the name carries an episode number) and the suffix.
Result<BinTimelinesResult> create_timelines_per_subbin(std::string_view suffix,
                                                       bool use_resolve_interlaced_timeline_handling);

}  // namespace corvane
