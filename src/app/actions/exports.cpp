/*
 * Reads an EDL file and installs it as the working timeline, named after the file's stem, with
 * shot values reset.
 */
#include "app/actions/exports.h"

#include <filesystem>
#include <utility>

#include "app/actions/timelines.h"
#include "edl/edl.h"
#include "util/utf8.h"

namespace corvane {

namespace {

std::optional<std::string> file_stem_text(const std::string& path) {
  const std::filesystem::path p(path);
  // A path ending in a separator has no filename and yields no name; otherwise the stem is used,
  // e.g. "/cuts/reel1.edl" gives "reel1".
  if (!p.has_filename()) return std::nullopt;
  return utf8_lossy(p.stem().string());
}

}  // namespace

std::optional<std::string> import_edl_file(App& app, const std::string& path) {
  Result<EdlData> edl = read_edl(path);
  // On a read error the function returns before edl_path or the working timeline is touched.
  if (!edl) return "EDL import error: " + edl.error().full();
  app.edl_path.reset();
  // The file's name is no Resolve timeline's: its first write finds the timeline.
  install_working_timeline(app, std::move(edl).value(), file_stem_text(path), ResolveTimelineRef{std::nullopt, true},
                           ShotValues::Reset);
  app.status = "Imported EDL:\n" + utf8_lossy(path);
  return std::nullopt;
}

}  // namespace corvane
