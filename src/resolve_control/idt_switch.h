// Changing the input transform (IDT) of items of the current timeline by swapping each item's
// take to a variant clip that carries the wanted IDT: replaying a recorded batch of changes
// backwards (undo) or forwards (redo), and giving the selected shots a chosen IDT or the
// inverse Rec.709 one. Each is one Resolve session operation; a problem with one shot is
// counted or described and never fails the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/record_span.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

inline constexpr std::string_view kInverseRec709Idt = "Inverse Rec.709 BT.1886";

// One IDT change of one timeline item. Texts read from Resolve are kept as they came; a blank
// or unreadable one is absent.
struct IdtSwitchRecord {
  std::string new_idt_value;
  std::optional<std::string> timeline_name;
  std::optional<std::string> timeline_unique_id;
  std::optional<std::string> timeline_item_unique_id;
  std::optional<std::string> previous_media_pool_unique_id;
  std::optional<std::string> previous_idt_key;
  std::optional<std::string> previous_idt_value;
  std::optional<std::string> new_media_pool_unique_id;
  std::uint64_t event_index = 0;  // 0-based position of the shot in the EDL events

  friend bool operator==(const IdtSwitchRecord&, const IdtSwitchRecord&) = default;
};

struct IdtSwitchApplyResult {
  std::vector<std::string> messages;
  std::uint64_t applied = 0;
  std::uint64_t item_problems = 0;
  std::uint64_t target_problems = 0;

  friend bool operator==(const IdtSwitchApplyResult&, const IdtSwitchApplyResult&) = default;
};

struct IdtSwapRequest {
  std::vector<std::uint64_t> selected_shots;
  std::vector<RecordSpan> record_spans;  // every event of the working EDL
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::string idt;  // the wanted IDT; the inverse Rec.709 swap ignores it
  // The timeline the shots belong to; nothing is written while Resolve shows another.
  std::optional<TimelineIdentity> working_timeline = std::nullopt;
  std::vector<std::optional<std::string>> clip_names = {};  // per event of record_spans; empty: none
};

struct IdtSwapResult {
  std::vector<std::string> messages;
  std::vector<IdtSwitchRecord> records;  // one per swap done, in selection order
  std::uint64_t applied = 0;
  std::uint64_t already_set = 0;
  std::uint64_t no_timeline_item = 0;
  std::uint64_t no_media_pool_item = 0;

  friend bool operator==(const IdtSwapResult&, const IdtSwapResult&) = default;
};

// Puts each record's item back on its previous clip (redo_batch false) or on its new clip;
// nothing while Resolve's current timeline is not `working_timeline` (when given).
Result<IdtSwitchApplyResult> apply_idt_switch_batch(
    const std::vector<IdtSwitchRecord>& records, bool redo_batch,
    const std::optional<TimelineIdentity>& working_timeline = std::nullopt);

Result<IdtSwapResult> apply_explicit_idt(const IdtSwapRequest& request);
Result<IdtSwapResult> apply_rec709_idt(const IdtSwapRequest& request);

}  // namespace corvane
