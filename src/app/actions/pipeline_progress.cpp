// Progress texts of the pipeline's log lines and the shots of its still files.
#include <algorithm>

#include "app/actions/pipeline.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Tested against the lowercased line, and its length is what verify_counts cuts off, so the prefix
// must stay lowercase and keep its trailing space.
constexpr std::string_view kVerifyPrefix = "verify stills ";
// Shown for a "verify stills" line without a "/" and for an "album '…' has …" line.
constexpr std::string_view kWaitForExport = "Please wait whilst Resolve exports your stills";

// A log line trimmed, and its ASCII-lowercased copy for the tests.
struct NormalisedLine {
  std::string text;
  std::string lower;
};

NormalisedLine normalise(std::string_view line) {
  // The line is made valid UTF-8 before trimming, so every returned text is valid UTF-8, including
  // the fallback that returns the line itself.
  const std::string valid = utf8_lossy(line);
  NormalisedLine out;
  out.text = std::string(trim(valid));
  out.lower = to_ascii_lower(out.text);
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a `to` that contains `from` is not scanned
  // again. For example, "exported 3 PNG(s)" with "exported " becomes "Exported 3 PNG(s)", and the
  // search resumes at byte 9.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The two sides of "{done}/{total}" after "verify stills ", trimmed; none without a "/".
std::optional<std::pair<std::string_view, std::string_view>> verify_counts(std::string_view lower) {
  // The caller must already have checked the prefix. Only the first "/" splits, so "verify stills
  // 3 / 40" gives ("3", "40").
  const std::string_view rest = lower.substr(kVerifyPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::pair{trim(rest.substr(0, slash)), trim(rest.substr(slash + 1))};
}

std::optional<std::uint64_t> digits_number(std::string_view text) {
  // Digits anywhere in the text are joined, so "a1b2" gives 12. A text with no digit gives none
  // rather than 0.
  const std::string digits = keep_ascii_digits(text);
  if (digits.empty()) return std::nullopt;
  return parse_u64_decimal(digits);
}

// Every maximal run of ASCII digits that fits 64 bits, in order.
std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // A run that parse_u64_decimal rejects is dropped, so later runs move down one place. For
    // example, "shot_0012_v3" gives [12, 3].
    if (auto n = parse_u64_decimal(text.substr(start, i - start))) runs.push_back(*n);
  }
  return runs;
}

// Still names count shots from 1. A still number 0 names no shot: taken as the first shot, a
// stray "percept.0..." file would sort before shot 1's own still and take its place.
std::optional<std::uint64_t> shot_from_number(std::uint64_t n, std::uint64_t shot_count) {
  // With 40 shots, 12 gives index 11, while 0 and 41 give none. With a shot count of 0, no number
  // maps to a shot.
  if (n >= 1 && n <= shot_count) return n - 1;
  return std::nullopt;
}

std::string stem_text(const std::filesystem::path& path) {
  // A path with no file name gives an empty stem, which has no digits and so names no shot.
  if (!path.has_filename()) return {};
  return utf8_lossy(path.stem().string());
}

