#include "resolve_control/logic.h"

#include "util/number_text.h"
#include "util/text.h"

namespace corvane {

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
  std::string_view word = split_white_space(t).front();

  if (auto slash = word.find('/'); slash != std::string_view::npos) {
    auto left = parse_f64_text(trim(word.substr(0, slash)));
    auto right = parse_f64_text(trim(word.substr(slash + 1)));
    if (!left || !right) return std::nullopt;
    if (*right > 0) return *left / *right;
  }
  if (auto whole = parse_f64_text(t)) return whole;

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
  bool drop = upper.size() >= 2 && upper.ends_with("DF");
  std::size_t i = 0;
  while (!drop && i < upper.size()) {
    while (i < upper.size() && !is_ascii_alnum(upper[i])) ++i;
    std::size_t start = i;
    while (i < upper.size() && is_ascii_alnum(upper[i])) ++i;
    drop = std::string_view(upper).substr(start, i - start) == "DF";
  }
  return FrameRateText{*fps, drop};
}

Result<py::Ref> find_timeline_by_name(PyObject* project, std::string_view name) {
  auto name_matches = [&](PyObject* timeline) {
    auto got = py::call_method(timeline, "GetName");
    if (!got) return false;
    auto text = py::text_of(got->get());
    return text && *text == name;
  };

  std::int32_t count = 0;
  if (auto got = py::call_method(project, "GetTimelineCount")) count = py::int32_of(got->get()).value_or(0);
  for (std::int32_t i = 1; i <= count; ++i) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {i});
    if (timeline && name_matches(timeline->get())) return std::move(timeline).value();
  }
  if (auto current = py::call_method(project, "GetCurrentTimeline"); current && name_matches(current->get())) {
    return std::move(current).value();
  }
  return Error("Timeline not found: '" + std::string(name) + "'");
}

}  // namespace corvane
