/*
 * Runs the "Check for Updates" window for Dear ImGui. Each frame, update_window polls two channels
 * that worker threads feed, starts a pending automatic check once nothing is busy, and draws the
 * current UpdateStatus variant with its buttons. update_check_worker validates the configuration
 * and calls check_for_update, then sends one CheckOutcome; update_install_worker sends a stream of
 * InstallProgress events followed by one InstallFinished. The status changes only on the UI
 * thread, in poll_update_channels and the buttons, and while it is Checking or Installing no new
 * check starts. Separate helpers turn progress numbers into display text.
 */
#include "about/update_window.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "about/build_settings.h"
#include "util/text.h"

namespace corvane {
namespace {

namespace us = update_status;

constexpr float kNotesLines = 12.0f;          // the notes area shows at most this many lines
constexpr float kNotesShareOfScreen = 0.4f;  // and never more than this part of the screen

// Checking and Installing are the only busy states; both block new checks.
bool is_busy(const UpdateStatus& s) {
  return std::holds_alternative<us::Checking>(s) || std::holds_alternative<us::Installing>(s);
}

void start_check(UpdateWindowState& state, bool user_requested) {
  state.status = us::Checking{};
  // Decides whether an Available result may open a window that is closed.
  state.user_requested = user_requested;
  state.check_rx = spawn_update_check(state.config);  // an older receiver is dropped here
}

// Passing an explicit end lets the string_view skip NUL termination, and no '%' in the text is
// treated as a format.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// The text goes through "%s", so a '%' in it is not interpreted.
void red_text(const char* s) { ImGui::TextColored(ImVec4(1.0f, 0.0f, 0.0f, 1.0f), "%s", s); }

void wrapped_text(std::string_view s) {
  // A wrap position of 0 wraps at the right edge of the window's content region.
  ImGui::PushTextWrapPos(0.0f);
  text(s);
  ImGui::PopTextWrapPos();
}

// Notes of any length scroll inside a bounded area, so the buttons below stay on the screen.
void notes_view(const std::string& notes) {
  // The scrollbar width is reserved, so the measured height still holds once a scrollbar appears.
  const float wrap = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
  const float full = ImGui::CalcTextSize(notes.c_str(), notes.c_str() + notes.size(), false, wrap).y;
  // For example, with 17-pixel lines and a 400-pixel display: min(17 × 12 = 204, 400 × 0.4 = 160)
  // gives 160.
  const float most = std::min(ImGui::GetTextLineHeightWithSpacing() * kNotesLines,
                              ImGui::GetIO().DisplaySize.y * kNotesShareOfScreen);
  // Short notes get just their own height; long ones are capped at most, and the area is never
  // smaller than one line.
  const float height = std::min(full + ImGui::GetStyle().ItemSpacing.y, std::max(most, ImGui::GetTextLineHeight()));
  ImGui::BeginChild("##release_notes", ImVec2(0.0f, height));
  wrapped_text(notes);
  ImGui::EndChild();
}

// A progress bar whose band slides back and forth, for work of unknown length. Its text is
// drawn once, centred over the band; the toolkit's own overlay stays empty.
void busy_bar(const WindowContext& ctx, const std::string& overlay) {
  // Fraction 0 and an empty overlay draw only the frame; the band and text are drawn on top of it.
  ImGui::ProgressBar(0.0f, ImVec2(-FLT_MIN, 0), "");
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  const float width = hi.x - lo.x;
  const float band = width * 0.25f;
  // A triangle wave: at 0.8 units per second the phase runs from 0 to 2 every 2.5 s, so a time of
  // 1.5 s gives a phase of 1.2 and t = 0.8.
  const double phase = std::fmod(ImGui::GetTime() * 0.8, 2.0);
  const float t = static_cast<float>(phase < 1.0 ? phase : 2.0 - phase);
  const float x = lo.x + (width - band) * t;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(ImVec2(x, lo.y), ImVec2(x + band, hi.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram, 0.6f),
                      ImGui::GetStyle().FrameRounding);
  ImGui::RenderTextClipped(lo, hi, overlay.c_str(), nullptr, nullptr, ImVec2(0.5f, 0.5f));
  // The band moves with time, so the window asks for frames even when there is no input.
  if (ctx.request_repaint) ctx.request_repaint();
}

std::string phase_line(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::Preparing: return "Preparing update...";
    case InstallPhase::Downloading: return "Downloading update...";
    case InstallPhase::Verifying: return "Verifying update...";
    case InstallPhase::Installing: return "Installing update...";
  }
  // Reached only for a value outside the listed phases.
  return {};
}

// For example, 3725 gives "1h 2m", 125 gives "2m 5s" and 42 gives "42s".
std::string duration_text(std::uint64_t seconds) {
  char out[64];
  if (seconds >= 3600)
    std::snprintf(out, sizeof out, "%llu""h %llu""m", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds % 3600 / 60));
  else if (seconds >= 60)
    std::snprintf(out, sizeof out, "%llu""m %llu""s", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  else
    std::snprintf(out, sizeof out, "%llu""s", static_cast<unsigned long long>(seconds));
  return out;
}

}  // namespace

