// The actions behind the model's hooks record, and the Resolve calls the model's dialogs use.
#pragma once

#include "app/app_settings.h"
#include "app/model_hooks.h"

namespace corvane {

// Link restore, source-detection reset, colour-group re-sync and the IDT batch in Resolve.
ModelHooks action_hooks();

// Replays an IDT switch batch on Resolve's current timeline. A batch of which no event could be
// switched fails ("No shot was switched: {first reason}"), so its history is kept.
Result<IdtBatchOutcome> apply_idt_batch_in_resolve(std::vector<IdtSwitchEvent> events, bool forward);

// The settings dialog's SDI link setter: the mode applied in Resolve.
SdiLinkSetter resolve_sdi_link_setter();

}  // namespace corvane
