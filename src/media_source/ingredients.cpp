/*
 * Turns the XMP ingredient rows of a MediaScan into the identity keys that belong to one clip.
 * Each row's "time:" part string is mapped to a frame range, and the rows that overlap the clip's
 * source range are kept. Time texts are parsed into 128-bit ratios and converted to frames with an
 * overflow check at each step, so a malformed or huge value yields no mapping rather than a wrong
 * one. When nothing maps, the selection falls back to the scan's single identity or to a key built
 * from the clip path, and records a note. Audio rows are skipped both when choosing keys and when
 * cutting a scan down to one key, so the two functions see the same identities.
 */
#include "media_source/ingredients.h"

#include <array>
#include <limits>

#include "media_source/xmp.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/unique_texts.h"

namespace corvane {

namespace {

using u128 = unsigned __int128;

// Upper bound for frame results, and the value a part's end saturates to.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Accepts an optional leading '+' followed by one or more ASCII digits. "+12" gives 12, while "",
// "+", "1 2" or a value past 2^128 - 1 give none, because each multiply and add is checked for
// wraparound.
std::optional<u128> parse_u128_decimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  u128 value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(value, u128{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, u128(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

// Frames of the time n / d at the rate num / den, rounded half up; none on overflow, a zero
// divisor or a result past the signed 64-bit range.
std::optional<std::int64_t> time_to_frames(u128 n, u128 d, std::uint32_t num, std::uint32_t den) {
  u128 scaled;
  u128 divisor;
  if (__builtin_mul_overflow(n, u128{num}, &scaled)) return std::nullopt;
  if (__builtin_mul_overflow(d, u128{den}, &divisor)) return std::nullopt;
  if (divisor == 0) return std::nullopt;
  // Adding half the divisor before the integer division rounds half up: time 1/2 at rate 25/1
  // gives (25 + 1) / 2 = 13 frames for 12.5.
  if (__builtin_add_overflow(scaled, divisor / 2, &scaled)) return std::nullopt;
  const u128 frames = scaled / divisor;
  // Results above the signed 64-bit maximum are refused rather than wrapped by the cast.
  if (frames > static_cast<u128>(kI64Max)) return std::nullopt;
  return static_cast<std::int64_t>(frames);
}

// [start, end) of an ingredient's part string in frames, or none when it cannot be mapped.
std::optional<std::pair<std::int64_t, std::int64_t>> part_frames(const XmpIngredient& row,
                                                                 std::uint32_t num,
                                                                 std::uint32_t den) {
  // to_part is preferred; from_part is used only when to_part is absent, not when it is blank.
  const std::optional<std::string>& part = row.to_part ? row.to_part : row.from_part;
  if (!part) return std::nullopt;
  std::string_view text = trim(*part);
  if (!text.starts_with("time:")) return std::nullopt;
  text = trim(text.substr(5));
  std::string_view start_text = text;
  std::string_view duration_text;
  // The first 'd' splits start from duration: "time:10f2d4f2" gives start "10f2" and duration
  // "4f2". Without a 'd' the whole text is the start.
  if (const std::size_t d = text.find('d'); d != std::string_view::npos) {
    start_text = trim(text.substr(0, d));
    duration_text = trim(text.substr(d + 1));
  }
  std::optional<XmpTimeValue> start;
  if (!start_text.empty()) {
    // An unparsable start fails the whole part, while an unparsable duration below is treated as
    // absent.
    start = parse_xmp_time_value(start_text);
    if (!start) return std::nullopt;
  }
  const std::optional<XmpTimeValue> duration =
      duration_text.empty() ? std::nullopt : parse_xmp_time_value(duration_text);

  // A whole-number start borrows the duration's denominator. If neither has one the part cannot be
  // mapped, so "time:48" yields none.
  std::optional<u128> start_den;
  if (start && start->denominator) {
    start_den = start->denominator;
  } else if (duration && duration->denominator) {
    start_den = duration->denominator;
  }
  if (!start_den) return std::nullopt;
  const u128 start_num = start ? start->numerator : 0;
  const u128 duration_num = duration ? duration->numerator : 0;
  const u128 duration_den = duration && duration->denominator ? *duration->denominator : *start_den;

  // A zero rate is rejected here; a zero numerator alone would otherwise map every part to frame
  // 0.
  if (num == 0 || den == 0) return std::nullopt;
  const auto start_frame = time_to_frames(start_num, *start_den, num, den);
  if (!start_frame) return std::nullopt;
  // Continuing the example at 24/1: start is (10*24 + 1) / 2 = 120 and length is (4*24 + 1) / 2 =
  // 48, giving [120, 168). A missing, zero-length or overflowing duration counts as one frame, so
  // the range is never empty.
  std::int64_t length = time_to_frames(duration_num, duration_den, num, den).value_or(0);
  if (length == 0) length = 1;
  // The end saturates at the 64-bit maximum instead of overflowing.
  const std::int64_t end = *start_frame > kI64Max - length ? kI64Max : *start_frame + length;
  return std::make_pair(*start_frame, end);
}

// Only rows with a file path can be classed as audio; rows without one are kept.
bool is_audio_row(const XmpIngredient& row) {
  return row.file_path && is_audio_file_path(*row.file_path);
}

std::string count_note(std::size_t n, std::string_view rest) { return std::to_string(n) + std::string(rest); }

}  // namespace

std::optional<XmpTimeValue> parse_xmp_time_value(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // A text containing 'f' is a ratio: "1001f30000" gives 1001 over 30000. Both sides are trimmed,
  // so "1 f 2" is accepted, and a zero denominator fails.
  if (const std::size_t f = text.find('f'); f != std::string_view::npos) {
    const auto n = parse_u128_decimal(trim(text.substr(0, f)));
    const auto d = parse_u128_decimal(trim(text.substr(f + 1)));
    if (!n || !d || *d == 0) return std::nullopt;
    return XmpTimeValue{*n, *d};
  }
  const auto n = parse_u128_decimal(text);
  if (!n) return std::nullopt;
  return XmpTimeValue{*n, std::nullopt};
}

bool is_audio_file_path(std::string_view path) {
  static constexpr std::array<std::string_view, 13> kAudio = {
      "wav", "aif", "mp3", "m4a", "aac", "ogg", "wma", "caf", "wave", "aiff", "flac", "opus", "alac"};
  // The extension is trimmed and lower-cased before the exact comparison, so "clip.WAV" matches,
  // while a path without an extension never does.
  const auto ext = path_extension(path);
  if (!ext) return false;
  const std::string lower = to_ascii_lower(trim(*ext));
  for (std::string_view audio : kAudio) {
    if (lower == audio) return true;
  }
  return false;
}

std::optional<std::string> clip_path_identity_key(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string_view trimmed = trim(*path);
  if (trimmed.empty()) return std::nullopt;
  // Lower-casing makes paths that differ only in ASCII case share one key.
  return "clippath:" + to_ascii_lower(trimmed);
}

IngredientKeySelection ingredient_identity_keys_for_range(
    const std::optional<std::string>& clip_path, const std::optional<MediaScan>& scan,
    std::optional<std::pair<std::int64_t, std::int64_t>> range, std::uint32_t fps_num,
    std::uint32_t fps_den) {
  IngredientKeySelection out;
  const std::optional<std::string> clip_key = clip_path_identity_key(clip_path);
  const auto push_clip_key = [&] {
    if (clip_key) out.keys.push_back(*clip_key);
  };

  // Without a scan the clip key is the only candidate; the result is empty when the clip path is
  // blank.
  if (!scan) {
    push_clip_key();
    return out;
  }
  const std::size_t scan_keys = scan->ingredient_identity_keys.size();
  // With no rows there are no parts to map, so the scan's identity keys are used only when there
  // is exactly one. Several keys give a note; none gives the clip key silently.
  if (scan->ingredient_rows.empty()) {
    if (scan_keys == 1) {
      out.keys = scan->ingredient_identity_keys;
    } else {
      if (scan_keys > 1) {
        out.note = count_note(scan_keys, " ingredient identities without part mapping; using clip path fallback");
      }
      push_clip_key();
    }
    return out;
  }

  std::vector<std::pair<const XmpIngredient*, std::string>> usable;
  std::vector<std::string> identities;
  UniqueTextList identity_list(identities, UniqueTextList::Rule::NonEmpty);
  // Usable rows are the non-audio ones for which xmp_reference_key gives a key. identities
  // collects those keys through UniqueTextList, while usable keeps every such row paired with its
  // key.
  for (const XmpIngredient& row : scan->ingredient_rows) {
    if (is_audio_row(row)) continue;
    auto key = xmp_reference_key(row);
    if (!key) continue;
    identity_list.push(*key);
    usable.emplace_back(&row, std::move(*key));
  }

  // The count is the scan's own identity keys, not the usable ones, since identities is empty
  // whenever this note is written.
  const auto audio_only_note = [&] {
    if (scan_keys > 0) {
      out.note = count_note(scan_keys, " ingredient identities are audio-only or unsupported for source mapping; using clip path fallback");
    }
  };

  // Without a clip range, overlap cannot be tested, so only a single usable identity is taken.
  if (!range) {
    if (identities.empty()) {
      audio_only_note();
      push_clip_key();
    } else if (identities.size() == 1) {
      out.keys = identities;
    } else {
      out.note = count_note(identities.size(), " ingredient identities present but clip source range unavailable; using clip path fallback");
      push_clip_key();
    }
    return out;
  }

  bool mapped = false;
  {
    UniqueTextList keys(out.keys, UniqueTextList::Rule::NonEmpty);
    for (const auto& [row, key] : usable) {
      const auto frames = part_frames(*row, fps_num, fps_den);
      if (!frames) continue;
      mapped = true;
      // Both ranges are half-open: clip [100, 200) overlaps a part [150, 250) but not one starting
      // at 200.
      if (frames->first < range->second && range->first < frames->second) keys.push(key);
    }
  }
  if (!out.keys.empty()) return out;
  // Some parts mapped but none overlapped. The clip key is used when there is one; otherwise
  // control falls through to the identity fallback below, which may replace this note.
  if (mapped) {
    out.note = "No ingredient part overlapped clip source range; using clip path fallback";
    push_clip_key();
    if (clip_key) return out;
  }
  if (identities.empty()) {
    audio_only_note();
  } else if (identities.size() == 1) {
    out.keys = identities;
    return out;
  } else {
    out.note = "Could not map " + std::to_string(identities.size()) +
               " ingredient identities to this clip range; using clip path fallback";
  }
  // Keys are still empty on every path that reaches here, so the clip key is the last resort, and
  // it may itself be absent.
  if (out.keys.empty()) push_clip_key();
  return out;
}

std::optional<MediaScan> select_ingredients_by_identity(const MediaScan& scan,
                                                        std::string_view key) {
  const std::string_view trimmed = trim(key);
  if (trimmed.empty()) return std::nullopt;
  // The key is lower-cased once, rows are compared ignoring ASCII case, and audio rows are skipped
  // as in ingredient_identity_keys_for_range. A key taken from the usable rows there therefore
  // selects the same rows here.
  const std::string wanted = to_ascii_lower(trimmed);
  MediaScan out;
  constexpr auto kRule = UniqueTextList::Rule::NonEmpty;
  UniqueTextList paths(out.ingredient_paths, kRule);
  UniqueTextList referenced(out.referenced_paths, kRule);
  UniqueTextList instance_ids(out.ingredient_instance_ids, kRule);
  UniqueTextList document_ids(out.ingredient_document_ids, kRule);
  UniqueTextList original_ids(out.ingredient_original_document_ids, kRule);
  // IDs are trimmed and lower-cased before they reach the deduplicating list.
  const auto push_id = [](UniqueTextList& list, const std::optional<std::string>& id) {
    if (id) list.push(to_ascii_lower(trim(*id)));
  };
  for (const XmpIngredient& row : scan.ingredient_rows) {
    if (is_audio_row(row)) continue;
    const auto row_key = xmp_reference_key(row);
    if (!row_key || !equals_ignore_ascii_case(*row_key, wanted)) continue;
    out.ingredient_rows.push_back(row);
    // Blank paths are left out; the trimmed path goes into both path lists.
    if (row.file_path && !is_blank(*row.file_path)) {
      const std::string path(trim(*row.file_path));
      paths.push(path);
      referenced.push(path);
    }
    push_id(instance_ids, row.instance_id);
    push_id(document_ids, row.document_id);
    push_id(original_ids, row.original_document_id);
  }
  // An empty result means no non-audio row carries the key.
  if (out.ingredient_rows.empty()) return std::nullopt;
  // The result carries only the requested key and the source's data-atom codes; its warnings stay
  // empty.
  out.ingredient_identity_keys = {wanted};
  out.qt_data_flags = scan.qt_data_flags;
  return out;
}

std::string format_ingredient_summary(const MediaScan& scan) {
  std::string flags;
  // Codes are joined with commas, so {1, 21} prints as "qt_data_flags=[1,21]", and an empty list
  // prints as "none".
  for (std::uint32_t code : scan.qt_data_flags) {
    if (!flags.empty()) flags += ',';
    flags += std::to_string(code);
  }
  if (flags.empty()) flags = "none";
  return "ingredient_rows=" + std::to_string(scan.ingredient_rows.size()) +
         ", ingredient_paths=" + std::to_string(scan.ingredient_paths.size()) +
         ", ingredient_instance_ids=" + std::to_string(scan.ingredient_instance_ids.size()) +
         ", ingredient_document_ids=" + std::to_string(scan.ingredient_document_ids.size()) +
         ", ingredient_original_document_ids=" +
         std::to_string(scan.ingredient_original_document_ids.size()) +
         ", ingredient_identity_keys=" + std::to_string(scan.ingredient_identity_keys.size()) +
         ", referenced_paths=" + std::to_string(scan.referenced_paths.size()) +
         ", qt_data_flags=[" + flags + "], warnings=" + std::to_string(scan.warnings.size());
}

}  // namespace corvane
