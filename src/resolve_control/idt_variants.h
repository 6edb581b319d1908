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

// Identity key ("{source}|{idt}") to a variant clip; one per batch of swaps.
using IdtVariantCache = std::unordered_map<std::string, py::Ref>;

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
// checks that the item now plays it.
Result<py::Ref> swap_take(PyObject* timeline_item, PyObject* variant);

Result<py::Ref> swap_item_idt(PyObject* resolve, PyObject* media_pool, PyObject* timeline_item,
                              PyObject* source_clip, std::string_view idt,
                              const std::optional<std::string>& preferred_name, IdtVariantCache& cache);

}  // namespace corvane
