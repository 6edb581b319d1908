#include "resolve_control/idt_variants.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "resolve_control/clip_props.h"
#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "resolve_control/media_import.h"
#include "util/text.h"

namespace corvane {

namespace {

std::string uid_or_none(PyObject* item) { return item_unique_id(item).value_or("<none>"); }

std::string repr_of(PyObject* object) {
  py::Ref repr = py::Ref::steal(PyObject_Repr(object));
  if (!repr) {
    PyErr_Clear();
    return "<unrepresentable>";
  }
  return py::text_of(repr.get()).value_or("<unrepresentable>");
}

// " - {idt}" ends `name`, ASCII case ignored, starting on a character boundary.
bool ends_with_idt(std::string_view name, std::string_view idt) {
  const std::string suffix = " - " + std::string(idt);
  if (name.size() < suffix.size()) return false;
  return ends_with_ignore_ascii_case(name, suffix);
}

std::optional<std::int64_t> int_call(PyObject* item, const char* method, std::initializer_list<py::Arg> args = {}) {
  auto result = py::call_method(item, method, args);
  if (!result) return std::nullopt;
  return py_to_i64_lenient(result->get());
}

struct TrackInfo {
  std::string type;
  std::int64_t index = 0;
};

Result<TrackInfo> read_track_info(PyObject* item) {
  auto raw = py::call_method(item, "GetTrackTypeAndIndex");
  if (!raw) return raw.error();
  PyObject* value = raw->get();
  idt_log("GetTrackTypeAndIndex raw: " + repr_of(value));
  if (PyTuple_Check(value) && PyTuple_Size(value) == 2 && py::is_text(PyTuple_GetItem(value, 0)) &&
      py::is_plain_int(PyTuple_GetItem(value, 1))) {
    auto type = py::text_of(PyTuple_GetItem(value, 0));
    auto index = py_to_i64_lenient(PyTuple_GetItem(value, 1));
    if (type && index) return TrackInfo{*type, *index};
  }
  if (!py::is_list(value)) return Error("GetTrackTypeAndIndex returned unexpected format");
  TrackInfo info;
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // Indexing a short list fails as Python's own indexing does.
    py::Ref element = py::Ref::steal(PySequence_GetItem(value, i));
    if (!element) return py::take_error();
    if (i == 0) {
      info.type = py::text_of(element.get()).value_or("");
    } else if (py::is_plain_int(element.get())) {
      info.index = py_to_i64_lenient(element.get()).value_or(0);
    }
  }
  return info;
}

// Old item id to the id of the item that replaced it, across every swap of the process (a
// handful of strings per swap). Undo and redo replay records that name an item by its id.
struct Replacements {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> next;
};

Replacements& replacements() {
  static Replacements table;
  return table;
}

std::string uid_key(std::string_view uid) { return to_ascii_lower(trim(uid)); }

void remember_replacement(const std::string& old_uid, const std::string& new_uid) {
  auto& table = replacements();
  std::lock_guard lock(table.mutex);
  table.next[uid_key(old_uid)] = new_uid;
}

// The item of the track whose record start is the one the swapped item had.
std::optional<py::Ref> item_at(PyObject* timeline, std::int64_t track, std::int64_t record) {
  auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
  if (!list) return std::nullopt;
  for (py::Ref& candidate : list_or_dict_values(list->get())) {
    if (int_call(candidate.get(), "GetStart", {false}) == record) return std::move(candidate);
  }
  return std::nullopt;
}

// A call whose result must read as true: "{method} failed: {}" or "{method} returned false".
Result<void> must_accept(PyObject* item, const char* method, std::initializer_list<py::Arg> args) {
  auto result = py::call_method(item, method, args);
  if (!result) return Error(std::string(method) + " failed: " + result.error().full());
  if (!call_result_truthy(result->get())) return Error(std::string(method) + " returned false");
  return {};
}

}  // namespace

void idt_log(std::string_view message) {
  std::string line = "[idt] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Result<std::string> media_pool_identity_key(PyObject* item, std::string_view idt) {
  std::optional<std::string> source;
  if (auto path = clip_file_path(item)) {
    source = to_ascii_lower(*path);
  } else if (auto media = item_media_id(item)) {
    source = media;
  } else {
    source = item_unique_id(item);
  }
  if (!source) return Error("Media pool item key not found");
  return *source + "|" + to_ascii_lower(trim(idt));
}

