/*
 * Gives one timeline item the wanted IDT by swapping its take to a variant clip of the same source
 * that carries it. swap_item_idt finds the variant in the batch cache, then in the current bin,
 * then by importing the file again; media_pool_identity_key names it, set_item_idt sets it and
 * rename_idt_variant renames it. It then hands the variant to swap_take_undoing, which adds,
 * selects and finalises the take, finds the item again with timeline_item_at and undoes what a
 * failed step began. The process-wide Replacements table, guarded by its mutex, links each
 * replaced item id to its successor, and replacement_item_uid reads it back. Python calls go
 * through int_call and must_accept, and idt_log traces every step.
 */
#include "resolve_control/idt_variants.h"

#include <algorithm>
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

// A failing repr clears the pending Python error, so later calls do not trip over it, and gives
// "<unrepresentable>".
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

// Calls a method and reads its result as a 64-bit integer. A failed call and a result that does
// not convert both give none, so callers cannot tell the two apart.
std::optional<std::int64_t> int_call(PyObject* item, const char* method, std::initializer_list<py::Arg> args = {}) {
  auto result = py::call_method(item, method, args);
  if (!result) return std::nullopt;
  return py_to_i64_lenient(result->get());
}

struct TrackInfo {
  std::string type;
  std::int64_t index = 0;
};

// The (text, int) tuple is taken as it is. A list is read element by element: a non-text type
// becomes "", a non-integer index stays 0, which swap_take_undoing then clamps to track 1, and a
// list shorter than two fails with the indexing error.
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

// The function-local static is built on first use, and the language makes its initialisation
// thread-safe; every access to `next` takes the mutex.
Replacements& replacements() {
  static Replacements table;
  return table;
}

// The key is normalised with uid_key, so lookups ignore case and spacing, but the new id is stored
// as Resolve gave it. A later swap of the same old id overwrites the entry.
void remember_replacement(const std::string& old_uid, const std::string& new_uid) {
  auto& table = replacements();
  std::lock_guard lock(table.mutex);
  table.next[uid_key(old_uid)] = new_uid;
}

// A call whose result must read as true: "{method} failed: {}" or "{method} returned false".
Result<void> must_accept(PyObject* item, const char* method, std::initializer_list<py::Arg> args) {
  auto result = py::call_method(item, method, args);
  if (!result) return Error(std::string(method) + " failed: " + result.error().full());
  if (!call_result_truthy(result->get())) return Error(std::string(method) + " returned false");
  return {};
}

// Takes off the take that a failed swap added, before any FinalizeTake: the take the item played
// before is selected again (its own clip, take 1, when it was no take selector; else the index
// read before AddTake), as the selected take cannot be deleted; then the added take is deleted
// and the count read back. Empty when done, else the text that says what was left.
std::string remove_added_take(PyObject* item, std::optional<std::int64_t> takes_before,
                              std::optional<std::int64_t> selected_before, std::optional<std::int64_t> count_after) {
  // The added take is the last one: its index is the count after AddTake when known, else the
  // count read now, else one derived from the count before. Example: a plain item (takes_before 0)
  // gives max(0,1)+1 = 2; a selector of 3 takes gives 4.
  std::optional<std::int64_t> index;
  if (count_after && *count_after >= 1) {
    index = count_after;
  } else if (auto count = int_call(item, "GetTakesCount"); count && *count >= 1) {
    index = count;
  } else if (takes_before && *takes_before >= 0) {
    // AddTake makes a plain item a selector of two takes: its own clip and the new one.
    index = std::max<std::int64_t>(*takes_before, 1) + 1;
  }
  if (!index) {
    idt_log("Added take not removed: its index is unknown");
    return " (added take left on timeline item)";
  }
  // Failures to select are ignored here; a delete that then fails is reported below.
  if (takes_before == 0) {
    (void)must_accept(item, "SelectTakeByIndex", {std::int64_t{1}});
  } else if (selected_before && *selected_before >= 1 && *selected_before < *index) {
    (void)must_accept(item, "SelectTakeByIndex", {*selected_before});
  }
  if (auto deleted = must_accept(item, "DeleteTakeByIndex", {*index}); !deleted) {
    idt_log("Added take not removed: " + deleted.error().full());
    return " (added take left on timeline item)";
  }
  // One take fewer is expected. A former plain item may also report 0 takes once it is no longer a
  // selector. Example: deleting index 2 of a former plain item accepts 1 or 0 left.
  const auto left = int_call(item, "GetTakesCount");
  if (!left || (*left != *index - 1 && !(takes_before == 0 && *left == 0))) {
    idt_log("Removal of the added take not confirmed: takes_count=" +
            (left ? std::to_string(*left) : std::string("<none>")));
    return " (removal of the added take not confirmed)";
  }
  idt_log("Added take removed: index=" + std::to_string(*index));
  return "";
}

