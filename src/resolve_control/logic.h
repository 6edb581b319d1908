// Setting values and timeline lookups shared by the Resolve operations: the readers and
// writers of Resolve's loosely written setting texts, the text normalisers of the colour-name
// matchers, and the read-only lookups most workflows start with (unique ids, the video items
// of a timeline in record order, a timeline by name, timeline and clip formats).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/py.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

struct Resolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Ordered by area (in 64 bits), then width, then height.
bool resolution_less(const Resolution& a, const Resolution& b) noexcept;

// 1280x720 up to 7680x4320; stands in for an empty list of configured resolutions.
const std::vector<Resolution>& default_output_resolutions();

// The text under which a number goes to SetSetting: a whole number (within 0.0001) as a
// plain integer clamped to 0..4294967295, else three decimals without trailing zeros.
std::string format_setting_number(double number);

// True only for "1", "on", "On", "ON", "yes", "YES", "true", "True", "TRUE" after trimming.
bool parse_setting_bool(std::string_view text) noexcept;

// A frame rate from texts such as "23.976", "24000/1001", "29.97 DF", "FPS: 25".
std::optional<double> parse_frame_rate_text(std::string_view text);

struct FrameRateText {
  double fps = 0.0;
  bool drop_frame = false;
};
// The rate of `parse_frame_rate_text` with a drop-frame flag: the upper-cased text ends in
// "DF" or holds "DF" as a word of ASCII letters and digits.
std::optional<FrameRateText> frame_rate_text_is_drop_frame(std::string_view text);

// The first two runs of ASCII digits that fit 32 bits, as width and height; none when there
// are fewer than two or either is 0.
std::optional<Resolution> parse_resolution_text(std::string_view text);
// The largest by area, width, height (the later of equals); the default list's for an empty list.
Resolution largest_resolution(const std::vector<Resolution>& list);

// Copies without Unicode white space and "-" (and, for the second, "." and "_"); case kept.
std::string strip_spaces_and_dashes(std::string_view text);
std::string strip_name_separators(std::string_view text);
// `text` contains `phrase`, or `compact` (the text through strip_spaces_and_dashes) contains
// the phrase stripped the same way.
bool contains_loosely(std::string_view text, std::string_view compact, std::string_view phrase);

// The names of `list` that `keys` holds, then the rest, each once, both in list order.
std::vector<std::string> order_setting_key_candidates(const std::set<std::string>& keys,
                                                      const std::vector<std::string>& list);
// Appends the trimmed text unless it is empty or `seen` already holds its lower-cased form.
void push_unique_text(std::vector<std::string>& list, std::set<std::string>& seen, std::string text);

// object.method() as it came, when it is text that is not blank.
std::optional<std::string> call_method_nonblank_text(PyObject* object, std::string_view method);
// GetUniqueId() as it came, when it is text that is not blank.
std::optional<std::string> item_unique_id(PyObject* object);

struct VideoTrackItem {
  py::Ref item;
  std::int64_t start = 0;
  std::uint64_t position = 0;  // index in its track's item list
  std::int32_t track = 0;      // from 1
};
// The items of all video tracks sorted by start, track, position. Fails with the exception
// of a GetStart() call or "GetStart returned non-numeric".
Result<std::vector<VideoTrackItem>> list_video_track_items(PyObject* timeline);

// Frame rate (24 when unreadable), drop frame and resolution of a timeline, each read from
// the project only when the timeline's call raises. Never fails.
TimelineSettings read_timeline_settings(PyObject* timeline, PyObject* project);
// The "Resolution" clip property, else the first property named "resolution" in any case.
std::optional<Resolution> read_current_clip_resolution(PyObject* item);

}  // namespace corvane
