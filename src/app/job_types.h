// Records of a job that the model, its persistence and the actions share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One Secondary shot's link to the Primary timeline.
struct ShotLink {
  std::optional<std::uint64_t> primary;  // the chosen Primary shot index
  std::vector<std::uint64_t> options;    // the Primary shots linked to this shot
  bool no_link = false;                  // the user marked the shot as having no Primary

  friend bool operator==(const ShotLink&, const ShotLink&) = default;
};

// The links between one Secondary and one Primary timeline, one entry per Secondary shot.
struct LinkTableEntry {
  std::uint64_t secondary_slot_id = 0;
  std::uint64_t primary_slot_id = 0;
  std::vector<ShotLink> links;

  friend bool operator==(const LinkTableEntry&, const LinkTableEntry&) = default;
};

// One Resolve colour group as the job keeps it.
struct ColorGroupMembers {
  std::string name;
  std::vector<std::uint64_t> members;  // indices of the member shots
  std::uint64_t item_count = 0;        // clips of the group in the Resolve timeline

  friend bool operator==(const ColorGroupMembers&, const ColorGroupMembers&) = default;
};

// One IDT change of a clip in Resolve, as the job file keeps it.
struct IdtSwitchEvent {
  std::int64_t batch_id = 0;      // shared by all events of one application
  std::int64_t timestamp_ms = 0;  // milliseconds since 1970-01-01 UTC
  std::optional<std::string> timeline_name;
  std::optional<std::string> timeline_unique_id;
  std::optional<std::string> timeline_item_unique_id;
  std::optional<std::string> previous_media_pool_unique_id;
  std::optional<std::string> previous_idt_key;
  std::optional<std::string> previous_idt_value;
  std::optional<std::string> new_media_pool_unique_id;
  std::string new_idt_value;
  std::int64_t event_index = 0;  // the EDL event (shot) the change belongs to

  friend bool operator==(const IdtSwitchEvent&, const IdtSwitchEvent&) = default;
};

// Which Resolve timeline a timeline of the job is. One taken from Resolve keeps Resolve's
// unique id, so that a rename in Resolve does not lose it (a job written before ids were kept
// has none: its timeline is found by name at the first write, and keeps the id from then on).
// An EDL read from a file bears the file's name, not a timeline's: it names no Resolve
// timeline until its first write binds it to the one Resolve shows; the binding stays with it
// (in a slot, in the saved job) until the file is imported again.
struct ResolveTimelineRef {
  std::optional<std::string> unique_id;
  bool from_file = false;

  friend bool operator==(const ResolveTimelineRef&, const ResolveTimelineRef&) = default;
};

// History rows of a job file that did not load. A save of the history into that file keeps
// them, so that nothing the user made is lost because it could not be read this time.
struct IdtHistoryKept {
  std::string path;                          // the file they are in; empty: none
  std::vector<std::int64_t> row_ids;         // rows that could not be read, ascending
  std::optional<std::int64_t> rows_through;  // the history did not load: every row up to this id
  bool everything = false;                   // nor could its rows be counted: the history is left alone

  friend bool operator==(const IdtHistoryKept&, const IdtHistoryKept&) = default;
};

}  // namespace corvane
