// Records of the project model: timeline slots, their views and the undo entries.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/job_types.h"
#include "app/persistence/job_payload.h"
#include "app/ui/ui_types.h"
#include "util/core_types.h"
#include "util/shared_bytes.h"

namespace corvane {

using Bytes = std::vector<std::uint8_t>;

// The longer side of the thumbnails a grab makes; a stored thumbnail size never exceeds it.
inline constexpr std::uint32_t kThumbLongestSide = 512;
using HashPairList = std::vector<std::optional<HashPair>>;
using OptionalIndexList = std::vector<std::optional<std::uint64_t>>;
using TextureList = std::vector<std::optional<TextureHandle>>;

// The whole link list of one timeline pair before and after a change.
struct LinkChange {
  std::vector<ShotLink> before;
  std::vector<ShotLink> after;
  std::uint64_t secondary_slot_id = 0;
  std::uint64_t primary_slot_id = 0;
  friend bool operator==(const LinkChange&, const LinkChange&) = default;
};

struct SetAssignment {
  std::vector<std::uint64_t> shots;
  std::vector<std::uint64_t> before;  // one set id per entry of shots
  std::vector<std::uint64_t> after;
  friend bool operator==(const SetAssignment&, const SetAssignment&) = default;
};

// The IDT changes of one batch, in the order they were applied.
struct IdtSwitchBatch {
  std::vector<IdtSwitchEvent> events;
  friend bool operator==(const IdtSwitchBatch&, const IdtSwitchBatch&) = default;
};

using UndoEntry = std::variant<LinkChange, SetAssignment, IdtSwitchBatch>;

// One stored timeline of the job. The first seventeen fields are what the job file keeps.
struct TimelineSlot {
  std::uint64_t id = 0;  // 0 only until an id is given
  std::string name;
  EdlData edl;
  HashPairList hash_pairs;
  std::vector<std::uint64_t> set_ids;
  std::vector<std::uint64_t> shot_values;
  std::vector<ShotTriple> shot_triples;
  OptionalBytesList thumb_pngs;
  OptionalBytesList thumb_pixels;
  std::uint32_t thumb_width = 0;
  std::uint32_t thumb_height = 0;
  std::vector<ColorGroupMembers> color_groups;
  std::vector<ColorGroupMembers> color_groups_all;
  OptionalIndexList manual_links;
  std::vector<bool> no_link_marks;
  SavedLinksByName saved_links_by_name;
  ResolveTimelineRef resolve = {};
  TextureList thumb_textures;
  std::vector<UndoEntry> undo_stack;
  std::vector<UndoEntry> redo_stack;
};

// One shot as the multi-timeline displays need it.
struct SlotShot {
  std::string timeline_name;
  std::optional<std::string> clip_name;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::uint64_t slot_id = 0;
  std::uint64_t shot_index = 0;
  std::uint64_t rec_in = 0;
  std::uint64_t rec_out = 0;
  std::uint64_t src_in = 0;
  std::uint64_t src_out = 0;
  std::uint32_t fps_num = 0;
  std::uint32_t fps_den = 0;
  std::optional<bool> drop_frame;
  friend bool operator==(const SlotShot&, const SlotShot&) = default;
};

// A read-only summary of one timeline; the three lists have one entry per event.
struct SlotView {
  std::string name;
  std::vector<SlotShot> shots;
  OptionalBytesList thumb_pngs;
  OptionalBytesList thumb_pixels;
  HashPairList hash_pairs;
  std::uint64_t id = 0;
  std::uint32_t thumb_width = 0;
  std::uint32_t thumb_height = 0;
  friend bool operator==(const SlotView&, const SlotView&) = default;
};

// The "Assign to set" dialog while it is open.
struct AssignSetState {
  std::vector<std::uint64_t> shots;
  std::string target_text;  // a set number counted from 1
  std::vector<std::uint64_t> suggestions;  // set ids, at most five, nearest first
  friend bool operator==(const AssignSetState&, const AssignSetState&) = default;
};

}  // namespace corvane
