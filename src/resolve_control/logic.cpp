/*
 * Implements the setting texts, resolution ordering and choice, name normalisers and the read-only
 * timeline and clip lookups declared in logic.h. Every ordering of resolutions goes through
 * resolution_less, and an empty configured list falls back to the default list. The text parsers
 * try a strict reading first and then looser ones, so a number with words around it still parses.
 * The lookups call Resolve's objects through the py helpers and the Python list API, and most
 * failed calls turn into empty or absent results rather than errors.
 */
#include "resolve_control/logic.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "resolve_control/convert.h"
#include "resolve_control/session.h"
#include "util/number_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Copies `text` without Unicode white space and without the ASCII characters in `drop`.
std::string strip_chars(std::string_view text, std::string_view drop) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    // decode_utf8_at moves pos past one code point, so each continue still makes progress and the
    // append copies that code point's original bytes unchanged.
    char32_t cp = decode_utf8_at(text, pos);
    if (is_unicode_white_space(cp)) continue;
    // Only ASCII code points are looked up in drop, which is compared byte by byte, so a
    // multi-byte character is never dropped here.
    if (cp < 0x80 && drop.find(static_cast<char>(cp)) != std::string_view::npos) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

bool resolution_less(const Resolution& a, const Resolution& b) noexcept {
  auto key = [](const Resolution& r) {
    // The area is taken in 64 bits because width times height can exceed 32 bits. Equal areas fall
    // to width, so 1920x1080 sorts before 2160x960, though both cover 2073600 pixels.
    return std::tuple(static_cast<std::uint64_t>(r.width) * r.height, r.width, r.height);
  };
  return key(a) < key(b);
}

const std::vector<Resolution>& default_output_resolutions() {
  static const std::vector<Resolution> list = {{1280, 720},  {1920, 1080}, {2048, 1080}, {2560, 1440},
                                               {3840, 2160}, {4096, 2160}, {5120, 2880}, {7680, 4320}};
  return list;
}

std::string format_setting_number(double number) {
  double rounded = std::round(number);
  // Within 0.0001 of a whole number the value is written as an integer, so 23.99996 gives "24".
  // Clamping before the cast turns -3 into "0" instead of converting a negative double to
  // unsigned.
  if (std::fabs(number - rounded) < 0.0001) {
    double clamped = std::clamp(rounded, 0.0, 4294967295.0);
    return std::to_string(static_cast<std::uint64_t>(clamped));
  }
  // Otherwise three decimals are kept, so 25.5 becomes "25.500" before trimming and 23.976 stays
  // "23.976".
  std::string text = format_f64_fixed(number, 3);
  // Zeros are stripped only after a decimal point, so none are taken from the integer part.
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

bool parse_setting_bool(std::string_view text) noexcept {
  std::string_view t = trim(text);
  for (std::string_view word : {"1", "on", "On", "ON", "yes", "YES", "true", "True", "TRUE"}) {
    if (t == word) return true;
  }
  return false;
}

std::optional<double> parse_frame_rate_text(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  // t is not empty here, so there is a first word; "29.97 DF" gives "29.97".
  std::string_view word = split_white_space(t).front();

  // A fraction wins when both sides parse and the denominator is positive: "24000/1001" gives
  // about 23.976. A zero or negative denominator falls through to the looser readings.
  if (auto slash = word.find('/'); slash != std::string_view::npos) {
    auto left = parse_f64_text(trim(word.substr(0, slash)));
    auto right = parse_f64_text(trim(word.substr(slash + 1)));
    if (!left || !right) return std::nullopt;
    if (*right > 0) return *left / *right;
  }
  if (auto whole = parse_f64_text(t)) return whole;

  // The loose reading skips to the first digit or sign, then keeps digits and at most one point.
  // "FPS: 25" gives "25" and "24/0" gives "24".
  std::string cleaned;
  bool point_taken = false;
  for (char c : t) {
    if (cleaned.empty()) {
      if (is_ascii_digit(c) || c == '+' || c == '-') cleaned += c;
      continue;
    }
    if (is_ascii_digit(c)) {
      cleaned += c;
    } else if (c == '.' && !point_taken) {
      cleaned += c;
      point_taken = true;
    } else {
      break;
    }
  }
  if (!cleaned.empty()) {
    if (auto number = parse_f64_text(cleaned)) return number;
  }
  return parse_f64_text(word);
}

std::optional<FrameRateText> frame_rate_text_is_drop_frame(std::string_view text) {
  auto fps = parse_frame_rate_text(text);
  if (!fps) return std::nullopt;
  std::string upper = to_ascii_upper(trim(text));
  // The suffix test catches "29.97DF", where DF is glued to digits and so is not a separate word.
  bool drop = upper.size() >= 2 && upper.ends_with("DF");
  std::size_t i = 0;
  // Scans runs of ASCII letters and digits: "29.97 DF NTSC" yields "29", "97" and then "DF", which
  // stops the scan; "DFR" does not count.
  while (!drop && i < upper.size()) {
    while (i < upper.size() && !is_ascii_alnum(upper[i])) ++i;
    std::size_t start = i;
    while (i < upper.size() && is_ascii_alnum(upper[i])) ++i;
    drop = std::string_view(upper).substr(start, i - start) == "DF";
  }
  return FrameRateText{*fps, drop};
}

std::optional<Resolution> parse_resolution_text(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  std::size_t i = 0;
  while (i < text.size() && numbers.size() < 2) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // A run too long for 32 bits is skipped and scanning goes on, so later runs can still supply
    // width and height.
    if (auto number = parse_u32_decimal(text.substr(start, i - start))) numbers.push_back(*number);
  }
  // Scanning stops after two numbers, so "0x1080 1920x1080" is rejected rather than read on past
  // the zero.
  if (numbers.size() < 2 || numbers[0] == 0 || numbers[1] == 0) return std::nullopt;
  return Resolution{numbers[0], numbers[1]};
}

