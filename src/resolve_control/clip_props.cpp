/*
 * Reads facts of Resolve media-pool clips and timeline items through their Python methods. Most
 * lookups call GetClipProperty with a name first and then scan the whole property dict. The IDT
 * and input-transform lookups rank property names and keep the lowest rank. Folder walks gather
 * clips recursively, and index_media_pool_by_uid keys those clips by normalised unique id.
 * current_source_clip is the one function that returns errors; the others turn failures into
 * absence.
 */
#include "resolve_control/clip_props.h"

#include <algorithm>
#include <cstdint>

#include "resolve_control/color_science.h"
#include "resolve_control/logic.h"
#include "util/text.h"

namespace corvane {

namespace {

// Absent or all-whitespace text becomes nullopt; any other text becomes a trimmed copy.
std::optional<std::string> nonblank_trimmed(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Calls `visit(name, value)` for the entries of the property dict in dict order; stops when
// `visit` returns true. False when there is no dict or an entry cannot be read.
template <class Visit>
bool walk_properties(PyObject* item, Visit&& visit) {
  auto dict = call_method_dict(item, "GetClipProperty");
  if (!dict) return false;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict->get(), &pos, &key, &value)) {
    auto name = py::text_of(key);
    // An unreadable key or value ends the walk with false, even after earlier entries were
    // visited.
    if (!name) return false;
    auto text = py_to_string_lenient(value);
    if (!text) return false;
    if (visit(*name, *text)) return true;
  }
  return true;
}

// Ranks a property name as an IDT candidate, lower being better. A name containing "output",
// "timeline", "display" or "lut" is never a candidate. For example, "Input_Color_Space" becomes
// "input color space" and ranks 1. "ACES Input Device Transform" ranks 3. "Color Space" alone
// ranks 11.
std::optional<std::uint32_t> idt_name_rank(std::string_view name) {
  std::string n = to_ascii_lower(name);
  std::replace(n.begin(), n.end(), '_', ' ');
  for (std::string_view excluded : {"output", "timeline", "display", "lut"}) {
    if (n.find(excluded) != std::string::npos) return std::nullopt;
  }
  std::string_view t = trim(n);
  auto has = [&](std::string_view phrase) { return t.find(phrase) != std::string_view::npos; };
  if (t == "idt") return 0;
  if (t == "inputcolorspace" || t == "input colorspace" || t == "input color space") return 1;
  if (has("input color space") || has("input colorspace")) return 2;
  if (has("aces") && (has("input") || has("idt"))) return 3;
  if (has("input") && (has("color space") || has("colorspace"))) return 4;
  if (has("input") && (has("transform") || has("device transform"))) return 5;
  if (has("idt")) return 6;
  if (t == "color space") return 11;
  return std::nullopt;
}

// Compares after trimming, ignoring ASCII case. A match stops the walk in find_idt_clip_property
// before any ranking.
bool is_exact_idt_name(std::string_view name) {
  std::string_view t = trim(name);
  for (std::string_view exact : {"idt", "coloracesidt", "input colorspace", "input color space", "input colourspace",
                                 "input colour space", "aces input transform"}) {
    if (equals_ignore_ascii_case(t, exact)) return true;
  }
  return false;
}

}  // namespace

// Collects borrowed references to the elements, dropping None entries. Any other kind of object
// gives an empty vector.
std::vector<py::Ref> list_or_dict_values(PyObject* value) {
  std::vector<py::Ref> out;
  if (py::is_list(value)) {
    for (Py_ssize_t i = 0; i < PyList_Size(value); ++i) {
      PyObject* element = PyList_GetItem(value, i);
      if (element != Py_None) out.push_back(py::Ref::borrow(element));
    }
  } else if (py::is_dict(value)) {
    PyObject* key = nullptr;
    PyObject* element = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(value, &pos, &key, &element)) {
      if (element != Py_None) out.push_back(py::Ref::borrow(element));
    }
  }
  return out;
}

std::optional<std::string> item_media_id(PyObject* item) { return call_method_nonblank_text(item, "GetMediaId"); }