// The built-in list is split at ';' and each item trimmed, with empty items dropped: " a ; ;b"
// gives "a" and "b".
std::optional<UpdaterConfig> updater_config(std::string_view current_version) {
  UpdaterConfig config;
  std::string_view list = build_settings::kUpdateEndpoints;
  while (!list.empty()) {
    const auto semi = list.find(';');
    const auto item = trim(list.substr(0, semi));
    if (!item.empty()) config.endpoints.emplace_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  config.pubkey = std::string(trim(build_settings::kUpdatePublicKey));
  config.current_version = std::string(current_version);
  // No endpoint or no key disables the updater.
  if (config.endpoints.empty() || config.pubkey.empty()) return std::nullopt;
  return config;
}

UpdateWindowState make_update_window_state(UpdaterConfig config) {
  UpdateWindowState state;
  state.config = std::move(config);
  return state;
}

// 1023 gives "1023 B", 1536 gives "1.5 KB", and 3 × 1024³ gives "3.00 GB".
std::string format_byte_size(std::uint64_t bytes) {
  constexpr double kb = 1024.0, mb = kb * 1024.0, gb = mb * 1024.0;
  char out[64];
  const double v = static_cast<double>(bytes);
  if (bytes < 1024)
    std::snprintf(out, sizeof out, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024ull * 1024)
    std::snprintf(out, sizeof out, "%.1f KB", v / kb);
  else if (bytes < 1024ull * 1024 * 1024)
    std::snprintf(out, sizeof out, "%.1f MB", v / mb);
  else
    std::snprintf(out, sizeof out, "%.2f GB", v / gb);
  return out;
}

std::string time_left_text(const InstallProgress& p) {
  const std::string calculating = "Time left: calculating...";
  if (!p.total) return calculating;
  std::uint64_t seconds = 0;
  // Rate is bytes so far over elapsed time: 2 MB in 4 s with a 10 MB total gives 8 MB at 0.5 MB/s,
  // so "16s"; a download at or past its total shows "0s".
  if (p.downloaded < *p.total) {
    if (!p.elapsed || p.elapsed->count() <= 0) return calculating;
    const double elapsed = std::chrono::duration<double>(*p.elapsed).count();
    const double rate = static_cast<double>(p.downloaded) / elapsed;
    // Nothing downloaded yet gives a zero rate, which stays "calculating".
    if (!std::isfinite(rate) || !(rate > 0.0)) return calculating;
    const double remaining = static_cast<double>(*p.total - p.downloaded) / rate;
    // Beyond 2^64 seconds the time cannot be held as a duration.
    if (!std::isfinite(remaining) || remaining >= 18446744073709551616.0) return calculating;
    seconds = static_cast<std::uint64_t>(remaining);
  }
  return "Time left: " + duration_text(seconds);
}

InstallView install_view(const InstallProgress& p) {
  InstallView view;
  view.phase_line = phase_line(p.phase);
  switch (p.phase) {
    case InstallPhase::Preparing:
      view.bar_text = "Preparing download...";
      view.below = "Waiting for download to begin...";
      break;
    case InstallPhase::Downloading:
      if (p.total) {
        view.bar_text = format_byte_size(p.downloaded) + " / " + format_byte_size(*p.total);
        // A total of 0 leaves the fraction unset, so the view shows the sliding busy bar.
        if (*p.total != 0)
          view.fraction = std::min(static_cast<float>(p.downloaded) / static_cast<float>(*p.total), 1.0f);
      } else {
        view.bar_text = format_byte_size(p.downloaded) + " downloaded";
      }
      view.below = time_left_text(p);
      break;
    case InstallPhase::Verifying:
      view.bar_text = "Verifying package...";
      view.below = "Checking update integrity...";
      break;
    case InstallPhase::Installing:
      view.bar_text = "Installing files...";
      view.below = "Applying update...";
      break;
  }
  return view;
}

UpdateInfo make_update_info(const UpdateRecord& record) {
  UpdateInfo info;
  info.update = record;
  info.version = record.version_text;
  if (record.pub_date) info.published = format_release_date(*record.pub_date);
  // Blank notes are dropped, so the window shows no notes section for them.
  if (record.notes && !is_blank(*record.notes)) info.notes = std::string(trim(*record.notes));
  return info;
}

void update_check_worker(UpdaterConfig config, Sender<CheckOutcome> tx) {
  // Every path sends one outcome, so the window never waits on a check that died.
  try {
    // A current version that does not parse ends the check before any request is made.
    auto version = parse_semver(config.current_version);
    if (!version) {
      tx.send(us::CheckFailed{"invalid current_version '" + config.current_version + "': " + version.error().full()});
      return;
    }
    std::vector<std::string> urls;
    // Every endpoint is checked before any request; the first one that does not parse ends the
    // check.
    for (const auto& endpoint : config.endpoints) {
      auto url = parse_update_url(endpoint);
      if (!url) {
        tx.send(us::CheckFailed{"invalid update endpoint '" + endpoint + "': " + url.error().full()});
        return;
      }
      urls.push_back(std::move(*url));
    }
    auto outcome = check_for_update(*version, urls, config.pubkey);
    if (!outcome)
      tx.send(us::CheckFailed{outcome.error().full()});
    else if (!outcome->has_value())
      tx.send(us::UpToDate{});
    else
      tx.send(us::Available{make_update_info(**outcome)});
  } catch (const std::exception& e) {
    tx.send(us::CheckFailed{std::string("update check failed: ") + e.what()});
  }
}

void update_install_worker(UpdateRecord update, Sender<InstallEvent> tx) {
  try {
    // A second installer is refused before anything is downloaded.
    if (update_installer_running()) {
      tx.send(InstallFinished{std::string(kInstallerRunningText)});
      return;
    }
    // Elapsed time is measured from here, so it includes the download.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start); };
    // Elapsed 0 with no total, before any byte arrives.
    tx.send(InstallProgress{std::nullopt, std::chrono::nanoseconds(0), 0, InstallPhase::Preparing});
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    auto package = download_and_verify(
        update,
        [&](std::size_t length, std::optional<std::uint64_t> announced) {
          // Saturating addition: the count stops at the uint64 maximum instead of wrapping.
          const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - downloaded;
          downloaded += length > room ? room : length;
          // Each chunk replaces the total with the latest response's announced length.
          total = announced;
          tx.send(InstallProgress{total, elapsed(), downloaded, InstallPhase::Downloading});
        },
        [&] { tx.send(InstallProgress{total, elapsed(), downloaded, InstallPhase::Verifying}); });
    if (!package) {
      tx.send(InstallFinished{package.error().full()});
      return;
    }
    const std::uint64_t size = package->bytes().size();
    // Without an announced length, the installing event uses the package size as its total.
    tx.send(InstallProgress{total ? total : std::optional<std::uint64_t>(size), elapsed(), downloaded,
                            InstallPhase::Installing});
    // Uses install_update's default time limit.
    auto installed = install_update(update, *package);
    tx.send(InstallFinished{installed ? std::nullopt : std::optional<std::string>(installed.error().full())});
  } catch (const std::exception& e) {
    tx.send(InstallFinished{std::string("update install failed: ") + e.what()});
  }
}

// A thread that cannot be started reports like a worker that failed at once.
Receiver<CheckOutcome> spawn_update_check(const UpdaterConfig& config, const ThreadStarter& start_thread) {
  auto [tx, rx] = make_channel<CheckOutcome>();
  // The worker gets its own copy of the sender; the original stays here for reporting a failed
  // start.
  auto started = start_thread([config, worker_tx = tx]() mutable { update_check_worker(std::move(config), std::move(worker_tx)); });
  // A thread that cannot be started still sends one outcome, so the window does not wait forever.
  if (!started) tx.send(us::CheckFailed{"could not start a thread: " + started.error().full()});
  return std::move(rx);
}

Receiver<InstallEvent> spawn_update_install(UpdateRecord update, const ThreadStarter& start_thread) {
  auto [tx, rx] = make_channel<InstallEvent>();
  auto started = start_thread(
      [update = std::move(update), worker_tx = tx]() mutable { update_install_worker(std::move(update), std::move(worker_tx)); });
  // Same reporting path as the check: a failed start yields one InstallFinished with the reason.
  if (!started) tx.send(InstallFinished{"could not start a thread: " + started.error().full()});
  return std::move(rx);
}

void poll_update_channels(UpdateWindowState& state) {
  // At most one outcome is read per frame, and the receiver is dropped after it.
  if (state.check_rx) {
    auto got = state.check_rx->try_recv();
    if (got.status == RecvStatus::Value) {
      state.check_rx.reset();
      std::visit(
          [&](auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, us::Available>) {
              state.status = std::move(outcome);
              // An automatic check opens the window when an update is found; a user check already
              // opened it.
              if (!state.user_requested) state.open = true;
            } else {
              state.status = std::move(outcome);
            }
          },
          *got.value);
    }
  }
  if (state.install_rx) {
    std::optional<InstallFinished> finished;
    // Drains every queued event in one frame; the latest progress wins, and a finish is applied
    // after the loop.
    for (;;) {
      auto got = state.install_rx->try_recv();
      if (got.status != RecvStatus::Value) break;
      if (auto* progress = std::get_if<InstallProgress>(&*got.value))
        state.status = us::Installing{*progress};
      else
        finished = std::get<InstallFinished>(std::move(*got.value));
    }
    if (finished) {
      state.install_rx.reset();
      if (finished->error)
        state.status = us::InstallFailed{std::move(*finished->error)};
      else
        state.status = us::Installed{};
    }
  }
}

