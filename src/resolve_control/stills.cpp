#include "resolve_control/stills.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "resolve_control/py.h"
#include "resolve_control/session.h"
#include "resolve_control/still_shots.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

constexpr const char* kSwitchBackAlbum = "Stills 1";

std::uint64_t list_length(PyObject* value) {
  return py::is_list(value) ? static_cast<std::uint64_t>(PyList_GET_SIZE(value)) : 0;
}

std::optional<std::string> album_name(PyObject* gallery, PyObject* album) {
  auto name = py::call_method(gallery, "GetAlbumName", {album});
  if (!name) return std::nullopt;
  return py::text_of(name->get());
}

// The albums in the gallery's order; none when the call raises or gives no list.
std::optional<py::Ref> gallery_albums(PyObject* gallery) {
  auto albums = py::call_method(gallery, "GetGalleryStillAlbums");
  if (!albums || !py::is_list(albums->get())) return std::nullopt;
  return std::move(*albums);
}

std::optional<py::Ref> find_album(PyObject* gallery, PyObject* albums, const auto& matches, std::string* found_name) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(albums); ++i) {
    PyObject* album = PyList_GET_ITEM(albums, i);
    auto name = album_name(gallery, album);
    if (name && matches(*name)) {
      if (found_name) *found_name = *name;
      return py::Ref::borrow(album);
    }
  }
  return std::nullopt;
}

std::uint64_t count_video_items(PyObject* timeline) {
  auto tracks = py::call_method(timeline, "GetTrackCount", {"video"});
  std::int32_t count = 0;
  if (tracks) count = py::int32_of(tracks->get()).value_or(0);
  std::uint64_t items = 0;
  for (std::int32_t track = 1; track <= count; ++track) {
    auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
    if (list) items += list_length(list->get());
  }
  return items;
}

bool has_extension_ignore_case(const std::filesystem::path& path, std::string_view extension) {
  std::string ext = path.extension().string();
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  return equals_ignore_ascii_case(std::string_view(ext).substr(1), extension);
}

// Files of the folder; an unlistable folder or unreadable entries give nothing.
std::vector<std::filesystem::path> folder_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return files;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    files.push_back(it->path());
  }
  return files;
}

// What the still-by-still export came to.
struct ExportTally {
  std::uint64_t grabbed = 0;   // stills handed to ExportStills
  std::uint64_t refused = 0;   // answers other than True
  std::uint64_t placed = 0;    // PNG files renamed into the export folder
  std::uint64_t drx_found = 0;
};

// The private sub-folder that one still at a time is exported into. It is made once per run
// and emptied after each still, as making and removing a folder per still costs many times
// the file moves. An entry that cannot be removed could pass for the next still's file, so
// the next still then gets a fresh sub-folder.
class StillDrop {
 public:
  explicit StillDrop(const std::filesystem::path& export_dir) : export_dir_(export_dir) {}
  ~StillDrop() {
    std::error_code ignored;
    for (const auto& folder : made_) std::filesystem::remove_all(folder, ignored);
  }
  StillDrop(const StillDrop&) = delete;
  StillDrop& operator=(const StillDrop&) = delete;

  // The empty sub-folder for the next still; none when none can be made.
  std::optional<std::filesystem::path> ready() {
    for (int attempt = 0; !current_ && attempt < 4; ++attempt) {
      const std::filesystem::path folder =
          export_dir_ / (fresh_ == 0 ? std::string(".still-export") : ".still-export-" + std::to_string(fresh_));
      ++fresh_;
      std::error_code ec;
      // One left by a run that stopped half-way is started afresh.
      std::filesystem::remove_all(folder, ec);
      if (!std::filesystem::create_directory(folder, ec)) continue;
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      made_.push_back(folder);
      current_ = folder;
    }
    return current_;
  }

  // Moves the sub-folder's one PNG into the export folder as `name` and removes everything
  // else in it, counting the drx side files. Two PNGs for one still cannot be told apart:
  // neither is taken. True when the PNG was moved.
  bool take(const std::string& name, std::uint64_t& drx_found) {
    if (!current_) return false;
    const std::vector<std::filesystem::path> files = folder_files(*current_);
    const std::filesystem::path* png = nullptr;
    std::uint64_t pngs = 0;
    for (const auto& file : files) {
      if (has_extension_ignore_case(file, "drx")) ++drx_found;
      if (has_extension_ignore_case(file, "png")) {
        ++pngs;
        png = &file;
      }
    }
    std::error_code ec;
    bool moved = false;
    if (pngs == 1) {
      std::filesystem::rename(*png, export_dir_ / name, ec);
      moved = !ec;
    }
    for (const auto& file : files) {
      if (moved && &file == png) continue;
      std::filesystem::remove_all(file, ec);
      if (ec) current_.reset();
    }
    return moved;
  }