// Tries the named properties first. After that, any property whose lower-cased key contains both
// "file" and "path" and whose value is not blank is used.
std::optional<std::string> clip_file_path(PyObject* item) {
  for (const char* name : {"File Path", "Clip Path"}) {
    if (auto path = nonblank_trimmed(call_method_str_string(item, "GetClipProperty", name))) return path;
  }
  for (const SettingEntry& entry : method_dict_pairs(item, "GetClipProperty")) {
    std::string lower = to_ascii_lower(entry.key);
    if (lower.find("file") == std::string::npos || lower.find("path") == std::string::npos) continue;
    if (auto path = nonblank_trimmed(entry.value)) return path;
  }
  return std::nullopt;
}

std::optional<double> read_clip_fps(PyObject* item) {
  // The "FPS" property is tried first. When it is absent or does not parse, keys equal to "frame
  // rate" or "fps", ignoring case, are scanned.
  if (auto text = call_method_str_string(item, "GetClipProperty", "FPS")) {
    if (auto fps = parse_frame_rate_text(*text)) return fps;
  }
  for (const SettingEntry& entry : method_dict_pairs(item, "GetClipProperty")) {
    if (!equals_ignore_ascii_case(entry.key, "frame rate") && !equals_ignore_ascii_case(entry.key, "fps")) continue;
    if (auto fps = parse_frame_rate_text(entry.value)) return fps;
  }
  return std::nullopt;
}

std::optional<std::string> media_source_key(PyObject* item) {
  // The path wins over the media id, so two items with the same path share a key even when their
  // ids differ.
  if (auto path = clip_file_path(item)) return to_ascii_lower(*path);
  if (auto id = nonblank_trimmed(item_media_id(item))) return to_ascii_lower(*id);
  return std::nullopt;
}

// An exact IDT name with a non-blank value wins at once. Otherwise the lowest rank wins, with the
// first name met taking ties. An unreadable dict discards any ranked candidate found so far.
std::optional<SettingEntry> find_idt_clip_property(PyObject* item) {
  std::optional<SettingEntry> exact;
  std::optional<SettingEntry> best;
  // best_rank is only read while `best` is set.
  std::uint32_t best_rank = 0;
  bool readable = walk_properties(item, [&](const std::string& name, const std::string& value) {
    if (is_exact_idt_name(name) && !is_blank(value)) {
      exact = SettingEntry{name, value};
      return true;
    }
    auto rank = idt_name_rank(name);
    if (rank && (!best || *rank < best_rank)) {
      best = SettingEntry{name, value};
      best_rank = *rank;
    }
    return false;
  });
  if (exact) return exact;
  if (!readable) return std::nullopt;
  return best;
}

// For wanted "Rec.709" and read-back "Rec.709 (Scene)", rest is " (Scene)" and the qualifier is
// "(Scene)". Their sizes differ, so a blank parted the name from the qualifier. The qualifier is
// parenthesised and "Scene" holds no parentheses, so the result is true. "Rec.709 (a(b))" fails on
// the nested parentheses.
bool idt_read_back_matches(std::string_view read_back, std::string_view wanted) {
  const std::string_view want = trim(wanted);
  const std::string_view read = trim(read_back);
  if (want.empty()) return false;
  if (equals_ignore_ascii_case(read, want)) return true;
  if (read.size() <= want.size() || !starts_with_ignore_ascii_case(read, want)) return false;
  const std::string_view rest = read.substr(want.size());
  const std::string_view qualifier = trim_start(rest);
  // A blank must part the name from its qualifier: "Rec.709(x)" is another name.
  if (qualifier.size() == rest.size() || qualifier.size() < 3) return false;
  if (qualifier.front() != '(' || qualifier.back() != ')') return false;
  const std::string_view inside = qualifier.substr(1, qualifier.size() - 2);
  return !is_blank(inside) && inside.find_first_of("()") == std::string_view::npos;
}

bool item_has_idt(PyObject* item, std::string_view idt) {
  if (is_blank(idt)) return false;
  auto property = find_idt_clip_property(item);
  return property && idt_read_back_matches(property->value, idt);
}

