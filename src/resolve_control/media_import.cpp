#include "resolve_control/media_import.h"

#include <string>
#include <vector>

#include "resolve_control/clip_props.h"
#include "resolve_control/logic.h"
#include "util/text.h"

namespace corvane {

namespace {

std::string or_none(const std::optional<std::string>& text) { return text.value_or("<none>"); }

// One attempt: the clip it yielded, or the error text of its failure.
Result<py::Ref> attempt_storage(PyObject* resolve, const char* label, const py::Arg& items) {
  auto storage = py::call_method(resolve, "GetMediaStorage");
  if (!storage) return Error("GetMediaStorage failed: " + storage.error().full());
  auto added = py::call_method(storage->get(), "AddItemListToMediaPool", {items});
  if (!added) return Error(std::string(label) + " failed: " + added.error().full());
  auto clip = first_non_none_item(added->get());
  if (!clip) return Error(std::string(label) + " returned no media pool items");
  return std::move(*clip);
}

Result<py::Ref> attempt_import_media(PyObject* media_pool, const char* label, std::string_view path) {
  auto added = py::call_method(media_pool, "ImportMedia", {py::Arg::list({path})});
  if (!added) return Error(std::string(label) + " failed: " + added.error().full());
  auto clip = first_non_none_item(added->get());
  if (!clip) return Error(std::string(label) + " returned no media pool items");
  return std::move(*clip);
}

// The clips of the file that an attempt added: in the pool now, not before, of the source's
// file, never the source itself. They go again; false when a delete was refused.
bool delete_added_clips(PyObject* media_pool, PyObject* source_item, const UidIndex& before) {
  const auto source_uid = item_unique_id(source_item);
  const auto source_key = media_source_key(source_item);
  if (!source_key) return true;
  std::vector<py::Arg> added;
  UidIndex now = index_media_pool_by_uid(media_pool);
  for (auto& [key, clip] : now) {
    if (before.contains(key) || (source_uid && key == uid_key(*source_uid))) continue;
    if (media_source_key(clip.get()) == source_key) added.emplace_back(clip);
  }
  if (added.empty()) return true;
  auto deleted = py::call_method(media_pool, "DeleteClips", {py::Arg::list(std::move(added))});
  return deleted && call_result_truthy(deleted->get());
}

}  // namespace

std::optional<py::Ref> first_non_none_item(PyObject* value) {
  auto values = list_or_dict_values(value);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

Result<py::Ref> import_clip_to_media_pool(PyObject* resolve, PyObject* media_pool, PyObject* source_item,
                                          std::string_view path) {
  static constexpr const char* kLabels[] = {"MediaStorage.AddItemListToMediaPool(itemInfo)",
                                            "MediaStorage.AddItemListToMediaPool(paths)", "MediaPool.ImportMedia"};
  // Resolve may answer an import with a clip the pool already held, which may be playing
  // elsewhere: such a clip is never taken as the new one, and never deleted.
  const UidIndex before = index_media_pool_by_uid(media_pool);
  if (auto source_uid = item_unique_id(source_item); source_uid && !before.contains(uid_key(*source_uid))) {
    return Error("Media pool clips could not be listed before the import");
  }
  std::vector<std::string> notes;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const char* label = kLabels[attempt];
    Result<py::Ref> clip =
        attempt == 0   ? attempt_storage(resolve, label, py::Arg::list({py::Arg::dict({{"media", path}})}))
        : attempt == 1 ? attempt_storage(resolve, label, py::Arg::list({path}))
                       : attempt_import_media(media_pool, label, path);
    if (!clip) {
      notes.push_back(std::string(label) + " (source) failed: " + clip.error().full());
      continue;
    }
    auto source_uid = item_unique_id(source_item);
    auto new_uid = item_unique_id(clip->get());
    const bool held_before = new_uid && before.contains(uid_key(*new_uid));
    if (source_uid && new_uid && *source_uid != *new_uid && !held_before) return std::move(clip).value();
    std::string source_media = or_none(item_media_id(source_item));
    std::string new_media = or_none(item_media_id(clip->get()));
    std::string note = std::string(label) + " (source) returned non-distinct media pool item (source_unique=" +
                       or_none(source_uid) + ", new_unique=" + or_none(new_uid) + ", source_media=" + source_media +
                       ", new_media=" + new_media + ")";
    if (held_before && *new_uid != source_uid) note += " (already in media pool)";
    // A clip that cannot be told from the source may still be new: what this attempt added goes.
    if (!held_before && !delete_added_clips(media_pool, source_item, before)) note += " (clip left in media pool)";
    notes.push_back(std::move(note));
  }
  std::string message;
  for (const std::string& note : notes) message += (message.empty() ? "" : "; ") + note;
  return Error(message);
}

}  // namespace corvane
