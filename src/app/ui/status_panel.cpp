/*
 * Works out what the status panel shows and then draws it. progress_display picks the bar for the
 * first running job among import, grab and verification. shown_status trims the status text to
 * three lines, and the height functions size the row from that trimmed text. show_status_panel
 * uses the same trimmed text to lay out and draw the row, places the bar at its right edge and
 * clips the status line before the bar. When any text was cut, hovering the row shows the full
 * status in a tooltip.
 */
#include "app/ui/status_panel.h"

#include <algorithm>
#include <cmath>

#include "app/ui/widgets.h"
#include "util/text.h"

namespace corvane {
namespace {

constexpr float kBarWidth = 220.0f;
constexpr float kRowHeight = 18.0f;
constexpr float kTopSpace = 2.0f;
constexpr std::size_t kMaxStatusLines = 3;

// A sine of period 2π/0.8 (about 7.85 seconds) mapped to 0..1, so a pulsing bar sweeps slowly; the
// clamp absorbs rounding.
float pulse(double t) { return std::clamp(static_cast<float>(std::sin(0.8 * t) * 0.5 + 0.5), 0.0f, 1.0f); }

std::string counts(std::uint64_t done, std::uint64_t total) {
  return std::to_string(done) + "/" + std::to_string(total);
}

float fraction(std::uint64_t done, std::uint64_t total) {
  // Callers pass a total of at least 1 and a done no larger than it, so there is no division by
  // zero; the min guards against float rounding above 1.
  return std::min(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)), 1.0f);
}

}  // namespace

std::optional<ProgressDisplay> progress_display(const App& app, double time_seconds) {
  if (app.importing) {
    const auto [done_raw, total_raw] = app.grab_progress;
    // A zero total becomes 1, so the bar reads 0/1 instead of dividing by zero.
    const std::uint64_t total = std::max<std::uint64_t>(total_raw, 1);
    const std::string stage = import_stage_text(app.import_stage);
    if (app.import_stage == ImportStage::Clustering) {
      // While clustering runs, no counts are shown and the bar pulses; once done reaches the
      // total, the bar shows total/total at full value.
      if (done_raw < total) return ProgressDisplay{stage + "…", pulse(time_seconds), true};
      return ProgressDisplay{stage + " " + counts(total, total), 1.0f, false};
    }
    // Clamping done to total keeps the counts from reading like 12/10 and keeps the fraction at 1
    // or below.
    const std::uint64_t done = std::min(done_raw, total);
    return ProgressDisplay{stage + " " + counts(done, total), fraction(done, total), false};
  }
  // Grabbing has no counts, so its bar always pulses.
  if (app.grabbing) return ProgressDisplay{"Grabbing stills…", pulse(time_seconds), true};
  if (app.verifying_stills) {
    const std::uint64_t total = std::max<std::uint64_t>(app.verify_progress.second, 1);
    const std::uint64_t done = std::min(app.verify_progress.first, total);
    return ProgressDisplay{"Verifying stills " + counts(done, total), fraction(done, total), false};
  }
  return std::nullopt;
}

std::string shown_status(const std::string& status) {
  std::size_t end = 0;
  // Finds the end of each of the first three lines. For "a\nb\nc\nd" the first two finds step past
  // their newline, the third stops on it at index 5, and the kept text is "a\nb\nc". Fewer than
  // three newlines returns the whole text.
  for (std::size_t line = 0; line < kMaxStatusLines; ++line) {
    end = status.find('\n', end);
    if (end == std::string::npos) return status;
    if (line + 1 < kMaxStatusLines) ++end;
  }
  // When only blank text follows, nothing real was dropped, so no ellipsis is added: "a\nb\nc\n"
  // gives "a\nb\nc".
  if (is_blank(std::string_view(status).substr(end))) return status.substr(0, end);
  return status.substr(0, end) + "…";
}

float status_row_height(const App& app) {
  // Measuring the trimmed text means a long status can never make the row taller than three lines.
  return std::max(kRowHeight, ImGui::CalcTextSize(shown_status(app.status).c_str()).y);
}

float status_panel_height(const App& app) {
  // The top gap plus the window padding above and below, matching the layout in show_status_panel.
  return kTopSpace + status_row_height(app) + ImGui::GetStyle().WindowPadding.y * 2.0f;
}

void show_status_panel(const App& app, const UiContext&) {
  const float top = ImGui::GetCursorPosY() + kTopSpace;
  const float row_height = status_row_height(app);
  const float right = ImGui::GetWindowContentRegionMax().x;
  float status_right = right;
  if (auto progress = progress_display(app, ImGui::GetTime())) {
    const float x = right - kBarWidth;
    // The bar keeps its 18-point height and is centred vertically when the row is taller.
    ImGui::SetCursorPos(ImVec2(x, top + (row_height - kRowHeight) * 0.5f));
    ImGui::ProgressBar(progress->value, ImVec2(kBarWidth, kRowHeight), progress->text.c_str());
    // The status text must stop one item spacing short of the bar.
    status_right = x - ImGui::GetStyle().ItemSpacing.x;
  }
  // The status line fills the rest of the row, clipped before the bar, vertically centred.
  const float left = ImGui::GetWindowContentRegionMin().x;
  const ImVec2 origin = ImGui::GetWindowPos();
  const std::string shown = shown_status(app.status);
  const float text_height = ImGui::CalcTextSize(shown.c_str()).y;
  ImGui::SetCursorPos(ImVec2(left, top + std::max(0.0f, (row_height - text_height) * 0.5f)));
  // The clip rectangle is in screen coordinates, so the window's position is added to the local
  // cursor positions.
  const ImVec2 row_min(origin.x + left, origin.y + top);
  const ImVec2 row_max(origin.x + status_right, origin.y + top + row_height);
  ImGui::PushClipRect(row_min, row_max, true);
  ui::text(shown);
  ImGui::PopClipRect();
  // Cut when lines were dropped or when the kept text is wider than the space left before the bar.
  const bool cut = shown.size() != app.status.size() ||
                   ImGui::CalcTextSize(shown.c_str()).x > status_right - left;
  // IsWindowHovered keeps the tooltip from showing when another window covers the row.
  if (cut && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(row_min, row_max)) {
    ImGui::BeginTooltip();
    ui::text(app.status);
    ImGui::EndTooltip();
  }
}

}  // namespace corvane