struct SourceRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The take swap; when it fails, what it began is undone: an added take is taken off again
// and, when FinalizeTake made the item play a clip other than the variant, the clip the item
// played before is swapped back in (`restore`; never for that swap back itself).
// `variant_on_item` tells whether the item may still hold the variant after a failure. The
// swap back passes the source range the item had before (`range`), not the wrong clip's.
Result<py::Ref> swap_take_undoing(PyObject* timeline, PyObject* timeline_item, PyObject* variant, bool restore,
                                  bool& variant_on_item, std::optional<SourceRange> range = std::nullopt) {
  variant_on_item = false;
  // Read with the same false argument that timeline_item_at compares against, so the item can be
  // found again after FinalizeTake.
  auto record = int_call(timeline_item, "GetStart", {false});
  if (!record) return Error("GetStart failed");
  // A given range wins over the item's own. This is how the swap back reuses the range the item
  // had before the failed swap.
  auto source_start = range ? std::optional(range->start) : int_call(timeline_item, "GetSourceStartFrame");
  if (!source_start) return Error("GetSourceStartFrame failed");
  auto source_end = range ? std::optional(range->end) : int_call(timeline_item, "GetSourceEndFrame");
  if (!source_end) return Error("GetSourceEndFrame failed");

  auto track = read_track_info(timeline_item);
  if (!track) return track.error();
  // Only video items are swapped. A track index below 1 is clamped to 1, as timeline_item_at
  // counts tracks from 1.
  if (!equals_ignore_ascii_case(track->type, "video")) return Error("Timeline item is not video");
  if (track->index < 1) {
    idt_log("Track index clamped from " + std::to_string(track->index) + " to 1");
    track->index = 1;
  }
  idt_log("Track info parsed: type=" + track->type + ", index=" + std::to_string(track->index));
  idt_log("Take swap: track=" + std::to_string(track->index) + ", record=" + std::to_string(*record) +
          ", source=" + std::to_string(*source_start) + ".." + std::to_string(*source_end));
  const auto item_uid = item_unique_id(timeline_item);
  // What the item plays and holds now, so that a failed swap can be undone.
  std::optional<py::Ref> previous_clip;
  if (auto clip = py::call_method(timeline_item, "GetMediaPoolItem"); clip && !clip->is_none()) {
    previous_clip = std::move(clip).value();
  }
  const auto previous_uid = previous_clip ? item_unique_id(previous_clip->get()) : std::nullopt;
  const auto takes_before = int_call(timeline_item, "GetTakesCount");
  const auto selected_before = int_call(timeline_item, "GetSelectedTakeIndex");

  // A refused AddTake returns at once, without undo and with variant_on_item false.
  if (auto added = must_accept(timeline_item, "AddTake", {variant, *source_start, *source_end}); !added) {
    return added.error();
  }
  // Every failure between AddTake and FinalizeTake goes through undo. The item counts as still
  // holding the variant only when the added take was not removed or its removal was not confirmed.
  auto undo = [&](const std::string& error, std::optional<std::int64_t> count) -> Error {
    const std::string left = remove_added_take(timeline_item, takes_before, selected_before, count);
    variant_on_item = !left.empty();
    return Error(error + left);
  };
  auto count = int_call(timeline_item, "GetTakesCount");
  if (!count) return undo("GetTakesCount failed", std::nullopt);
  // No take selector after AddTake: nothing was added, so nothing is on the item to remove.
  if (*count < 1) return Error("GetTakesCount returned 0");
  // The added take is the last, so its index equals the count.
  if (auto selected = must_accept(timeline_item, "SelectTakeByIndex", {*count}); !selected) {
    return undo(selected.error().full(), count);
  }
  if (auto finalized = must_accept(timeline_item, "FinalizeTake", {}); !finalized) {
    return undo(finalized.error().full(), count);
  }

  // From here on FinalizeTake has changed the item; it may even be another object now.
  variant_on_item = true;
  // A failed lookup leaves variant_on_item true, so the caller keeps a duplicate that the item may
  // be playing.
  auto swapped = timeline_item_at(timeline, track->index, *record);
  if (!swapped) {
    return Error("Timeline item not found after take swap (track " + std::to_string(track->index) + ", record " +
                 std::to_string(*record) + ")");
  }
  // A changed id is remembered only when both ids are known; the comparison goes through uid_key.
  if (auto swapped_uid = item_unique_id(swapped->get()); item_uid && swapped_uid && uid_key(*item_uid) != uid_key(*swapped_uid)) {
    idt_log("Timeline item replaced by the take swap: " + *item_uid + " -> " + *swapped_uid);
    remember_replacement(*item_uid, *swapped_uid);
  }
  auto now = py::call_method(swapped->get(), "GetMediaPoolItem");
  if (!now) return Error("GetMediaPoolItem after take swap failed: " + now.error().full());
  if (now->is_none()) return Error("GetMediaPoolItem after take swap returned None");
  auto selected_uid = item_unique_id(now->get());
  auto expected_uid = item_unique_id(variant);
  // Verification runs only when both uids are known; a missing one counts as a match.
  if (selected_uid && expected_uid && *selected_uid != *expected_uid) {
    variant_on_item = false;
    const std::string error =
        "Take swap verification failed: selected_uid=" + *selected_uid + " expected_uid=" + *expected_uid;
    // An item back on its old clip needs nothing restored. Otherwise the previous clip is swapped
    // back with restore false, so a second failure cannot recurse, and over the source range read
    // before the swap.
    if (previous_uid && *previous_uid == *selected_uid) return Error(error);
    const std::string left = " (timeline item left playing " + *selected_uid + ")";
    if (!restore || !previous_clip) return Error(error + left);
    bool ignored = false;
    auto restored = swap_take_undoing(timeline, swapped->get(), previous_clip->get(), false, ignored,
                                      SourceRange{*source_start, *source_end});
    if (!restored) {
      idt_log("Previous clip not restored after the failed take swap: " + restored.error().full());
      return Error(error + left);
    }
    idt_log("Previous clip restored after the failed take swap: uid=" + previous_uid.value_or("<none>"));
    return Error(error);
  }
  idt_log("Take swap finalized: takes_count=" + std::to_string(*count) +
          ", selected_uid=" + selected_uid.value_or("<none>"));
  return std::move(*swapped);
}

