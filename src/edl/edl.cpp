#include "edl/edl.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "timecode/timecode.h"
#include "util/file_io.h"
#include "util/number_text.h"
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
  // Read as the file writes it, whatever the process locale's decimal separator.
  const std::optional<double> value = parse_f64_text(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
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

// Timecodes as read, kept until the rate is known: the four fields packed 16 bits each when
// they fit (as in every usual EDL), else an index into a list of the wide ones.
class TimecodeStore {
 public:
  std::uint64_t keep(const TimecodeFields& f) {
    if (f.hours < 0xFFFF && f.minutes <= 0xFFFF && f.seconds <= 0xFFFF && f.frames <= 0xFFFF) {
      return f.hours << 48 | f.minutes << 32 | f.seconds << 16 | f.frames;
    }
    wide_.push_back(f);
    return kWide | (wide_.size() - 1);
  }
  TimecodeFields fields(std::uint64_t kept) const {
    if ((kept & kWide) == kWide) return wide_[kept & ~kWide];
    return {kept >> 48, (kept >> 32) & 0xFFFF, (kept >> 16) & 0xFFFF, kept & 0xFFFF};
  }

 private:
  static constexpr std::uint64_t kWide = std::uint64_t{0xFFFF} << 48;
  std::vector<TimecodeFields> wide_;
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

// Where `key` (upper-case ASCII) first stands in the line's ASCII upper-cased copy, found
// without making the copy.
std::size_t find_upper_cased(std::string_view line, std::string_view key) noexcept {
  const char first = key.front();
  const char first_lower = ascii_lower(first);
  for (std::size_t i = 0; i + key.size() <= line.size(); ++i) {
    if (line[i] != first && line[i] != first_lower) continue;
    std::size_t k = 1;
    while (k < key.size() && ascii_upper(line[i + k]) == key[k]) ++k;
    if (k == key.size()) return i;
  }
  return std::string_view::npos;
}

// Value of a comment key: the original line right after the key, trimmed.
std::optional<std::string_view> comment_value(std::string_view line, std::string_view key) {
  const std::size_t at = find_upper_cased(line, key);
  if (at == std::string_view::npos) return std::nullopt;
  return trim(line.substr(at + key.size()));
}

struct ReadState {
  bool fcm_seen = false;
  bool fcm_drop = false;
  std::uint32_t max_frames_field = 0;
  std::optional<FrameRate> comment_rate;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> comment_size;
  // The events in file order, their four frame counts holding kept timecodes until the end.
  std::vector<EdlEvent> events;
  TimecodeStore timecodes;
  std::optional<BadTimecode> bad_timecode;
  // Scratch storage reused for every line.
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
  if (find_upper_cased(line, "CORVANE TIMELINE ") != std::string_view::npos) {  // both keys begin so
    if (const auto fps = comment_value(line, "CORVANE TIMELINE FPS:")) {
      read_fps_comment(*fps, state);
    } else if (const auto res = comment_value(line, "CORVANE TIMELINE RESOLUTION:")) {
      read_resolution_comment(*res, state);
    }
  }
  if (state.events.empty()) return;
  EdlEvent& last = state.events.back();
  if (const auto name = comment_value(line, "CLIP NAME:")) {
    if (!name->empty()) last.clip_name = std::string(*name);
  } else if (const auto file = comment_value(line, "FILE:")) {
    if (file->empty() || last.clip_name) return;
    if (const auto file_name = path_file_name(*file)) last.clip_name = std::string(*file_name);
  }
}

constexpr bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The white-space-separated fields an event line needs, from a line of ASCII only: how many
// there are, the third, and the last four. The line is looked at eight bytes at a time: a
// mask with one bit per byte marks the white space, and the fields start where a clear bit
// follows a set one.
class EventFields {
 public:
  static constexpr std::size_t kLongest = 512;  // longer lines take the general split

  explicit EventFields(std::string_view line) : line_(line) {
    const std::size_t blocks = (line.size() + 63) / 64;
    for (std::size_t b = 0; b < blocks; ++b) space_[b] = space_mask(line, b * 64);
    std::uint64_t before = 1;  // the line's start counts as white space
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint64_t starts = ~space_[b] & ((space_[b] << 1) | before);
      if (b * 64 + 64 > line.size()) starts &= (std::uint64_t{1} << (line.size() - b * 64)) - 1;
      before = space_[b] >> 63;
      while (starts != 0) {
        const std::size_t at = b * 64 + static_cast<std::size_t>(__builtin_ctzll(starts));
        if (count_ == 2) third_ = at;
        last_[count_ % 4] = at;
        ++count_;
        starts &= starts - 1;
      }
    }
  }

  std::size_t count() const { return count_; }
  std::string_view third() const { return field_at(third_); }
  std::string_view from_end(std::size_t k) const { return field_at(last_[(count_ - k) % 4]); }  // k = 1..4

 private:
  // Bit i set when byte `from + i` is white space (or past the end).
  static std::uint64_t space_mask(std::string_view line, std::size_t from) {
    std::uint64_t mask = 0;
    for (std::size_t w = 0; w < 8; ++w) {
      const std::size_t at = from + 8 * w;
      std::uint64_t x = 0x2020202020202020ull;
      if (at + 8 <= line.size()) {
        std::memcpy(&x, line.data() + at, 8);
      } else if (at < line.size()) {
        std::memcpy(&x, line.data() + at, line.size() - at);
      }
      // Bytes below 0x80 only, so no sum carries into the next byte; the top bit of each byte
      // answers for it.
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
      constexpr std::uint64_t kTop = 0x8080808080808080ull;
      const std::uint64_t blank = x ^ 0x2020202020202020ull;  // 0 where a blank is
      const std::uint64_t is_blank = ~(((blank & kLow7) + kLow7) | blank);
      const std::uint64_t tab_to_cr = (x + 0x7777777777777777ull) & ~(x + 0x7272727272727272ull);  // 0x09..0x0D
      const std::uint64_t spaces = (is_blank | tab_to_cr) & kTop;
      mask |= ((spaces >> 7) * 0x0102040810204080ull >> 56) << (8 * w);  // one bit per byte
    }
    return mask;
  }

  std::string_view field_at(std::size_t start) const {
    std::size_t b = start / 64;
    std::uint64_t after = space_[b] & (~std::uint64_t{0} << (start % 64));
    while (after == 0 && ++b < (line_.size() + 63) / 64) after = space_[b];
    const std::size_t end = after == 0 ? line_.size() : std::min(line_.size(), b * 64 + __builtin_ctzll(after));
    return line_.substr(start, end - start);
  }

  std::string_view line_;
  std::uint64_t space_[kLongest / 64] = {};
  std::size_t count_ = 0;
  std::size_t third_ = 0;
  std::size_t last_[4] = {};
};

// A timecode text's fields and the number after its last separator. Texts of the usual form
// "HH:MM:SS:FF" (any mix of ":" and ";") are read in one step; the rest by the general rules.
struct ReadTimecode {
  std::optional<TimecodeFields> fields;
  std::optional<std::uint32_t> frames_field;
};

ReadTimecode read_timecode(std::string_view t) {
  const auto digit = [&](std::size_t i) { return is_ascii_digit(t[i]); };
  const auto sep = [&](std::size_t i) { return t[i] == ':' || t[i] == ';'; };
  if (t.size() == 11 && digit(0) && digit(1) && sep(2) && digit(3) && digit(4) && sep(5) && digit(6) && digit(7) &&
      sep(8) && digit(9) && digit(10)) {
    const auto two = [&](std::size_t i) {
      return std::uint32_t(t[i] - '0') * 10 + std::uint32_t(t[i + 1] - '0');
    };
    const std::uint32_t frames = two(9);
    return {TimecodeFields{two(0), two(3), two(6), frames}, frames};
  }
  return {parse_timecode_fields(t), frames_field(t)};
}

void read_event_line(std::string_view line, bool ascii, ReadState& state) {
  std::string_view texts[4];  // in counting order: record in, record out, source in, source out
  if (ascii && line.size() <= EventFields::kLongest) {
    const EventFields fields(line);
    if (fields.count() < 8 || fields.third() != "V") return;
    texts[0] = fields.from_end(2);
    texts[1] = fields.from_end(1);
    texts[2] = fields.from_end(4);
    texts[3] = fields.from_end(3);
  } else {
    split_white_space(line, state.fields);
    const auto& fields = state.fields;
    if (fields.size() < 8 || fields[2] != "V") return;
    const std::size_t n = fields.size();
    texts[0] = fields[n - 2];
    texts[1] = fields[n - 1];
    texts[2] = fields[n - 4];
    texts[3] = fields[n - 3];
  }
  EdlEvent& event = state.events.emplace_back();
  std::uint64_t* slots[4] = {&event.rec_in, &event.rec_out, &event.src_in, &event.src_out};
  for (int i = 0; i < 4; ++i) {
    const ReadTimecode read = read_timecode(texts[i]);
    if (read.frames_field) state.max_frames_field = std::max(state.max_frames_field, *read.frames_field);
    if (read.fields) {
      *slots[i] = state.timecodes.keep(*read.fields);
    } else if (!state.bad_timecode) {
      state.bad_timecode = BadTimecode{i, std::string(texts[i])};
    }
  }
}

// The list of events is filled page by page as the file is read; when it is large, huge pages
// mean a few hundred first touches instead of tens of thousands. Advice only.
void prefer_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// True when every byte is below 0x80.
bool is_ascii(std::string_view bytes) noexcept {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ull) == 0;
}