Resolution largest_resolution(const std::vector<Resolution>& list) {
  const std::vector<Resolution>& from = list.empty() ? default_output_resolutions() : list;
  Resolution best = from.front();
  for (const Resolution& r : from) {
    // Using !less keeps the later of two equal entries. best starts at front, which exists because
    // the default list is not empty.
    if (!resolution_less(r, best)) best = r;
  }
  return best;
}

std::string strip_spaces_and_dashes(std::string_view text) { return strip_chars(text, "-"); }
std::string strip_name_separators(std::string_view text) { return strip_chars(text, "-._"); }

bool contains_loosely(std::string_view text, std::string_view compact, std::string_view phrase) {
  if (text.find(phrase) != std::string_view::npos) return true;
  // Only the phrase is stripped here, on each call; compact arrives already stripped.
  return compact.find(strip_spaces_and_dashes(phrase)) != std::string_view::npos;
}

std::vector<std::string> order_setting_key_candidates(const std::set<std::string>& keys,
                                                      const std::vector<std::string>& list) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  // Names that keys holds come first, then every name not yet taken. keys {"b"} with list [a, b,
  // a] gives [b, a].
  for (const std::string& name : list) {
    if (keys.contains(name)) add(name);
  }
  for (const std::string& name : list) add(name);
  return out;
}

void push_unique_text(std::vector<std::string>& list, std::set<std::string>& seen, std::string text) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  // seen holds the lower-cased form while list keeps the trimmed original, so "24 df" after "24
  // DF" is dropped.
  if (seen.insert(to_ascii_lower(trimmed)).second) list.emplace_back(trimmed);
}

std::optional<std::string> call_method_nonblank_text(PyObject* object, std::string_view method) {
  auto id = py::call_method(object, method);
  if (!id) return std::nullopt;
  auto text = py::text_of(id->get());
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> item_unique_id(PyObject* object) { return call_method_nonblank_text(object, "GetUniqueId"); }

Result<std::vector<VideoTrackItem>> list_video_track_items(PyObject* timeline) {
  std::int32_t tracks = 0;
  // A failed or non-integer track count means zero tracks and an empty list, not an error.
  if (auto count = py::call_method(timeline, "GetTrackCount", {"video"})) tracks = py::int32_of(count->get()).value_or(0);
  std::vector<VideoTrackItem> items;
  for (std::int32_t track = 1; track <= tracks; ++track) {
    auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
    // A track whose list cannot be read is skipped, whereas a failing GetStart aborts the whole
    // listing.
    if (!list || !py::is_list(list->get())) continue;
    Py_ssize_t size = PyList_Size(list->get());
    for (Py_ssize_t i = 0; i < size; ++i) {
      py::Ref item = py::Ref::borrow(PyList_GetItem(list->get(), i));
      auto start = py::call_method(item.get(), "GetStart");
      if (!start) return start.error();
      auto frame = py_to_i64_lenient(start->get());
      if (!frame) return Error("GetStart returned non-numeric");
      items.push_back({std::move(item), *frame, static_cast<std::uint64_t>(i), track});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const VideoTrackItem& a, const VideoTrackItem& b) {
    // Items at the same start are ordered by track, so a clip on track 1 precedes one on track 2
    // at the same frame.
    return std::tie(a.start, a.track, a.position) < std::tie(b.start, b.track, b.position);
  });
  return items;
}

TimelineSettings read_timeline_settings(PyObject* timeline, PyObject* project) {
  SessionFrameRate rate = read_session_frame_rate(timeline, project);
  TimelineSettings settings;
  settings.fps_num = rate.num;
  settings.fps_den = rate.den;
  settings.drop_frame = rate.drop_frame;
  // A width or height of 0 is treated as unread rather than as a real size.
  auto nonzero = [](std::optional<std::uint32_t> value) -> std::optional<std::uint32_t> {
    if (value && *value == 0) return std::nullopt;
    return value;
  };
  settings.width = nonzero(get_setting_u32_fallback(timeline, project, "timelineResolutionWidth"));
  settings.height = nonzero(get_setting_u32_fallback(timeline, project, "timelineResolutionHeight"));
  return settings;
}

std::optional<Resolution> read_current_clip_resolution(PyObject* item) {
  if (auto text = call_method_str_string(item, "GetClipProperty", "Resolution")) {
    if (auto resolution = parse_resolution_text(*text)) return resolution;
  }
  for (const SettingEntry& entry : method_dict_pairs(item, "GetClipProperty")) {
    // The first key that matches in any case decides, even when its value does not parse.
    if (equals_ignore_ascii_case(entry.key, "resolution")) return parse_resolution_text(entry.value);
  }
  return std::nullopt;
}

}  // namespace corvane
