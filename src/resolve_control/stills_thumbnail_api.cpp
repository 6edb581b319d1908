/*
 * Captures one thumbnail per shot by moving the timeline's playhead onto each shot's own item and
 * asking Resolve for the current clip's thumbnail, then hands each parsed payload to writer
 * threads that decode and save it as a PNG. The calling thread does every Python call; the writers
 * only decode and write files. Writers share one payload receiver behind the queue's mutex and
 * report each file on a result channel. The writers must be running before the capture loop, the
 * payload sender must be closed before results are drained, and the saved page and timecode are
 * restored on every return after they are read.
 */
#include "resolve_control/stills_thumbnail_api.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/actions/image/image.h"
#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "resolve_control/pipeline.h"
#include "resolve_control/py.h"
#include "resolve_control/still_shots.h"
#include "timecode/timecode.h"
#include "util/base64.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many warnings are logged one by one; the rest are summed up as a count.
constexpr std::size_t kShownWarnings = 12;

// The affinity mask comes first, so a process held to fewer CPUs than the machine has sees its own
// share; hardware_concurrency is the fallback, and none is given when both report zero.
std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned hinted = std::thread::hardware_concurrency();
  if (hinted > 0) return hinted;
  return std::nullopt;
}

long long whole_ms(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The number is padded to three digits, e.g. n 7 with variant 2 gives "percept.007.thumb.2.png",
// so sorting the paths follows shot order for numbers up to 999.
std::string thumbnail_name(std::uint64_t n, unsigned variant) {
  char number[32];
  std::snprintf(number, sizeof(number), "%03llu", static_cast<unsigned long long>(n));
  return "percept." + std::string(number) + ".thumb." + std::to_string(variant) + ".png";
}

std::string position_label(std::uint64_t n, unsigned variant) {
  return "event " + std::to_string(n) + " variant " + std::to_string(variant) + ": ";
}

// Accepts only a plain int from 0 to 4294967295; a missing key, another type, a negative value or
// an overflow gives none, and the Python error that a failed conversion sets is cleared.
std::optional<std::uint32_t> dict_u32(PyObject* dict, const char* key) {
  PyObject* value = PyDict_GetItemString(dict, key);  // borrowed
  if (value == nullptr || !py::is_plain_int(value)) return std::nullopt;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0 || v < 0 || v > 0xFFFFFFFFLL) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Width, height and data are required; a missing or non-text format falls back to "RGB". Path,
// item_index and variant are left for the caller to fill in.
Result<ThumbnailPayload> parse_payload(PyObject* value) {
  if (!py::is_dict(value)) return Error("GetCurrentClipThumbnailImage did not return dict");
  ThumbnailPayload payload;
  auto width = dict_u32(value, "width");
  if (!width) return Error("thumbnail width missing");
  auto height = dict_u32(value, "height");
  if (!height) return Error("thumbnail height missing");
  PyObject* format = PyDict_GetItemString(value, "format");
  auto format_text = format ? py::text_of(format) : std::nullopt;
  payload.format = format_text ? *format_text : "RGB";
  PyObject* data = PyDict_GetItemString(value, "data");
  auto data_text = data ? py::text_of(data) : std::nullopt;
  if (!data_text) return Error("thumbnail data missing");
  payload.width = *width;
  payload.height = *height;
  payload.data = std::move(*data_text);
  return payload;
}

// Runs on a writer thread and makes no Python call. Gives the first failing step's message, or
// none once the PNG is written; each step's failure stops the chain.
std::optional<std::string> write_thumbnail(const ThumbnailPayload& payload) {
  auto bytes = base64_decode(payload.data);
  if (!bytes) return "thumbnail base64 decode failed: invalid Base64 text";
  auto image = thumbnail_rgb(*bytes, payload.width, payload.height, payload.format);
  if (!image) return "decode thumbnail rgb failed: " + image.error().full();
  auto png = encode_png_rgb(*image);
  if (!png) return std::string("write png failed: write png data failed: the PNG encoder refused the picture");
  std::string_view view(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = write_file_atomic(payload.path, view); !written) {
    return "write png failed: create thumbnail png '" + payload.path.string() + "' failed: " + written.error().full();
  }
  return std::nullopt;
}

// What the capture changes and restore puts back; either part is none when reading it failed, and
// then it is left as it is.
struct SavedState {
  std::optional<std::string> page;
  std::optional<std::string> timecode;
};

std::optional<std::string> text_call(PyObject* object, const char* method) {
  auto value = py::call_method(object, method);
  if (!value) return std::nullopt;
  return py::text_of(value->get());
}

// Timecodes compare with ":" and ";" alike: only the numbers tell where the playhead is.
bool same_timecode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == ';' ? ':' : a[i];
    char y = b[i] == ';' ? ':' : b[i];
    if (x != y) return false;
  }
  return true;
}

