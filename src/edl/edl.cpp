#include "edl/edl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "timecode/timecode.h"
#include "util/file_io.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Rounds half away from zero and clamps to 1..240 before converting, so any finite value
// is safe.
std::uint32_t round_clamped(double value) noexcept {
  const double rounded = std::round(value);
  if (!(rounded >= 1.0)) return 1;
  if (rounded >= 240.0) return 240;
  return static_cast<std::uint32_t>(rounded);
}

// An optional sign, digits and at most one "."; at least one digit; finite.
std::optional<double> parse_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false;
  bool dot = false;
  for (; i < text.size(); ++i) {
    if (is_ascii_digit(text[i])) {
      digit = true;
    } else if (text[i] == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Reads a file line by line through a fixed buffer. Each line loses its line feed and one
// carriage return before it. A line that lies whole in the buffer is handed out in place.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // Gives false at the end of the file; a read error is left in `error`.
  bool next(std::string_view& line, std::optional<Error>& error) {
    long_line_.clear();
    bool partial = false;  // bytes of this line were read into long_line_
    for (;;) {
      if (pos_ == len_) {
        if (eof_) {
          if (!partial) return false;
          return finish(long_line_, line);
        }
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = Error(system_error_text(errno));
          return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        if (n == 0) eof_ = true;
        continue;
      }
      const char* start = buffer_ + pos_;
      const void* nl = std::memchr(start, '\n', len_ - pos_);
      if (nl == nullptr) {
        long_line_.append(start, len_ - pos_);
        pos_ = len_;
        partial = true;
        continue;
      }
      const std::size_t take = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      pos_ += take + 1;
      if (!partial) return finish(std::string_view(start, take), line);
      long_line_.append(start, take);
      return finish(long_line_, line);
    }
  }

 private:
  static bool finish(std::string_view text, std::string_view& line) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line = text;
    return true;
  }

  int fd_;
  char buffer_[8192];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  std::string long_line_;
};

struct PendingEvent {
  TimecodeFields rec_in, rec_out, src_in, src_out;
  std::optional<std::string> clip_name;
};

// The first timecode text that did not read: it fails the whole read.
struct BadTimecode {
  int field;  // 0..3 in the order rec_in, rec_out, src_in, src_out
  std::string text;
};

constexpr const char* kFieldNames[4] = {"rec_in", "rec_out", "src_in", "src_out"};

// The number after the last ":" or ";" of a timecode text, when it reads.
std::optional<std::uint32_t> frames_field(std::string_view timecode) {
  const std::size_t sep = timecode.find_last_of(":;");
  if (sep == std::string_view::npos) return std::nullopt;
  return parse_u32_decimal(timecode.substr(sep + 1));
}

// Value of a comment key: the original line right after the key, trimmed.
std::optional<std::string_view> comment_value(std::string_view line, std::string_view upper,
                                              std::string_view key) {
  const std::size_t at = upper.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return trim(line.substr(at + key.size()));
}

struct ReadState {
  bool fcm_seen = false;
  bool fcm_drop = false;
  std::uint32_t max_frames_field = 0;
  std::optional<FrameRate> comment_rate;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> comment_size;
  std::vector<PendingEvent> events;
  std::optional<BadTimecode> bad_timecode;
  // Scratch storage reused for every line.
  std::string upper;
  std::vector<std::string_view> fields;
};

void read_fps_comment(std::string_view value, ReadState& state) {
  const std::size_t slash = value.find('/');
  if (slash != std::string_view::npos) {
    const auto num = parse_u32_decimal(trim(value.substr(0, slash)));
    const auto den = parse_u32_decimal(trim(value.substr(slash + 1)));
    if (num && den && *num != 0 && *den != 0) state.comment_rate = FrameRate{*num, *den};
    return;
  }
  if (const auto v = parse_decimal_number(value)) state.comment_rate = frame_rate_from_decimal(*v);
}

void read_resolution_comment(std::string_view value, ReadState& state) {
  const std::string lower = to_ascii_lower(value);
  const std::size_t x = lower.find('x');
  if (x == std::string::npos) return;
  const std::string_view text(lower);
  const auto w = parse_u32_decimal(trim(text.substr(0, x)));
  const auto h = parse_u32_decimal(trim(text.substr(x + 1)));
  if (w && h && *w != 0 && *h != 0) state.comment_size = {{*w, *h}};
}

