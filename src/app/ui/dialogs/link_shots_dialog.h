// The "Link shots" dialog: links one shot of the working (Secondary) timeline to one shot of the
// Primary timeline by the other shot's number, or by a click on one of up to eight suggested
// candidates. Opened from a Secondary shot it picks the Primary shot and offers "No link"; opened
// from a Primary shot it picks the Secondary shot. A typed number that does not read, is 0 or
// lies beyond the other timeline's shots is refused: nothing happens and the dialog stays open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

inline constexpr float kLinkCandidateTile = 72.0f;

// The 0-based shot of the other timeline that the typed text names; none when it is refused.
std::optional<std::uint64_t> link_shots_target(const LinkShotsState& state, const App& app);

// "#007 d=12.3": the candidate's number and its distance with one decimal.
std::string link_candidate_label(std::uint64_t shot, float distance);

// The body; `done` is set when the dialog is to close.
void link_shots_dialog(LinkShotsState& state, App& app, UiContext& ui, bool& done);

}  // namespace corvane