// Splits at every dot and keeps empty parts: "percept.12.1" gives ["percept", "12", "1"], "a..b"
// gives ["a", "", "b"], and a stem without dots gives one part.
std::vector<std::string_view> dot_parts(std::string_view stem) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = stem.find('.', start);
    parts.push_back(stem.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> parse_expected_items(std::string_view line) {
  const std::size_t first = line.find(": ");
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view piece = line.substr(first + 2);
  // With no second ": ", find returns npos and the whole rest is kept. "expected video items: 42
  // clips" gives "42"; "x: : y" leaves no word and gives none.
  piece = piece.substr(0, piece.find(": "));
  const std::vector<std::string_view> words = split_white_space(piece);
  if (words.empty()) return std::nullopt;
  return std::string(words.front());
}

std::string map_pipeline_progress(std::string_view line) {
  const NormalisedLine n = normalise(line);
  const std::string_view l = n.lower;
  // The tests run in order and the first match wins, so a line holding several phrases gets the
  // earliest text.
  if (contains(l, "exporting edl")) return "Exporting timeline EDL…";
  if (l.starts_with(kVerifyPrefix)) {
    const auto counts = verify_counts(l);
    if (!counts) return std::string(kWaitForExport);
    // The counts come from the lowercased copy; only letters change there, so the digits shown are
    // the line's own.
    return "Verifying stills " + std::string(counts->first) + "/" + std::string(counts->second);
  }
  if (l.starts_with("project='")) return "Preparing Resolve project…";
  if (contains(l, "export dir:")) return "Preparing export folder…";
  if (contains(l, "gallery ready")) return "Preparing gallery…";
  if (contains(l, "created new album")) return "Creating album…";
  if (contains(l, "found album")) return "Using existing album…";
  if (contains(l, "set album name")) return "Preparing album…";
  if (contains(l, "set current still album")) return "Preparing album…";
  if (l.starts_with("expected video items:")) {
    // Parsed from the original-case text, so the word shown keeps its case. It is the first word
    // after the colon, whether or not it is a number.
    const std::optional<std::string> count = parse_expected_items(n.text);
    return "Scanning timeline (" + (count && !count->empty() ? *count : std::string("…")) + " clips)…";
  }
  if (contains(l, "clearing album")) return "Clearing previous stills…";
  if (l.starts_with("grabbing stills")) return "Grabbing stills…";
  if (l.starts_with("capturing timeline thumbnails via getcurrentclipthumbnailimage")) return "Capturing clip thumbnails…";
  if (l.starts_with("thumbnail api capture complete:")) return "Capturing clip thumbnails…";
  if (l.starts_with("graballstills returned")) return "Grabbing stills…";
  if (l.starts_with("album '") && contains(l, " has ")) return std::string(kWaitForExport);
  if (contains(l, "exportstills completed")) return "Exporting stills…";
  if (l.starts_with("drx removed:")) return "Cleaning temporary files…";
  if (l.starts_with("exported ") && contains(l, " png")) {
    // The " PNG(s)" replacement is case-sensitive on the original text while the test above is on
    // the lowered copy. For example, "exported 12 PNG(s) to out" becomes "Exported 12 stills to
    // out".
    return replace_all(replace_all(n.text, "exported ", "Exported "), " PNG(s)", " stills");
  }
  if (l.starts_with("switched current album")) return "Finalising gallery…";
  if (l == "album removed" || contains(l, "album cleared")) return "Cleaning up album…";
  if (l == "run_pipeline done") return "Resolve pipeline finished.";
  // Any unmatched line is shown as its trimmed, valid-UTF-8 text.
  return n.text;
}

void track_grab_state(App& app, std::string_view line) {
  const std::string l = normalise(line).lower;
  // Set by the grab's start line and cleared by any of the lines map_pipeline_progress treats as
  // the grab or export finishing. Both lists have to change together.
  if (l.starts_with("grabbing stills")) {
    app.grabbing = true;
  } else if (l.starts_with("graballstills returned") || (l.starts_with("album '") && contains(l, " has ")) ||
             contains(l, "exportstills completed") || l.starts_with("exported ") || l == "run_pipeline done") {
    app.grabbing = false;
  }
}

void track_export_state(App& app, std::string_view line) {
  const std::string l = normalise(line).lower;
  if (l.starts_with(kVerifyPrefix)) {
    const auto counts = verify_counts(l);
    // A line without a "/" or with a side that does not parse leaves both flags untouched.
    if (!counts) return;
    const std::optional<std::uint64_t> done = parse_u64_decimal(counts->first);
    const std::optional<std::uint64_t> total = parse_u64_decimal(counts->second);
    if (!done || !total) return;
    app.verifying_stills = true;
    // A total of 0 is stored as 1, the same guard take_import_progress uses. done is not clamped
    // to total here.
    app.verify_progress = {*done, *total == 0 ? 1 : *total};
    return;
  }
  if (contains(l, "exportstills completed") || l.starts_with("exported ") || l == "run_pipeline done") {
    app.verifying_stills = false;
  }
}

const char* import_stage_text(ImportStage stage) {
  switch (stage) {
    case ImportStage::Importing: return "Importing stills";
    case ImportStage::Hashing: return "Hashing stills";
    case ImportStage::Clustering: return "Clustering stills";
    case ImportStage::Finalizing: return "Finalizing still store";
  }
  // Reached only for a value outside the four enumerators, such as an integer cast to ImportStage.
  return "Importing stills";
}

std::string keep_ascii_digits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (is_ascii_digit(c)) digits += c;
  }
  return digits;
}

