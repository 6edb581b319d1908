#include "resolve_control/media_import.h"

#include <string>
#include <vector>

#include "resolve_control/clip_props.h"
#include "resolve_control/logic.h"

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
    if (source_uid && new_uid && *source_uid != *new_uid) return std::move(clip).value();
    std::string source_media = or_none(item_media_id(source_item));
    std::string new_media = or_none(item_media_id(clip->get()));
    notes.push_back(std::string(label) + " (source) returned non-distinct media pool item (source_unique=" +
                    or_none(source_uid) + ", new_unique=" + or_none(new_uid) + ", source_media=" + source_media +
                    ", new_media=" + new_media + ")");
  }
  std::string message;
  for (const std::string& note : notes) message += (message.empty() ? "" : "; ") + note;
  return Error(message);
}

}  // namespace corvane