void read_comment(std::string_view line, ReadState& state) {
  state.upper.assign(line);
  for (char& c : state.upper) c = ascii_upper(c);
  const std::string_view upper = state.upper;
  if (const auto fps = comment_value(line, upper, "CORVANE TIMELINE FPS:")) {
    read_fps_comment(*fps, state);
  } else if (const auto res = comment_value(line, upper, "CORVANE TIMELINE RESOLUTION:")) {
    read_resolution_comment(*res, state);
  }
  if (state.events.empty()) return;
  PendingEvent& last = state.events.back();
  if (const auto name = comment_value(line, upper, "CLIP NAME:")) {
    if (!name->empty()) last.clip_name = std::string(*name);
  } else if (const auto file = comment_value(line, upper, "FILE:")) {
    if (file->empty() || last.clip_name) return;
    if (const auto file_name = path_file_name(*file)) last.clip_name = std::string(*file_name);
  }
}

void read_event_line(std::string_view line, ReadState& state) {
  split_white_space(line, state.fields);
  const auto& fields = state.fields;
  if (fields.size() < 8 || fields[2] != "V") return;
  const std::size_t n = fields.size();
  PendingEvent& event = state.events.emplace_back();
  // Texts in counting order: record in, record out, source in, source out.
  const std::string_view texts[4] = {fields[n - 2], fields[n - 1], fields[n - 4], fields[n - 3]};
  TimecodeFields* slots[4] = {&event.rec_in, &event.rec_out, &event.src_in, &event.src_out};
  for (int i = 0; i < 4; ++i) {
    if (const auto ff = frames_field(texts[i]); ff && *ff > state.max_frames_field) state.max_frames_field = *ff;
    if (const auto read = parse_timecode_fields(texts[i])) {
      *slots[i] = *read;
    } else if (!state.bad_timecode) {
      state.bad_timecode = BadTimecode{i, std::string(texts[i])};
    }
  }
}

FrameRate inferred_rate(const ReadState& state) {
  const std::uint32_t m = state.max_frames_field;
  const double nominal = m > 58 ? 60.0 : m > 28 ? 30.0 : m >= 24 ? 25.0 : 24.0;
  const bool ntsc = state.fcm_drop && (nominal == 30.0 || nominal == 60.0);
  return frame_rate_from_decimal(ntsc ? nominal * 1000.0 / 1001.0 : nominal);
}

}  // namespace

FrameRate frame_rate_from_decimal(double value) noexcept {
  const std::uint32_t n = round_clamped(value * 1001.0 / 1000.0);
  if (std::fabs(value - static_cast<double>(n) * 1000.0 / 1001.0) < 0.02) return {n * 1000, 1001};
  return {round_clamped(value), 1};
}