void open_update_window(UpdateWindowState& state) {
  // Ignored while a check or an install runs, so a running worker's result is not dropped.
  if (is_busy(state.status)) return;
  start_check(state, true);
  state.open = true;
}

void update_window(UpdateWindowState& state, const WindowContext& ctx) {
  poll_update_channels(state);
  // An automatic check waits until nothing is busy, then runs once.
  if (state.auto_check_pending && !is_busy(state.status)) {
    state.auto_check_pending = false;
    start_check(state, false);
  }
  if (!state.open) return;
  // The width is fixed at 420 pixels; the height follows the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(420, 1.0e6f));
  bool keep_open = true;
  // The text after "###" is the window's ID, so the title could change without creating a new
  // window.
  if (ImGui::Begin("Check for Updates###update_window", &keep_open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize))
    update_status_view(state, ctx);
  ImGui::End();
  // The title bar's close button only hides the window; workers keep running.
  if (!keep_open) state.open = false;
}

void update_status_view(UpdateWindowState& state, const WindowContext& ctx) {
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, us::Idle>) {
          text("Ready to check for updates.");
        } else if constexpr (std::is_same_v<T, us::Checking>) {
          text("Checking for updates...");
        } else if constexpr (std::is_same_v<T, us::UpToDate>) {
          text("You're up to date.");
        } else if constexpr (std::is_same_v<T, us::Available>) {
          text("Update available: " + s.info.version);
          if (s.info.published) text("Published: " + *s.info.published);
          if (s.info.notes) {
            ImGui::Separator();
            text("Release notes:");
            notes_view(*s.info.notes);
          }
        } else if constexpr (std::is_same_v<T, us::CheckFailed>) {
          red_text("Update check failed.");
          wrapped_text(s.error);
        } else if constexpr (std::is_same_v<T, us::Installing>) {
          const InstallView view = install_view(s.progress);
          text(view.phase_line);
          if (view.fraction)
            ImGui::ProgressBar(*view.fraction, ImVec2(-FLT_MIN, 0), view.bar_text.c_str());
          else
            busy_bar(ctx, view.bar_text);
          text(view.below);
        } else if constexpr (std::is_same_v<T, us::Installed>) {
          text("Update installed. Restart the app to finish.");
        } else if constexpr (std::is_same_v<T, us::InstallFailed>) {
          red_text("Update install failed.");
          wrapped_text(s.error);
        }
      },
      state.status);
  ImGui::Separator();
  update_dialog_buttons(state);
}

void update_dialog_buttons(UpdateWindowState& state) {
  const bool busy = is_busy(state.status);
  ImGui::BeginDisabled(busy);
  const bool check = ImGui::Button("Check Now##update_check");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Points into state.status, so it is valid only until the status is replaced.
  const auto* available = std::get_if<us::Available>(&state.status);
  ImGui::BeginDisabled(available == nullptr);
  const bool install = ImGui::Button("Install Update##update_install");
  ImGui::EndDisabled();
  ImGui::SameLine();
  const bool close = ImGui::Button("Close##update_close");
  if (install && available != nullptr) {
    // Copied before the status is overwritten, because the assignment destroys the Available value
    // that available points to.
    UpdateRecord copy = available->info.update;
    // Elapsed is unknown until the worker's first event.
    state.status = us::Installing{InstallProgress{std::nullopt, std::nullopt, 0, InstallPhase::Preparing}};
    state.install_rx = spawn_update_install(std::move(copy));
  } else if (check && !busy) {
    start_check(state, true);
    state.open = true;
  }
  // Closing only hides the window; a running check or install keeps reporting to the state.
  if (close) state.open = false;
}

}  // namespace corvane