 private:
  std::filesystem::path export_dir_;
  std::optional<std::filesystem::path> current_;
  std::vector<std::filesystem::path> made_;
  unsigned fresh_ = 0;
};

// Resolve names an exported still by its gallery label, whose scheme differs between versions
// and project settings, so a file name says nothing about the shot. The shot is the still's
// place in the grab's list instead: each still is exported alone into the sub-folder, and the
// one PNG that appears there is renamed to the name the still numbering reads. The sub-folder
// holds one still's files at a time, so no listing grows with the timeline.
Result<void> export_one_still(PyObject* album, PyObject* gallery, PyObject* still, StillDrop& drop,
                              std::uint64_t shot, int variant, ExportTally& tally) {
  ++tally.grabbed;
  const std::optional<std::filesystem::path> folder = drop.ready();
  if (!folder) return {};
  const std::vector<py::Arg> args = {py::Arg::list({py::Arg(still)}), utf8_lossy(folder->native()), "percept", "png"};
  auto exported = py::call_method(album, "ExportStills", args);
  if (!exported) {
    // The album's own error says why; Resolve's gallery lacks the fallback and only says so.
    auto fallback = py::call_method(gallery, "ExportStills", args);
    if (!fallback) return Error(exported.error().full() + " (gallery fallback: " + fallback.error().full() + ")");
    exported = std::move(fallback);
  }
  if (exported->get() != Py_True) ++tally.refused;
  const std::string name = "percept." + std::to_string(shot) + "." + std::to_string(variant) + ".png";
  if (drop.take(name, tally.drx_found)) ++tally.placed;
  return {};
}

// One list of the grab and the shot (from 0) of each of its stills; without shots, still i
// is shot i. A still of no shot is not exported.
struct GrabbedList {
  PyObject* list = nullptr;
  int variant = 1;
  std::optional<std::vector<std::optional<std::uint64_t>>> shots;
};

Result<ExportTally> export_grabbed_stills(PyObject* album, PyObject* gallery, const std::vector<GrabbedList>& lists,
                                          const std::filesystem::path& export_dir) {
  ExportTally tally;
  StillDrop drop(export_dir);
  for (const GrabbedList& grabbed : lists) {
    if (!py::is_list(grabbed.list)) continue;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(grabbed.list); ++i) {
      const auto at = static_cast<std::size_t>(i);
      std::optional<std::uint64_t> shot = at;
      if (grabbed.shots) shot = at < grabbed.shots->size() ? (*grabbed.shots)[at] : std::nullopt;
      if (!shot) continue;
      // A borrowed item of a list that the export calls may change: hold it for the call.
      py::Ref still = py::Ref::borrow(PyList_GET_ITEM(grabbed.list, i));
      auto done = export_one_still(album, gallery, still.get(), drop, *shot + 1, grabbed.variant, tally);
      if (!done) return done.error();
    }
  }
  return tally;
}

// How the stills of a grab are told apart by shot: by their place when that pairs them
// rightly (a timeline of cuts on one track, or no EDL to pair with), else by the shots' items.
struct GrabPairing {
  std::optional<StillShots> shots;  // none: by place
  std::vector<std::string> notes;   // what the status must say about stills that pair with no shot

  std::uint64_t expected_per_source(PyObject* timeline) const {
    return shots ? shots->matched : count_video_items(timeline);
  }

  // The shots of the list's stills, with a note when some shot's still cannot be told.
  std::optional<std::vector<std::optional<std::uint64_t>>> of(PyObject* list, int code) {
    if (!shots) return std::nullopt;
    const std::uint64_t count = list_length(list);
    std::vector<std::optional<std::uint64_t>> paired = grab_still_shots(*shots, count);
    const auto told = static_cast<std::uint64_t>(
        std::count_if(paired.begin(), paired.end(), [](const auto& shot) { return shot.has_value(); }));
    if (told < shots->matched) {
      notes.push_back("GrabAllStills(" + std::to_string(code) + ") gave " + std::to_string(count) +
                      " still(s) for " + std::to_string(shots->shot_count) + " shot(s) on " +
                      std::to_string(shots->items.size()) +
                      " video item(s): which still shows which shot is unknown for " +
                      std::to_string(shots->matched - told) + " shot(s), whose stills were not exported");
    }
    return paired;
  }
};

