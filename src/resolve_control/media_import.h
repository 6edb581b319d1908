// Adding a media file to the media pool as a new clip, even when Resolve would rather answer
// with the clip it already holds for that file. Needs the interpreter lock.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "resolve_control/py.h"
#include "util/result.h"

namespace corvane {

// The first element of a list, or value of a dict, that is not None.
std::optional<py::Ref> first_non_none_item(PyObject* value);

// Tries MediaStorage.AddItemListToMediaPool with an itemInfo list, then with the path, then
// MediaPool.ImportMedia; the first clip whose unique id differs from the source's and that the
// pool did not hold before the import wins. A clip the pool held is left as it is; clips of the
// file that an attempt added without a usable answer are deleted again. The error joins one
// note per failed attempt with "; ", or is "Media pool clips could not be listed before the
// import" when the pool's clips could not be read first.
Result<py::Ref> import_clip_to_media_pool(PyObject* resolve, PyObject* media_pool, PyObject* source_item,
                                          std::string_view path);

}  // namespace corvane