bool set_item_idt(PyObject* item, const std::optional<std::string>& preferred_name, std::string_view idt) {
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    for (const std::string& known : names) {
      if (equals_ignore_ascii_case(known, name)) return;
    }
    names.emplace_back(name);
  };
  add("IDT");
  if (preferred_name && !is_blank(*preferred_name)) add(trim(*preferred_name));
  if (auto own = find_idt_clip_property(item)) add(own->key);

  for (const std::string& name : names) {
    auto result = py::call_method(item, "SetClipProperty", {name, idt});
    if (!result) continue;
    if (result->is_none() || call_result_truthy(result->get())) return true;
  }
  return false;
}

void rename_idt_variant(PyObject* item, std::string_view idt, const std::optional<std::string>& previous_idt,
                        const std::optional<std::string>& base_name) {
  const std::string wanted(trim(idt));
  if (wanted.empty()) return;
  std::string name;
  if (base_name) {
    name = *base_name;
  } else {
    auto own = py::call_method(item, "GetName");
    if (!own) return;
    auto text = py::text_of(own->get());
    if (!text) return;
    name = *text;
  }
  std::string base(trim(name));
  if (base.empty() || ends_with_idt(base, wanted)) return;
  if (previous_idt) {
    std::string_view previous = trim(*previous_idt);
    if (!previous.empty() && ends_with_idt(base, previous)) {
      base = std::string(trim_end(std::string_view(base).substr(0, base.size() - previous.size() - 3)));
    }
  }
  (void)py::call_method(item, "SetName", {base + " - " + wanted});
}

std::optional<std::string> replacement_item_uid(std::string_view unique_id) {
  auto& table = replacements();
  std::lock_guard lock(table.mutex);
  std::optional<std::string> latest;
  std::string key = uid_key(unique_id);
  // Each step moves to a newer item; the bound guards against a cycle of reused ids.
  for (std::size_t steps = 0; steps <= table.next.size(); ++steps) {
    auto found = table.next.find(key);
    if (found == table.next.end()) break;
    latest = found->second;
    key = uid_key(found->second);
  }
  return latest;
}

Result<py::Ref> swap_take(PyObject* timeline, PyObject* timeline_item, PyObject* variant) {
  auto record = int_call(timeline_item, "GetStart", {false});
  if (!record) return Error("GetStart failed");
  auto source_start = int_call(timeline_item, "GetSourceStartFrame");
  if (!source_start) return Error("GetSourceStartFrame failed");
  auto source_end = int_call(timeline_item, "GetSourceEndFrame");
  if (!source_end) return Error("GetSourceEndFrame failed");

  auto track = read_track_info(timeline_item);
  if (!track) return track.error();
  if (!equals_ignore_ascii_case(track->type, "video")) return Error("Timeline item is not video");
  if (track->index < 1) {
    idt_log("Track index clamped from " + std::to_string(track->index) + " to 1");
    track->index = 1;
  }
  idt_log("Track info parsed: type=" + track->type + ", index=" + std::to_string(track->index));
  idt_log("Take swap: track=" + std::to_string(track->index) + ", record=" + std::to_string(*record) +
          ", source=" + std::to_string(*source_start) + ".." + std::to_string(*source_end));
  const auto item_uid = item_unique_id(timeline_item);

  if (auto added = must_accept(timeline_item, "AddTake", {variant, *source_start, *source_end}); !added) {
    return added.error();
  }
  auto count = int_call(timeline_item, "GetTakesCount");
  if (!count) return Error("GetTakesCount failed");
  if (*count < 1) return Error("GetTakesCount returned 0");
  if (auto selected = must_accept(timeline_item, "SelectTakeByIndex", {*count}); !selected) return selected.error();
  if (auto finalized = must_accept(timeline_item, "FinalizeTake", {}); !finalized) return finalized.error();

  auto swapped = item_at(timeline, track->index, *record);
  if (!swapped) {
    return Error("Timeline item not found after take swap (track " + std::to_string(track->index) + ", record " +
                 std::to_string(*record) + ")");
  }
  auto now = py::call_method(swapped->get(), "GetMediaPoolItem");
  if (!now) return Error("GetMediaPoolItem after take swap failed: " + now.error().full());
  if (now->is_none()) return Error("GetMediaPoolItem after take swap returned None");
  auto selected_uid = item_unique_id(now->get());
  auto expected_uid = item_unique_id(variant);
  if (selected_uid && expected_uid && *selected_uid != *expected_uid) {
    return Error("Take swap verification failed: selected_uid=" + *selected_uid + " expected_uid=" + *expected_uid);
  }
  idt_log("Take swap finalized: takes_count=" + std::to_string(*count) +
          ", selected_uid=" + selected_uid.value_or("<none>"));
  if (auto swapped_uid = item_unique_id(swapped->get()); item_uid && swapped_uid && uid_key(*item_uid) != uid_key(*swapped_uid)) {
    idt_log("Timeline item replaced by the take swap: " + *item_uid + " -> " + *swapped_uid);
    remember_replacement(*item_uid, *swapped_uid);
  }
  return std::move(*swapped);
}