std::string_view trim_ascii(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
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
    // Written EDLs take about 130 bytes an event, hardly any EDL less than 64: room for that
    // many saves regrowing, and what stays unused is never touched.
    state.events.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) / 64, 1 << 22));
    prefer_huge_pages(state.events.data(), state.events.capacity() * sizeof(EdlEvent));
  }
  LineReader reader(fd);
  std::string_view raw;
  std::optional<Error> read_error;
  while (reader.next(raw, read_error)) {
    const bool ascii = is_ascii(raw);
    if (!ascii && !is_valid_utf8(raw)) {
      ::close(fd);
      return Error("stream did not contain valid UTF-8");
    }
    const std::string_view line = ascii ? trim_ascii(raw) : trim(raw);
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
      read_event_line(line, ascii, state);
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
  if (state.bad_timecode) {
    return Error(std::string("parse ") + kFieldNames[state.bad_timecode->field] + " timecode: " +
                 state.bad_timecode->text);
  }
  // Counted in place; events kept move down over the dropped ones.
  std::vector<EdlEvent>& events = state.events;
  const auto count = [&](std::uint64_t kept) {
    return timecode_fields_to_frames_at(state.timecodes.fields(kept), rounded, count_drop);
  };
  std::size_t kept = 0;
  for (EdlEvent& event : events) {
    const std::uint64_t rec_in = count(event.rec_in);
    const std::uint64_t rec_out = count(event.rec_out);
    if (rec_in >= rec_out) continue;
    EdlEvent& out = events[kept++];
    out.src_in = count(event.src_in);
    out.src_out = count(event.src_out);
    out.rec_in = rec_in;
    out.rec_out = rec_out;
    if (&out != &event) out.clip_name = std::move(event.clip_name);
  }
  events.resize(kept);
  data.events = std::move(events);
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