// DeleteClips of one clip, accepted.
bool delete_clip(PyObject* media_pool, PyObject* clip) {
  // The clip goes in a one-element list; the result is true only when the call succeeds and
  // returns a truthy value.
  auto deleted = py::call_method(media_pool, "DeleteClips", {py::Arg::list({clip})});
  return deleted && call_result_truthy(deleted->get());
}

}  // namespace

// The whole line is built first and written with one fwrite, so prefix, message and newline go out
// in a single call.
void idt_log(std::string_view message) {
  std::string line = "[idt] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The source is preferred in this order: lowercased file path, then media id, then unique id.
// Example: path "Clip.MOV" with IDT " ACEScct " gives "clip.mov|acescct", so case and spacing do
// not split the cache.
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

// Names are tried in order, each only once regardless of ASCII case, so "IDT" is not set twice
// when the clip's own property has that name. A failed call or a false result moves on to the next
// name.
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
  // A blank IDT leaves the name unchanged.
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
  // Example: base "Shot A - ACEScct", previous "ACEScct", wanted "Rec709". The last 7 + 3
  // characters " - ACEScct" are cut and trailing space trimmed, giving "Shot A - Rec709". An empty
  // base is never renamed.
  if (previous_idt) {
    std::string_view previous = trim(*previous_idt);
    if (!previous.empty() && ends_with_idt(base, previous)) {
      base = std::string(trim_end(std::string_view(base).substr(0, base.size() - previous.size() - 3)));
    }
  }
  (void)py::call_method(item, "SetName", {base + " - " + wanted});
}