void restore(PyObject* resolve, PyObject* timeline, const SavedState& saved) {
  if (saved.timecode) (void)py::call_method(timeline, "SetCurrentTimecode", {*saved.timecode});
  if (saved.page) (void)py::call_method(resolve, "OpenPage", {*saved.page});
}

}  // namespace

// At most four writers; two when the processor count is unknown or zero. E.g. 8 processors give 4,
// 3 give 3.
unsigned thumbnail_writer_count(std::optional<unsigned> processors) {
  if (!processors || *processors == 0) return 2;
  return std::min(*processors, 4u);
}

// An exact 3 bytes per pixel is kept as it is whatever the format says. Otherwise 4 bytes per
// pixel keep the first three bytes of each pixel in their order and drop the fourth. Only a format
// of rgba or bgra also tolerates up to three trailing bytes: for 2x2, 12 bytes pass as RGB, 16 as
// four-byte, and 17 to 19 only with such a format.
Result<RgbImage> thumbnail_rgb(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height,
                               std::string_view format) {
  const std::uint64_t p = static_cast<std::uint64_t>(width) * height;
  const std::uint64_t length = bytes.size();
  RgbImage image;
  image.width = width;
  image.height = height;
  if (length == 3 * p) {
    image.pixels.assign(bytes.begin(), bytes.end());
    return image;
  }
  const bool four_bytes = equals_ignore_ascii_case(format, "rgba") || equals_ignore_ascii_case(format, "bgra");
  if (length == 4 * p || (four_bytes && length > 4 * p && length <= 4 * p + 3)) {
    image.pixels.resize(3 * p);
    for (std::uint64_t i = 0; i < p; ++i) {
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(4 * i), 3,
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    return image;
  }
  return Error("thumbnail payload size mismatch: got " + std::to_string(length) + ", expected " +
               std::to_string(3 * p) + " (rgb) or " + std::to_string(4 * p) + " (rgba)");
}

// The mutex makes the writers take turns on the one shared receiver. An empty receive ends the
// writer, and so does a failed send, when nobody is left to read results.
void run_thumbnail_writer(ThumbnailQueue& queue, Sender<ThumbnailWriteResult> results) {
  for (;;) {
    std::optional<ThumbnailPayload> payload;
    {
      std::lock_guard lock(queue.mutex);
      payload = queue.receiver.recv();
    }
    if (!payload) return;
    auto started = Clock::now();
    ThumbnailWriteResult result;
    result.item_index = payload->item_index;
    result.variant = payload->variant;
    result.path = payload->path;
    result.error = write_thumbnail(*payload);
    result.elapsed = Clock::now() - started;
    if (!results.send(std::move(result))) return;
  }
}

// Every return after the page and timecode are saved goes through restore.
Result<StillCaptureOutput> capture_timeline_thumbnails(PyObject* resolve, PyObject* project, PyObject* timeline,
                                                       StillSource source, const std::filesystem::path& export_dir,
                                                       const ShotRecords* records) {
  {
    std::error_code ec;
    std::filesystem::create_directories(export_dir, ec);
    if (ec) return Error("create export dir '" + export_dir.string() + "' failed: " + ec.message());
  }
  const TimelineSettings settings = read_timeline_settings(timeline, project);
  auto shots = still_shots(timeline, project, records);
  if (!shots) return shots.error();
  const std::vector<VideoTrackItem>& items = shots->items;
  if (items.empty()) return Error("No video items found for thumbnail capture");
  // Each shot's own item, in shot order, as (shot, item).
  std::vector<std::pair<std::uint64_t, std::size_t>> captures;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const auto shot = shots->shot_of_item[i]) captures.emplace_back(*shot, i);
  }
  std::sort(captures.begin(), captures.end());
  if (captures.empty()) return Error("No video item is a shot of the timeline's EDL for thumbnail capture");

  SavedState saved;
  saved.page = text_call(resolve, "GetCurrentPage");
  saved.timecode = text_call(timeline, "GetCurrentTimecode");
  (void)py::call_method(project, "SetCurrentTimeline", {timeline});
  if (!saved.page || !equals_ignore_ascii_case(*saved.page, "color")) {
    (void)py::call_method(resolve, "OpenPage", {"color"});
  }

  const unsigned writer_count = thumbnail_writer_count(available_processors());
  // The payload channel holds at most two payloads per writer, so the loop blocks when the writers
  // fall behind; that blocking time is counted as queue_wait.
  auto [payload_tx, payload_rx] = make_channel<ThumbnailPayload>(2 * writer_count);
  auto queue = std::make_shared<ThumbnailQueue>();
  queue->receiver = std::move(payload_rx);
  auto [result_tx, result_rx] = make_channel<ThumbnailWriteResult>(0);
  std::vector<std::thread> writers;
  // One char per writer rather than vector<bool>, whose packed bits could not be written by
  // separate threads at once.
  std::vector<char> panicked(writer_count, 0);
  std::optional<std::string> start_failure;
  for (unsigned i = 0; i < writer_count; ++i) {
    try {
      // Each writer gets its own copy of the result sender and shares ownership of the queue.
      writers.emplace_back([queue, results = result_tx, flag = &panicked[i]]() mutable {
        try {
          run_thumbnail_writer(*queue, std::move(results));
        } catch (...) {
          *flag = 1;
        }
      });
    } catch (const std::system_error& e) {
      start_failure = e.what();
      break;
    }
  }
  { auto gone = std::move(result_tx); }
  // Closing both channels makes each running writer return at once, so the joins cannot wait
  // forever.
  if (start_failure) {
    // Without all its writers the capture does not start; the ones running end at once.
    { auto stop = std::move(result_rx); }
    { auto closed = std::move(payload_tx); }
    for (auto& writer : writers) writer.join();
    restore(resolve, timeline, saved);
    return Error("start thumbnail writer failed: " + *start_failure);
  }

  const auto started = Clock::now();
  Clock::duration seek{}, thumb_call{}, parse{}, queue_wait{}, worker_proc{};
  std::uint64_t queued = 0;
  std::vector<std::string> warnings;
  // Planned count of thumbnails, used only for the mismatch log further down.
  const std::uint64_t expected = captures.size() * (source == StillSource::Both ? 2 : 1);
  thumb_api_debug_log("capturing timeline thumbnails via GetCurrentClipThumbnailImage (" +
                      std::to_string(captures.size()) + " item(s), source=" + still_source_name(source) +
                      ", writers=" + std::to_string(writer_count) + ")");

  // The frame the playhead was last confirmed at. A repeated frame skips the seek; e.g. a
  // one-frame item with Both has start and middle on the same frame.
  std::optional<std::int64_t> last_frame;
  bool queue_closed = false;
  for (std::size_t c = 0; c < captures.size() && !queue_closed; ++c) {
    const auto [shot, index] = captures[c];
    const std::uint64_t n = shot + 1;
    const std::int64_t start = items[index].start;
    // When GetEnd fails or gives no integer, the item counts as one frame long.
    std::int64_t end = start + 1;
    if (auto got = py::call_method(items[index].item.get(), "GetEnd", {false})) {
      if (auto value = py_to_i64_lenient(got->get())) end = *value;
    }
    // E.g. start 100 and end 110 give span 10 and middle 105; an end at or before start + 1 gives
    // span 1, so middle equals start.
    std::int64_t span = end - start;
    if (span < 2) span = 1;
    const std::int64_t middle = start + span / 2;
    std::vector<std::pair<std::uint8_t, std::int64_t>> positions;
    if (source == StillSource::FirstFrame) positions = {{1, start}};
    if (source == StillSource::MiddleFrame) positions = {{1, middle}};
    if (source == StillSource::Both) positions = {{1, start}, {2, middle}};

    for (const auto& [variant, frame] : positions) {
      const std::string label = position_label(n, variant);
      if (!last_frame || *last_frame != frame) {
        auto timer = Clock::now();
        const std::string timecode = frames_to_timecode(static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0)),
                                                        settings.fps_num, settings.fps_den, settings.drop_frame);
        // Seeking by frame comes first; the timecode is used only when that call raises.
        auto moved = py::call_method(timeline, "SetCurrentTime", {frame});
        if (!moved) {
          auto by_timecode = py::call_method(timeline, "SetCurrentTimecode", {timecode});
          if (!by_timecode) {
            warnings.push_back(label + "move playhead failed: SetCurrentTimecode failed: " +
                               by_timecode.error().full());
            // Only this variant is skipped; the loop goes on with the next position.
            continue;
          }
        }
        // Resolve's answer to a move is no proof; the playhead's timecode is.
        const std::optional<std::string> now = text_call(timeline, "GetCurrentTimecode");
        if (!now || !same_timecode(*now, timecode)) {
          warnings.push_back(label + "move playhead failed: playhead not confirmed at " + timecode +
                             " (GetCurrentTimecode gave '" + now.value_or("") + "')");
          // Forgetting the frame makes the next position seek again rather than trust an
          // unconfirmed playhead.
          last_frame.reset();
          continue;
        }
        seek += Clock::now() - timer;
        last_frame = frame;
      }
      auto timer = Clock::now();
      auto thumb = py::call_method(timeline, "GetCurrentClipThumbnailImage");
      if (!thumb) {
        warnings.push_back(label + "GetCurrentClipThumbnailImage failed: " + thumb.error().full());
        continue;
      }
      thumb_call += Clock::now() - timer;
      timer = Clock::now();
      auto payload = parse_payload(thumb->get());
      if (!payload) {
        warnings.push_back(label + "parse thumbnail payload failed: " + payload.error().full());
        continue;
      }
      parse += Clock::now() - timer;
      // The name carries the shot counted from 1, while item_index carries the shot counted from
      // 0.
      payload->path = export_dir / thumbnail_name(n, variant);
      payload->item_index = shot;
      payload->variant = variant;
      timer = Clock::now();
      // Blocks while the queue is full; false means the writers' side is gone, which stops the
      // whole capture loop.
      const bool accepted = payload_tx.send(std::move(*payload));
      queue_wait += Clock::now() - timer;
      if (!accepted) {
        warnings.push_back(label + "thumbnail writer queue closed");
        queue_closed = true;
        break;
      }
      ++queued;
    }
  }

  { auto closed = std::move(payload_tx); }
  std::vector<std::filesystem::path> written;
  {
    // Exactly one result is expected per payload queued; an early close means a writer ended with
    // payloads still unreported.
    for (std::uint64_t received = 0; received < queued; ++received) {
      auto result = result_rx.recv();
      if (!result) {
        warnings.push_back("thumbnail writer channel closed early: receiving on a closed channel");
        break;
      }
      worker_proc += result->elapsed;
      if (result->error) {
        warnings.push_back(position_label(result->item_index + 1, result->variant) + *result->error);
      } else {
        written.push_back(result->path);
      }
    }
    for (auto& writer : writers) writer.join();
  }
  // A writer whose loop threw is reported here; payloads it had taken give no result.
  for (char failed : panicked) {
    if (failed) warnings.push_back("thumbnail writer thread panicked");
  }

  if (!warnings.empty()) {
    thumb_api_debug_log("thumbnail API partial capture: " + std::to_string(warnings.size()) + " failure(s), " +
                        std::to_string(written.size()) + " success(es)");
    for (std::size_t i = 0; i < warnings.size() && i < kShownWarnings; ++i) {
      thumb_api_debug_log("capture warning: " + warnings[i]);
    }
    if (warnings.size() > kShownWarnings) {
      thumb_api_debug_log("capture warning: ... and " + std::to_string(warnings.size() - kShownWarnings) + " more");
    }
  }
  // Partial captures go on; only a capture without a single file is an error.
  if (written.empty()) {
    restore(resolve, timeline, saved);
    return Error("thumbnail API capture produced no thumbnails (" + std::to_string(warnings.size()) + " failures)");
  }
  // A count that differs from the plan is only logged, not a failure.
  if (written.size() != expected) {
    thumb_api_debug_log("thumbnail API capture count mismatch (continuing): expected " + std::to_string(expected) +
                        ", got " + std::to_string(written.size()));
  }
  // Sorted so the paths run in shot order and then by variant.
  std::sort(written.begin(), written.end());
  thumb_api_debug_log("timings ms total=" + std::to_string(whole_ms(Clock::now() - started)) +
                      " seek=" + std::to_string(whole_ms(seek)) + " thumb_call=" + std::to_string(whole_ms(thumb_call)) +
                      " parse=" + std::to_string(whole_ms(parse)) + " queue_wait=" + std::to_string(whole_ms(queue_wait)) +
                      " worker_proc=" + std::to_string(whole_ms(worker_proc)) + " queued=" + std::to_string(queued) +
                      " exported=" + std::to_string(written.size()));
  thumb_api_debug_log("thumbnail API capture complete: " + std::to_string(written.size()) + " PNG(s)");
  restore(resolve, timeline, saved);
  StillCaptureOutput out;
  out.stills = std::move(written);
  out.album_name = "Thumbnail API";
  // The output's warning names shots that had no item of their own and so got no thumbnail.
  out.export_warning = shots_without_item_note(*shots);
  return out;
}

}  // namespace corvane