Result<EdlData> read_edl(const std::filesystem::path& path,
                         const std::optional<TimelineSettings>& override_settings) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open EDL: " + path.string(), Error(system_error_text(errno)));

  ReadState state;
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    // Written EDLs take about 150 bytes an event; the guess only saves regrowing.
    state.events.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) / 160, 1 << 20));
  }
  LineReader reader(fd);
  std::string_view raw;
  std::optional<Error> read_error;
  while (reader.next(raw, read_error)) {
    if (!is_valid_utf8(raw)) {
      ::close(fd);
      return Error("stream did not contain valid UTF-8");
    }
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (line.starts_with("FCM")) {
      const std::string upper = to_ascii_upper(line);
      if (upper.find("NON-DROP") != std::string::npos) {
        state.fcm_drop = false;
      } else if (upper.find("DROP") != std::string::npos) {
        state.fcm_drop = true;
      }
      state.fcm_seen = true;
    } else if (is_ascii_digit(line.front())) {
      read_event_line(line, state);
    } else if (line.front() == '*') {
      read_comment(line, state);
    }
  }
  ::close(fd);
  if (read_error) return std::move(*read_error);

  EdlData data;
  const FrameRate rate = state.comment_rate ? *state.comment_rate : inferred_rate(state);
  data.fps_num = rate.num;
  data.fps_den = rate.den;
  bool drop_frame = state.fcm_seen ? state.fcm_drop : (rate.den == 1001 && rate.num % 30000 == 0);
  if (state.comment_size) {
    data.width = state.comment_size->first;
    data.height = state.comment_size->second;
  }
  if (override_settings) {
    data.fps_num = override_settings->fps_num;
    data.fps_den = override_settings->fps_den;
    drop_frame = override_settings->drop_frame;
    if (override_settings->width) data.width = override_settings->width;
    if (override_settings->height) data.height = override_settings->height;
  }
  data.drop_frame = drop_frame;

  // An FCM line decides how timecodes count, even against an override's flag.
  const bool count_drop = state.fcm_seen ? state.fcm_drop : drop_frame;
  const std::uint32_t rounded = rounded_frame_rate(data.fps_num, data.fps_den);
  data.events.reserve(state.events.size());
  if (state.bad_timecode) {
    return Error(std::string("parse ") + kFieldNames[state.bad_timecode->field] + " timecode: " +
                 state.bad_timecode->text);
  }
  for (PendingEvent& pending : state.events) {
    auto count = [&](const TimecodeFields& f) { return timecode_fields_to_frames_at(f, rounded, count_drop); };
    const std::uint64_t rec_in = count(pending.rec_in);
    const std::uint64_t rec_out = count(pending.rec_out);
    if (rec_in >= rec_out) continue;
    data.events.push_back(
        EdlEvent{rec_in, rec_out, count(pending.src_in), count(pending.src_out), std::move(pending.clip_name)});
  }
  return data;
}

namespace {

// The reel column: at most 8 bytes (never splitting a character), trailing white space
// removed, padded with blanks to 8 characters.
std::string reel_column(std::string_view reel) {
  std::size_t cut = reel.size();
  if (cut > 8) {
    cut = 0;
    std::size_t pos = 0;
    while (pos < reel.size()) {
      std::size_t next = pos;
      decode_utf8_at(reel, next);
      if (next > 8) break;
      cut = pos = next;
    }
  }
  std::string column(trim_end(reel.substr(0, cut)));
  for (std::size_t chars = utf8_length(column); chars < 8; ++chars) column.push_back(' ');
  return column;
}

Result<void> write_line(int fd, std::string& line) {
  line.push_back('\n');
  return write_all_fd(fd, line);
}

}  // namespace

Result<void> write_edl(const std::filesystem::path& path, const std::vector<SyntheticEdlEvent>& events,
                       std::uint32_t fps_num, std::uint32_t fps_den, bool drop_frame,
                       std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error("open EDL for write: " + path.string(), Error(system_error_text(errno)));

  std::vector<std::string> header = {
      "TITLE: Synth",
      drop_frame ? "FCM: DROP FRAME" : "FCM: NON-DROP FRAME",
      "",
      "* CORVANE TIMELINE FPS: " + std::to_string(fps_num) + "/" + std::to_string(fps_den),
  };
  if (width && height) {
    header.push_back("* CORVANE TIMELINE RESOLUTION: " + std::to_string(*width) + "x" + std::to_string(*height));
  }
  header.emplace_back();

  auto write_all = [&]() -> Result<void> {
    for (std::string& line : header) {
      if (auto r = write_line(fd, line); !r) return r;
    }
    std::size_t number = 0;
    for (const SyntheticEdlEvent& event : events) {
      char num[24];
      std::snprintf(num, sizeof num, "%03zu", ++number);
      std::string lines[4] = {
          std::string(num) + "  " + reel_column(event.reel) + " V     C        " +
              frames_to_timecode(event.src_in, fps_num, fps_den, drop_frame) + " " +
              frames_to_timecode(event.src_out, fps_num, fps_den, drop_frame) + " " +
              frames_to_timecode(event.rec_in, fps_num, fps_den, drop_frame) + " " +
              frames_to_timecode(event.rec_out, fps_num, fps_den, drop_frame),
          "* FROM CLIP NAME:  " + event.reel,
          "* FROM FILE: " + event.reel,
          "",
      };
      for (std::string& line : lines) {
        if (auto r = write_line(fd, line); !r) return r;
      }
    }
    return {};
  };

  Result<void> written = write_all();
  if (::close(fd) != 0 && written) written = Error(system_error_text(errno));
  return written;
}

}  // namespace corvane
