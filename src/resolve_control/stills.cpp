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
                                               StillSource source, const std::filesystem::path& export_dir) {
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

  std::uint64_t expected = count_video_items(timeline);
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

  if (source == StillSource::Both) {
    stills_pipeline_log("grabbing stills from timeline (source=1 then source=2)");
    auto first = py::call_method(timeline, "GrabAllStills", {1});
    if (!first) return Error("GrabAllStills(1) failed: " + first.error().full());
    auto middle = py::call_method(timeline, "GrabAllStills", {2});
    if (!middle) return Error("GrabAllStills(2) failed: " + middle.error().full());
    stills_pipeline_log("GrabAllStills returned " + std::to_string(list_length(first->get())) + " (first) + " +
                        std::to_string(list_length(middle->get())) + " (middle) still(s)");
  } else {
    int code = source == StillSource::FirstFrame ? 1 : 2;
    stills_pipeline_log("grabbing stills from timeline (source=" + std::to_string(code) + ")");
    auto grabbed = py::call_method(timeline, "GrabAllStills", {code});
    if (!grabbed) return Error("GrabAllStills failed: " + grabbed.error().full());
    stills_pipeline_log("GrabAllStills returned " + std::to_string(list_length(grabbed->get())) + " still(s)");
  }

  auto stills = py::call_method(album->get(), "GetStills");
  if (!stills) return Error("GetStills failed: " + stills.error().full());
  std::uint64_t album_count = list_length(stills->get());
  stills_pipeline_log("album '" + album_label + "' has " + std::to_string(album_count) + " still(s)");

  const std::string folder_text = utf8_lossy(export_dir.native());
  std::optional<std::string> page;
  if (auto current = py::call_method(resolve, "GetCurrentPage")) page = py::text_of(current->get());
  const bool switched = !page || !equals_ignore_ascii_case(*page, "color");
  if (switched) (void)py::call_method(resolve, "OpenPage", {"color"});
  auto exported = py::call_method(album->get(), "ExportStills", {*stills, folder_text, "percept", "png"});
  if (!exported) exported = py::call_method(gallery.get(), "ExportStills", {*stills, folder_text, "percept", "png"});
  if (switched && page) (void)py::call_method(resolve, "OpenPage", {*page});
  if (!exported) return Error(exported.error().full());
  bool ok = exported->get() == Py_True;
  stills_pipeline_log(std::string("ExportStills completed (ok=") + (ok ? "true" : "false") + ")");

  StillCaptureOutput out;
  out.album_name = kStillsAlbumName;
  for (const auto& file : folder_files(export_dir)) {
    if (!has_extension_ignore_case(file, "drx")) continue;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    ++out.drx_removed;
  }
  stills_pipeline_log("DRX removed: " + std::to_string(out.drx_removed));

  const std::uint64_t total = std::max<std::uint64_t>({album_count, expected, 1});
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
  if (!ok) {
    out.export_warning = "ExportStills returned false; Resolve exports stills only while the Gallery panel is open "
                         "on the Color page";
  } else if (out.stills.size() < album_count) {
    out.export_warning = "ExportStills wrote " + std::to_string(out.stills.size()) + " of " +
                         std::to_string(album_count) + " still(s)";
  }
  if (out.export_warning) stills_pipeline_log("export not confirmed: " + *out.export_warning);

  switch_album_back(gallery.get());
  return out;
}

}  // namespace corvane