// The first item whose start matches is returned. An item whose GetStart fails never matches, and
// a failed GetItemListInTrack gives none.
std::optional<py::Ref> timeline_item_at(PyObject* timeline, std::int64_t track, std::int64_t record) {
  auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
  if (!list) return std::nullopt;
  for (py::Ref& candidate : list_or_dict_values(list->get())) {
    if (int_call(candidate.get(), "GetStart", {false}) == record) return std::move(candidate);
  }
  return std::nullopt;
}

// Follows the chain from the old id to the newest. Example: A→B and B→C give C. The loop runs at
// most one step more than there are entries, so a cycle ends. The result is the id as stored, not
// normalised.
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

namespace idt_variants_detail {
void forget_replacements() {
  auto& table = replacements();
  std::lock_guard lock(table.mutex);
  table.next.clear();
}
}  // namespace idt_variants_detail

// The public swap always allows the swap back and drops the variant_on_item flag.
Result<py::Ref> swap_take(PyObject* timeline, PyObject* timeline_item, PyObject* variant) {
  bool variant_on_item = false;
  return swap_take_undoing(timeline, timeline_item, variant, true, variant_on_item);
}

Result<py::Ref> swap_item_idt(PyObject* resolve, PyObject* media_pool, PyObject* timeline, PyObject* timeline_item,
                              PyObject* source_clip, std::string_view idt,
                              const std::optional<std::string>& preferred_name, IdtVariantCache& cache) {
  // A clip with no path, no media id and no unique id cannot be swapped.
  auto key = media_pool_identity_key(source_clip, idt);
  if (!key) return key.error();

  py::Ref variant;
  bool duplicated = false;
  // A cached variant is used only while it still carries the IDT; otherwise its entry is dropped
  // and a variant is searched for again.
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
    // The source's current IDT and name feed rename_idt_variant, so a variant named after the old
    // IDT loses that ending. A blank or unreadable name becomes "Clip".
    if (auto property = find_idt_clip_property(source_clip)) current_idt = property->value;
    std::string base_name = "Clip";
    if (auto name = py::call_method(source_clip, "GetName")) {
      if (auto text = py::text_of(name->get()); text && !is_blank(*text)) base_name = *text;
    }
    const auto source_uid = item_unique_id(source_clip);
    const auto source_key = media_source_key(source_clip);

    // The bin is searched only when the source has a media source key. A clip that is not the
    // source itself, carries the IDT and has the same source key is taken, renamed and cached.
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
      // An IDT already refused on a duplicate of this source in the batch is not imported again;
      // the first error is returned.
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
      // The set must succeed and a read back must confirm it. Otherwise the refusal is remembered
      // for the batch and the duplicate is deleted.
      if (!set_item_idt(duplicate->get(), preferred_name, idt) || !item_has_idt(duplicate->get(), idt)) {
        std::string error = "IDT set/verify failed on duplicated media pool item for '" + std::string(idt) + "'";
        cache.refused[*key] = error;
        // The duplicate was made only for this IDT: it goes again, and nothing else does.
        const std::string duplicate_uid = uid_or_none(duplicate->get());
        if (!delete_clip(media_pool, duplicate->get())) return Error(error + " (duplicate left in media pool)");
        idt_log("Refused duplicate deleted: uid=" + duplicate_uid);
        return Error(error);
      }
      rename_idt_variant(duplicate->get(), idt, current_idt, base_name);
      cache.variants[*key] = duplicate->copy();
      variant = std::move(duplicate).value();
      duplicated = true;
    }
  }

  bool variant_on_item = false;
  auto swapped = swap_take_undoing(timeline, timeline_item, variant.get(), true, variant_on_item);
  if (!swapped) {
    // A cached or bin variant is never deleted on failure; only a duplicate made in this call is.
    if (!duplicated) return swapped.error();
    // The duplicate was made for this swap alone: it goes with the swap, unless the item may
    // still hold it.
    const std::string duplicate_uid = uid_or_none(variant.get());
    // A duplicate left in the pool stays cached for later shots; a deleted one is dropped from the
    // cache.
    if (variant_on_item || !delete_clip(media_pool, variant.get())) {
      return Error(swapped.error().full() + " (duplicate left in media pool)");
    }
    cache.variants.erase(*key);
    idt_log("Duplicate of the failed swap deleted: uid=" + duplicate_uid);
    return swapped.error();
  }
  idt_log("IDT swap completed with variant uid=" + uid_or_none(variant.get()) + " (idt='" + std::string(idt) + "')");
  return swapped;
}

}  // namespace corvane