GrabPairing grab_pairing(PyObject* timeline, PyObject* project, const ShotRecords* records) {
  GrabPairing pairing;
  if (!records) return pairing;
  auto shots = still_shots(timeline, project, records);
  // Items that cannot be listed give nothing to pair by: the grab's own order stays.
  if (!shots || numbered_by_place(*shots)) return pairing;
  if (auto note = shots_without_item_note(*shots)) pairing.notes.push_back(std::move(*note));
  pairing.shots = std::move(*shots);
  return pairing;
}

std::optional<std::string> export_warning(const ExportTally& tally) {
  if (tally.refused > 0) {
    std::string count;
    if (tally.refused < tally.grabbed) {
      count = " for " + std::to_string(tally.refused) + " of " + std::to_string(tally.grabbed) + " still(s)";
    }
    return "ExportStills returned false" + count +
           "; Resolve exports stills only while the Gallery panel is open on the Color page";
  }
  if (tally.placed < tally.grabbed) {
    return "ExportStills wrote " + std::to_string(tally.placed) + " of " + std::to_string(tally.grabbed) +
           " still(s)";
  }
  return std::nullopt;
}

std::uint64_t verify_step(std::uint64_t total) {
  if (total > 999) return 50;
  if (total > 399) return 20;
  if (total > 199) return 10;
  if (total >= 80) return 5;
  return 1;
}

void switch_album_back(PyObject* gallery) {
  auto albums = gallery_albums(gallery);
  if (albums) {
    std::string name;
    auto stills = find_album(gallery, albums->get(), [](const std::string& n) { return n == kSwitchBackAlbum; }, &name);
    if (!stills) {
      stills = find_album(gallery, albums->get(), [](const std::string& n) { return n != kStillsAlbumName; }, &name);
    }
    if (stills) {
      (void)py::call_method(gallery, "SetCurrentStillAlbum", {*stills});
      stills_pipeline_log("switched current album to '" + name + "'");
      stills_pipeline_log("album reuse complete");
      return;
    }
  }
  if (auto created = py::call_method(gallery, "CreateGalleryStillAlbum")) {
    (void)py::call_method(gallery, "SetAlbumName", {*created, kSwitchBackAlbum});
    (void)py::call_method(gallery, "SetCurrentStillAlbum", {*created});
    stills_pipeline_log(std::string("created and switched current album to '") + kSwitchBackAlbum + "'");
  }
  stills_pipeline_log("album reuse complete");
}

}  // namespace

void stills_pipeline_log(std::string_view message) { resolve_pipeline_log(message); }

