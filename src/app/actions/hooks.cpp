/*
 * Fills the model's hooks record with Resolve-side actions and replays IDT switch batches in
 * Resolve. A batch of model events is converted record by record, given the timeline named by its
 * first record, and sent to apply_idt_switch_batch. A batch that switched nothing comes back as an
 * error, with Resolve's first message as its cause when there is one.
 */
#include "app/actions/hooks.h"

#include <utility>

#include "app/actions/compare.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/idt_workflow.h"
#include "resolve_control/hooks.h"
#include "resolve_control/idt_switch.h"

namespace corvane {

namespace {

// The event is taken by value, so moving its strings out empties only the caller's given-up copy.
IdtSwitchRecord to_record(IdtSwitchEvent event) {
  IdtSwitchRecord record;
  record.new_idt_value = std::move(event.new_idt_value);
  record.timeline_name = std::move(event.timeline_name);
  record.timeline_unique_id = std::move(event.timeline_unique_id);
  record.timeline_item_unique_id = std::move(event.timeline_item_unique_id);
  record.previous_media_pool_unique_id = std::move(event.previous_media_pool_unique_id);
  record.previous_idt_key = std::move(event.previous_idt_key);
  record.previous_idt_value = std::move(event.previous_idt_value);
  record.new_media_pool_unique_id = std::move(event.new_media_pool_unique_id);
  // Loading refuses negative indices; none reaches here from a job file.
  record.event_index = event.event_index < 0 ? 0 : static_cast<std::uint64_t>(event.event_index);
  return record;
}

// The timeline the batch was written to, which its undo and redo must find current in Resolve.
std::optional<TimelineIdentity> batch_timeline(const std::vector<IdtSwitchRecord>& records) {
  // Only the first record is consulted; a batch whose first record names neither a timeline nor an
  // id asks for no particular timeline.
  if (records.empty()) return std::nullopt;
  const IdtSwitchRecord& first = records.front();
  if (!first.timeline_name && !first.timeline_unique_id) return std::nullopt;
  // The name is preferred; with only an id, the id also serves as the name, e.g. {no name, id "X"}
  // gives name "X", id "X".
  return TimelineIdentity{first.timeline_name.value_or(first.timeline_unique_id.value_or("")),
                          first.timeline_unique_id};
}

}  // namespace

Result<IdtBatchOutcome> apply_idt_batch_in_resolve(std::vector<IdtSwitchEvent> events, bool forward) {
  std::vector<IdtSwitchRecord> records;
  records.reserve(events.size());
  for (IdtSwitchEvent& event : events) records.push_back(to_record(std::move(event)));
  Result<IdtSwitchApplyResult> applied = apply_idt_switch_batch(records, forward, batch_timeline(records));
  // A failure of the apply call itself is passed through unchanged.
  if (!applied) return std::move(applied).error();
  // An empty batch is not an error even though nothing was applied.
  if (!records.empty() && applied->applied == 0) {
    Error reason = applied->messages.empty() ? Error("No shot was switched")
                                             : Error("No shot was switched", Error(applied->messages.front()));
    return reason;
  }
  return IdtBatchOutcome{applied->applied, std::move(applied->messages)};
}

ModelHooks action_hooks() {
  ModelHooks hooks;
  hooks.restore_saved_links = restore_saved_links;
  hooks.reset_shot_detections = reset_shot_detections;
  hooks.sync_resolve_groups = sync_resolve_groups;
  hooks.apply_idt_batch = apply_idt_batch_in_resolve;
  return hooks;
}

SdiLinkSetter resolve_sdi_link_setter() { return set_sdi_link; }

}  // namespace corvane
