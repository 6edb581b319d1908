// Read-only facts of media-pool clips and lookups by unique id: file path, frame rate, media
// id, the clip property that holds the input transform, the source identity of a clip, every
// clip under a folder, and the clip a timeline shows. Failed calls and unusable answers make a
// fact absent; only current_source_clip reports errors. All need the interpreter lock.
#pragma once

#include <Python.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/convert.h"
#include "resolve_control/py.h"
#include "util/result.h"

namespace corvane {

// GetMediaId() as it came, when it is text that is not blank.
std::optional<std::string> item_media_id(PyObject* item);
// "File Path", "Clip Path", then the first name-sorted property naming both "file" and
// "path"; trimmed, never blank.
std::optional<std::string> clip_file_path(PyObject* item);
std::optional<double> read_clip_fps(PyObject* item);
// The file path, else the media id, trimmed and lower-cased: equal keys mean one source file.
std::optional<std::string> media_source_key(PyObject* item);

// The property that holds the clip's input transform: an exact IDT name with a value, else the
// best-ranked IDT-like name (its value may be empty).
std::optional<SettingEntry> find_idt_clip_property(PyObject* item);
// Whether an IDT property read back from Resolve stands for `wanted`: equal when both are
// trimmed, ASCII case ignored, or `wanted` followed by blanks and one parenthesised qualifier,
// which is how Resolve keeps some input colour spaces ("Rec.709" reads back as
// "Rec.709 (Scene)"). False for a blank `wanted`.
bool idt_read_back_matches(std::string_view read_back, std::string_view wanted);
// The clip's IDT property reads back as `idt` (idt_read_back_matches).
bool item_has_idt(PyObject* item, std::string_view idt);
// The best-ranked input-transform property with a non-blank value.
std::optional<SettingEntry> find_input_transform_property(PyObject* item);

// Appends the folder's clips, then those of its sub-folders, depth first.
void collect_folder_clips(PyObject* folder, std::vector<py::Ref>& clips);

// A unique id in the form UidIndex keys it by: trimmed, ASCII letters in lower case.
std::string uid_key(std::string_view uid);

// Unique id (uid_key) to the first media-pool item met with it.
using UidIndex = std::map<std::string, py::Ref>;
UidIndex index_media_pool_by_uid(PyObject* media_pool);

std::optional<py::Ref> find_timeline_item_by_uid(PyObject* timeline, std::string_view uid);

// The media-pool item of the current video item, else of the first item of the first video
// track that has one. Errors: "No video items found", "GetMediaPoolItem failed: {}",
// "MediaPoolItem not found".
Result<py::Ref> current_source_clip(PyObject* timeline);

// The elements of a list, or the values of a dict, without None; nothing for other objects.
std::vector<py::Ref> list_or_dict_values(PyObject* value);

}  // namespace corvane