Result<StillCaptureOutput> run_stills_pipeline(PyObject* resolve, PyObject* project, PyObject* timeline,
                                               StillSource source, const std::filesystem::path& export_dir,
                                               const ShotRecords* records) {
  const std::string album_label = kStillsAlbumName;
  auto gallery_result = py::call_method(project, "GetGallery");
  if (!gallery_result) return Error("GetGallery failed: " + gallery_result.error().full());
  py::Ref gallery = std::move(*gallery_result);
  stills_pipeline_log("gallery ready");

  std::optional<py::Ref> album;
  if (auto albums = gallery_albums(gallery.get())) {
    album = find_album(gallery.get(), albums->get(), [](const std::string& n) { return n == kStillsAlbumName; },
                       nullptr);
  }
  if (album) {
    stills_pipeline_log("found album '" + album_label + "'");
  } else {
    auto created = py::call_method(gallery.get(), "CreateGalleryStillAlbum");
    if (!created) return Error("CreateGalleryStillAlbum failed: " + created.error().full());
    album = std::move(*created);
    stills_pipeline_log("created new album");
    (void)py::call_method(gallery.get(), "SetAlbumName", {*album, kStillsAlbumName});
    stills_pipeline_log("set album name to '" + album_label + "'");
  }
  (void)py::call_method(gallery.get(), "SetCurrentStillAlbum", {*album});
  stills_pipeline_log("set current still album");

  GrabPairing pairing = grab_pairing(timeline, project, records);
  std::uint64_t expected = pairing.expected_per_source(timeline);
  if (source == StillSource::Both) {
    expected = expected > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : expected * 2;
  }
  stills_pipeline_log("expected video items: " + std::to_string(expected));

  {
    auto before = py::call_method(album->get(), "GetStills");
    if (!before) return Error("GetStills (pre) failed: " + before.error().full());
    std::uint64_t n = list_length(before->get());
    stills_pipeline_log("album '" + album_label + "' currently has " + std::to_string(n) + " still(s)");
    if (n > 0) {
      stills_pipeline_log("clearing album '" + album_label + "'");
      (void)py::call_method(album->get(), "DeleteStills", {*before});
    }
  }

  py::Ref first;
  py::Ref middle;
  if (source == StillSource::Both) {
    stills_pipeline_log("grabbing stills from timeline (source=1 then source=2)");
    auto grabbed_first = py::call_method(timeline, "GrabAllStills", {1});
    if (!grabbed_first) return Error("GrabAllStills(1) failed: " + grabbed_first.error().full());
    first = std::move(*grabbed_first);
    auto grabbed_middle = py::call_method(timeline, "GrabAllStills", {2});
    if (!grabbed_middle) return Error("GrabAllStills(2) failed: " + grabbed_middle.error().full());
    middle = std::move(*grabbed_middle);
    stills_pipeline_log("GrabAllStills returned " + std::to_string(list_length(first.get())) + " (first) + " +
                        std::to_string(list_length(middle.get())) + " (middle) still(s)");
  } else {
    int code = source == StillSource::FirstFrame ? 1 : 2;
    stills_pipeline_log("grabbing stills from timeline (source=" + std::to_string(code) + ")");
    auto grabbed = py::call_method(timeline, "GrabAllStills", {code});
    if (!grabbed) return Error("GrabAllStills failed: " + grabbed.error().full());
    py::Ref& list = code == 1 ? first : middle;
    list = std::move(*grabbed);
    stills_pipeline_log("GrabAllStills returned " + std::to_string(list_length(list.get())) + " still(s)");
  }

  std::uint64_t album_count = 0;
  {
    auto stills = py::call_method(album->get(), "GetStills");
    if (!stills) return Error("GetStills failed: " + stills.error().full());
    album_count = list_length(stills->get());
  }
  stills_pipeline_log("album '" + album_label + "' has " + std::to_string(album_count) + " still(s)");

  std::optional<std::string> page;
  if (auto current = py::call_method(resolve, "GetCurrentPage")) page = py::text_of(current->get());
  const bool switched = !page || !equals_ignore_ascii_case(*page, "color");
  if (switched) (void)py::call_method(resolve, "OpenPage", {"color"});
  std::vector<GrabbedList> lists;
  if (first) lists.push_back({first.get(), 1, pairing.of(first.get(), 1)});
  if (middle) lists.push_back({middle.get(), 2, pairing.of(middle.get(), 2)});
  Result<ExportTally> tally = export_grabbed_stills(album->get(), gallery.get(), lists, export_dir);
  if (switched && page) (void)py::call_method(resolve, "OpenPage", {*page});
  if (!tally) return tally.error();
  const bool ok = tally->refused == 0;
  stills_pipeline_log(std::string("ExportStills completed (ok=") + (ok ? "true" : "false") + ")");

  StillCaptureOutput out;
  out.album_name = kStillsAlbumName;
  out.drx_removed = tally->drx_found;
  for (const auto& file : folder_files(export_dir)) {
    if (!has_extension_ignore_case(file, "drx")) continue;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    ++out.drx_removed;
  }
  stills_pipeline_log("DRX removed: " + std::to_string(out.drx_removed));

  // Stills of no shot are not exported, and so are not waited for either.
  const std::uint64_t total = std::max<std::uint64_t>({pairing.shots ? tally->grabbed : album_count, expected, 1});
  const std::uint64_t step = verify_step(total);
  stills_pipeline_log("verify stills 0/" + std::to_string(total));
  std::uint64_t found = 0;
  std::uint64_t last_logged = 0;
  for (const auto& file : folder_files(export_dir)) {
    if (!has_extension_ignore_case(file, "png")) continue;
    std::string name = file.filename().string();
    if (!is_valid_utf8(name) || name.size() < 7 || !name.starts_with("percept")) continue;
    out.stills.push_back(file);
    ++found;
    if (found == total || found - last_logged >= step) {
      stills_pipeline_log("verify stills " + std::to_string(found) + "/" + std::to_string(total));
      last_logged = found;
    }
  }
  std::sort(out.stills.begin(), out.stills.end());
  stills_pipeline_log("exported " + std::to_string(out.stills.size()) + " PNG(s)");
  // The files are the only proof of an export.
  out.export_warning = export_warning(*tally);
  if (out.export_warning) stills_pipeline_log("export not confirmed: " + *out.export_warning);
  for (const std::string& note : pairing.notes) {
    stills_pipeline_log("stills not paired: " + note);
    out.export_warning = out.export_warning ? *out.export_warning + "; " + note : note;
  }

  switch_album_back(gallery.get());
  return out;
}

}  // namespace corvane
