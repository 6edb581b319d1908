// Giving one timeline item another input transform (IDT). An IDT belongs to a media-pool clip,
// so the item's take is swapped to a variant clip of the same source that carries the wanted
// IDT: one cached for the batch, one found in the current bin, or a fresh import of the file.
// Every function needs the interpreter lock; the trace goes to standard error as "[idt] ".
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resolve_control/py.h"
#include "util/result.h"

namespace corvane {

// What one batch of swaps knows: identity key ("{source}|{idt}") to a variant clip, and to the
// error of an IDT that Resolve refused on a fresh duplicate of that source (not tried again in
// the batch).
struct IdtVariantCache {
  std::unordered_map<std::string, py::Ref> variants;
  std::unordered_map<std::string, std::string> refused;
};

void idt_log(std::string_view message);

// Error: "Media pool item key not found".
Result<std::string> media_pool_identity_key(PyObject* item, std::string_view idt);

// SetClipProperty under "IDT", the preferred name, then the clip's own IDT property name;
// true at the first accepted (None counts as accepted).
bool set_item_idt(PyObject* item, const std::optional<std::string>& preferred_name, std::string_view idt);

// Renames the clip "{base} - {idt}", dropping a " - {previous}" ending; leaves a name that
// already ends with the IDT alone.
void rename_idt_variant(PyObject* item, std::string_view idt, const std::optional<std::string>& previous_idt,
                        const std::optional<std::string>& base_name);

// Adds the variant as a take over the item's source range, selects and finalises it, and
// checks that the item now plays it. Resolve may replace the item when it finalises the take,
// so the item is looked up again on the timeline by track and record start; the result is that
// item, whose unique id may differ from the one given (the change is remembered, see
// replacement_item_uid). A swap that fails takes the added take off again, or, when
// FinalizeTake made the item play another clip than the variant, swaps the clip it played
// before back in; what could not be undone ends the error: " (added take left on timeline
// item)", " (removal of the added take not confirmed)", " (timeline item left playing {uid})".
Result<py::Ref> swap_take(PyObject* timeline, PyObject* timeline_item, PyObject* variant);

// The swap of one timeline item to a variant carrying the IDT; the result is the item as
// swap_take gives it. A duplicate made for the swap is deleted again when Resolve refuses the
// IDT on it or when the take swap fails (unless the item may still hold it); a duplicate left
// behind adds " (duplicate left in media pool)" to the error.
Result<py::Ref> swap_item_idt(PyObject* resolve, PyObject* media_pool, PyObject* timeline, PyObject* timeline_item,
                              PyObject* source_clip, std::string_view idt,
                              const std::optional<std::string>& preferred_name, IdtVariantCache& cache);

// The video item of the track (from 1) whose record start (whole frames) is `record`, or none:
// how an item is found again after a take swap that may have replaced it.
std::optional<py::Ref> timeline_item_at(PyObject* timeline, std::int64_t track, std::int64_t record);

// The unique id of the item that replaced the item of this id in this process's take swaps
// (following every later replacement), or none. Unique ids compare trimmed, ASCII case ignored.
std::optional<std::string> replacement_item_uid(std::string_view unique_id);

namespace idt_variants_detail {
// Forgets every replacement, as a process that has just started knows none: for tests, whose
// stand-in Resolve gives the ids of one scenario again to the next, which Resolve never does.
void forget_replacements();
}  // namespace idt_variants_detail

}  // namespace corvane
