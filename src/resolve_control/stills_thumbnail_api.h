// The thumbnail backend of the Resolve pipeline: moves the playhead to each shot's item, asks
// Resolve for the current clip's thumbnail and lets a few writer threads turn the pictures
// into PNG files, then puts the playhead and the page back.
#pragma once

#include <Python.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resolve_control/pipeline_types.h"
#include "resolve_control/still_shots.h"
#include "util/channel.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

struct ThumbnailPayload {
  std::filesystem::path path;
  std::string format;
  std::string data;  // Base64, as Resolve gave it
  std::uint64_t item_index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t variant = 1;
};

struct ThumbnailWriteResult {
  std::uint64_t item_index = 0;
  std::uint8_t variant = 1;
  std::filesystem::path path;
  std::optional<std::string> error;
  std::chrono::steady_clock::duration elapsed{};
};

// The writers' shared end of the payload queue.
struct ThumbnailQueue {
  std::mutex mutex;
  Receiver<ThumbnailPayload> receiver;
};

// Writers for a processor count (none when the system cannot tell): at most 4, 2 by default.
unsigned thumbnail_writer_count(std::optional<unsigned> processors);

// The RGB pixels of a decoded payload: three bytes per pixel as given, or the first three of
// each four (a few trailing bytes allowed for "rgba"/"bgra").
Result<RgbImage> thumbnail_rgb(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height,
                               std::string_view format);

// Body of one writer thread.
void run_thumbnail_writer(ThumbnailQueue& queue, Sender<ThumbnailWriteResult> results);

// One thumbnail per shot, of the shot's own item (still_shots.h), numbered by the shot; with
// no records, one per video item by its place. Needs the interpreter lock and the session lock.
Result<StillCaptureOutput> capture_timeline_thumbnails(PyObject* resolve, PyObject* project, PyObject* timeline,
                                                       StillSource source, const std::filesystem::path& export_dir,
                                                       const ShotRecords* records = nullptr);

}  // namespace corvane