Result<py::Ref> swap_item_idt(PyObject* resolve, PyObject* media_pool, PyObject* timeline, PyObject* timeline_item,
                              PyObject* source_clip, std::string_view idt,
                              const std::optional<std::string>& preferred_name, IdtVariantCache& cache) {
  auto key = media_pool_identity_key(source_clip, idt);
  if (!key) return key.error();

  py::Ref variant;
  if (auto cached = cache.variants.find(*key); cached != cache.variants.end()) {
    if (item_has_idt(cached->second.get(), idt)) {
      idt_log("IDT variant cache hit: key='" + *key + "' uid=" + uid_or_none(cached->second.get()));
      variant = cached->second.copy();
    } else {
      idt_log("IDT variant cache stale (missing expected IDT), regenerating: key='" + *key + "'");
      cache.variants.erase(cached);
    }
  }

  if (!variant) {
    std::optional<std::string> current_idt;
    if (auto property = find_idt_clip_property(source_clip)) current_idt = property->value;
    std::string base_name = "Clip";
    if (auto name = py::call_method(source_clip, "GetName")) {
      if (auto text = py::text_of(name->get()); text && !is_blank(*text)) base_name = *text;
    }
    const auto source_uid = item_unique_id(source_clip);
    const auto source_key = media_source_key(source_clip);

    if (source_key) {
      auto folder = py::call_method(media_pool, "GetCurrentFolder");
      if (folder && !folder->is_none()) {
        auto list = py::call_method(folder->get(), "GetClipList");
        for (py::Ref& clip : list ? list_or_dict_values(list->get()) : std::vector<py::Ref>{}) {
          auto uid = item_unique_id(clip.get());
          if (uid && source_uid && *uid == *source_uid) continue;
          if (!item_has_idt(clip.get(), idt) || media_source_key(clip.get()) != source_key) continue;
          idt_log("IDT variant found in current bin: key='" + *key + "' uid=" + uid.value_or("<none>"));
          rename_idt_variant(clip.get(), idt, current_idt, base_name);
          cache.variants[*key] = clip.copy();
          variant = std::move(clip);
          break;
        }
      }
    }

    if (!variant) {
      if (auto refused = cache.refused.find(*key); refused != cache.refused.end()) {
        idt_log("IDT refused earlier in this batch, not duplicated again: key='" + *key + "'");
        return Error(refused->second);
      }
      auto path = clip_file_path(source_clip);
      if (!path) return Error("Clip file path not found");
      idt_log("Duplicate attempt (shared logic): path=" + *path + ", idt=" + std::string(idt));
      auto duplicate = import_clip_to_media_pool(resolve, media_pool, source_clip, *path);
      if (!duplicate) return duplicate.error();
      idt_log("IDT variant duplicated: source_uid=" + source_uid.value_or("<none>") +
              " -> duplicate_uid=" + uid_or_none(duplicate->get()) + " (idt='" + std::string(idt) + "')");
      if (!set_item_idt(duplicate->get(), preferred_name, idt) || !item_has_idt(duplicate->get(), idt)) {
        std::string error = "IDT set/verify failed on duplicated media pool item for '" + std::string(idt) + "'";
        cache.refused[*key] = error;
        // The duplicate was made only for this IDT: it goes again, and nothing else does.
        const std::string duplicate_uid = uid_or_none(duplicate->get());
        auto deleted = py::call_method(media_pool, "DeleteClips", {py::Arg::list({duplicate->get()})});
        if (!deleted || !call_result_truthy(deleted->get())) return Error(error + " (duplicate left in media pool)");
        idt_log("Refused duplicate deleted: uid=" + duplicate_uid);
        return Error(error);
      }
      rename_idt_variant(duplicate->get(), idt, current_idt, base_name);
      cache.variants[*key] = duplicate->copy();
      variant = std::move(duplicate).value();
    }
  }

  auto swapped = swap_take(timeline, timeline_item, variant.get());
  if (!swapped) return swapped.error();
  idt_log("IDT swap completed with variant uid=" + uid_or_none(variant.get()) + " (idt='" + std::string(idt) + "')");
  return swapped;
}

}  // namespace corvane