std::optional<std::uint64_t> shot_index_from_still_name(const std::filesystem::path& path,
                                                        std::uint64_t shot_count) {
  if (!path.has_filename()) return std::nullopt;
  const std::string stem = stem_text(path);
  std::optional<std::uint64_t> n;
  // The dotted form is tried first: with three or more parts, the second part's digits are the
  // still number, so "percept.12.1" gives 12 and shot 11. A number from that part that is out of
  // range gives none without trying the fallback.
  if (const auto parts = dot_parts(stem); parts.size() >= 3) n = digits_number(parts[1]);
  if (!n) {
    const std::vector<std::uint64_t> runs = digit_runs(stem);
    if (runs.empty()) return std::nullopt;
    // One run is the number; with two or more, the second is taken. For example, "shot_7" gives 7
    // and "take2_shot15_v1" gives 15.
    n = runs.size() == 1 ? runs[0] : runs[1];
  }
  return shot_from_number(*n, shot_count);
}

std::vector<StillJob> build_still_jobs(const std::vector<std::filesystem::path>& stills,
                                       std::uint64_t shot_count) {
  // Pointers into `stills`, which outlives this function; each StillJob copies its path.
  std::vector<const std::filesystem::path*> slots;
  for (const auto& path : stills) {
    const std::optional<std::uint64_t> shot = shot_index_from_still_name(path, shot_count);
    if (!shot) continue;
    // Slots are made only up to the shots that files name, so a huge shot count costs nothing.
    if (*shot >= slots.size()) slots.resize(static_cast<std::size_t>(*shot) + 1, nullptr);
    // The order of `stills` decides which file a shot keeps; later files for the same shot are
    // ignored.
    if (!slots[*shot]) slots[*shot] = &path;
  }
  std::vector<StillJob> jobs;
  // Jobs come out in shot order whatever the order of the input, and shots without a file are
  // skipped.
  for (std::size_t shot = 0; shot < slots.size(); ++shot) {
    if (slots[shot]) jobs.push_back(StillJob{shot, *slots[shot]});
  }
  return jobs;
}

std::vector<PairedStillJob> build_still_jobs_both(const std::vector<std::filesystem::path>& stills,
                                                  std::uint64_t shot_count) {
  std::vector<const std::filesystem::path*> first;
  std::vector<const std::filesystem::path*> middle;
  const auto place = [](std::vector<const std::filesystem::path*>& list, std::uint64_t shot,
                        const std::filesystem::path& path) {
    if (shot >= list.size()) list.resize(static_cast<std::size_t>(shot) + 1, nullptr);
    if (!list[shot]) list[shot] = &path;
  };
  for (const auto& path : stills) {
    const std::string stem = stem_text(path);
    const std::vector<std::string_view> parts = dot_parts(stem);
    if (path.has_filename() && parts.size() >= 3) {
      const std::optional<std::uint64_t> a = digits_number(parts[1]);
      const std::optional<std::uint64_t> v = digits_number(parts.back());
      // The last part picks the list: 2 goes to the middle list and any other value up to 255,
      // including 0 and 1, goes to the first-frame list. For example, "percept.12.2.png" fills
      // middle[11].
      if (a && v && *v <= 255) {
        if (const auto shot = shot_from_number(*a, shot_count)) {
          place(*v == 2 ? middle : first, *shot, path);
          continue;
        }
      }
    }
    // Names not in the dotted form, or whose last part has no digits or exceeds 255, go to the
    // first-frame list by the general rule. A dotted name whose shot number is out of range is
    // dropped here too, because that rule reads the same part.
    if (const auto shot = shot_index_from_still_name(path, shot_count)) place(first, *shot, path);
  }
  std::vector<PairedStillJob> jobs;
  const std::size_t shots = std::max(first.size(), middle.size());
  for (std::size_t shot = 0; shot < shots; ++shot) {
    // Within a shot, variant 1 comes before variant 2; a shot with only a middle still gets only a
    // variant 2 job.
    if (shot < first.size() && first[shot]) jobs.push_back(PairedStillJob{shot, 1, *first[shot]});
    if (shot < middle.size() && middle[shot]) jobs.push_back(PairedStillJob{shot, 2, *middle[shot]});
  }
  return jobs;
}

}  // namespace corvane