// Skips blank values before ranking, unlike find_idt_clip_property. Ranks come from
// is_input_transform_key, and an unreadable dict gives nothing.
std::optional<SettingEntry> find_input_transform_property(PyObject* item) {
  std::optional<SettingEntry> best;
  std::uint32_t best_rank = 0;
  bool readable = walk_properties(item, [&](const std::string& name, const std::string& value) {
    if (is_blank(value)) return false;
    auto rank = is_input_transform_key(name);
    if (rank && (!best || *rank < best_rank)) {
      best = SettingEntry{name, value};
      best_rank = *rank;
    }
    return false;
  });
  if (!readable) return std::nullopt;
  return best;
}

// A failed GetClipList still lets the sub-folders be visited. Recursion depth follows the folder
// nesting.
void collect_folder_clips(PyObject* folder, std::vector<py::Ref>& clips) {
  if (auto list = py::call_method(folder, "GetClipList")) {
    for (py::Ref& clip : list_or_dict_values(list->get())) clips.push_back(std::move(clip));
  }
  auto subfolders = py::call_method(folder, "GetSubFolderList");
  if (!subfolders) return;
  for (const py::Ref& sub : list_or_dict_values(subfolders->get())) collect_folder_clips(sub.get(), clips);
}

std::string uid_key(std::string_view uid) { return to_ascii_lower(trim(uid)); }

// The current folder is searched only when the root folder yielded no clips. Items without an id,
// or whose key is blank, are skipped. For a repeated key, the first clip met is kept.
UidIndex index_media_pool_by_uid(PyObject* media_pool) {
  std::vector<py::Ref> clips;
  for (const char* method : {"GetRootFolder", "GetCurrentFolder"}) {
    auto folder = py::call_method(media_pool, method);
    if (folder && !folder->is_none()) collect_folder_clips(folder->get(), clips);
    if (!clips.empty()) break;
  }
  UidIndex index;
  for (py::Ref& clip : clips) {
    auto id = item_unique_id(clip.get());
    if (!id) continue;
    std::string key = uid_key(*id);
    if (key.empty() || index.contains(key)) continue;
    index.emplace(std::move(key), std::move(clip));
  }
  return index;
}

// Scans the video-track items in list order and compares trimmed GetUniqueId text, ignoring ASCII
// case. Items whose call fails or whose answer is not text are skipped. A blank uid finds nothing.
std::optional<py::Ref> find_timeline_item_by_uid(PyObject* timeline, std::string_view uid) {
  std::string_view wanted = trim(uid);
  if (wanted.empty()) return std::nullopt;
  auto items = list_video_track_items(timeline);
  if (!items) return std::nullopt;
  for (VideoTrackItem& entry : *items) {
    auto id = py::call_method(entry.item.get(), "GetUniqueId");
    if (!id) continue;
    auto text = py::text_of(id->get());
    if (!text) continue;
    std::string_view got = trim(*text);
    if (!got.empty() && equals_ignore_ascii_case(got, wanted)) return std::move(entry.item);
  }
  return std::nullopt;
}

Result<py::Ref> current_source_clip(PyObject* timeline) {
  py::Ref item;
  if (auto current = py::call_method(timeline, "GetCurrentVideoItem"); current && !current->is_none()) {
    item = std::move(current).value();
  }
  if (!item) {
    // When GetTrackCount fails or its answer is not an int, tracks stays 0 and the track fallback
    // is skipped.
    std::int32_t tracks = 0;
    if (auto count = py::call_method(timeline, "GetTrackCount", {"video"})) {
      tracks = py::int32_of(count->get()).value_or(0);
    }
    for (std::int32_t track = 1; track <= tracks && !item; ++track) {
      auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
      if (list && py::is_list(list->get()) && PyList_Size(list->get()) > 0) {
        // PyList_GetItem returns a borrowed reference, so the element is wrapped with borrow to
        // hold it past the list.
        item = py::Ref::borrow(PyList_GetItem(list->get(), 0));
      }
    }
  }
  if (!item) return Error("No video items found");
  auto clip = py::call_method(item.get(), "GetMediaPoolItem");
  if (!clip) return Error("GetMediaPoolItem failed: " + clip.error().full());
  if (clip->is_none()) return Error("MediaPoolItem not found");
  return std::move(clip).value();
}

}  // namespace corvane
