// The "Check for Updates" window, its state, and the check and install threads that talk to
// the self-update engine. The UI thread owns the state; each thread owns copies of its inputs
// and reports over an unbounded channel of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "about/update_engine.h"
#include "about/window_context.h"
#include "util/channel.h"
#include "util/thread_start.h"

namespace corvane {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
};

// The feed addresses and public key this build holds, with the given version; none when the
// build holds no update settings.
std::optional<UpdaterConfig> updater_config(std::string_view current_version);

struct UpdateInfo {
  UpdateRecord update;
  std::string version;
  std::optional<std::string> published;
  std::optional<std::string> notes;
};

enum class InstallPhase : std::uint8_t { Preparing = 0, Downloading = 1, Verifying = 2, Installing = 3 };

struct InstallProgress {
  std::optional<std::uint64_t> total;
  std::optional<std::chrono::nanoseconds> elapsed;
  std::uint64_t downloaded = 0;
  InstallPhase phase = InstallPhase::Preparing;
};

namespace update_status {
struct Idle {};
struct Checking {};
struct Available {
  UpdateInfo info;
};
struct UpToDate {};
struct CheckFailed {
  std::string error;
};
struct Installing {
  InstallProgress progress;
};
struct Installed {};
struct InstallFailed {
  std::string error;
};
}  // namespace update_status

using UpdateStatus = std::variant<update_status::Idle, update_status::Checking, update_status::Available,
                                  update_status::UpToDate, update_status::CheckFailed, update_status::Installing,
                                  update_status::Installed, update_status::InstallFailed>;

using CheckOutcome = std::variant<update_status::Available, update_status::UpToDate, update_status::CheckFailed>;

struct InstallFinished {
  std::optional<std::string> error;  // none: success
};
using InstallEvent = std::variant<InstallProgress, InstallFinished>;

struct UpdateWindowState {
  std::optional<Receiver<CheckOutcome>> check_rx;
  std::optional<Receiver<InstallEvent>> install_rx;
  UpdateStatus status = update_status::Idle{};
  UpdaterConfig config;
  bool user_requested = true;
  bool open = false;
  bool auto_check_pending = true;
};

// The start values around a configuration.
UpdateWindowState make_update_window_state(UpdaterConfig config);

// Once per frame: takes the threads' messages, starts the start-up check, draws the window.
void update_window(UpdateWindowState& state, const WindowContext& ctx);
// Help > Check for Updates.
void open_update_window(UpdateWindowState& state);
void update_status_view(UpdateWindowState& state, const WindowContext& ctx);
void update_dialog_buttons(UpdateWindowState& state);

// The message-taking half of `update_window` (steps that run whether or not it is shown).
void poll_update_channels(UpdateWindowState& state);

std::string format_byte_size(std::uint64_t bytes);
std::string time_left_text(const InstallProgress& progress);

// What the window shows for an install in progress.
struct InstallView {
  std::string phase_line;
  std::string bar_text;
  std::optional<float> fraction;  // none: an animated bar
  std::string below;
};
InstallView install_view(const InstallProgress& progress);

UpdateInfo make_update_info(const UpdateRecord& record);

Receiver<CheckOutcome> spawn_update_check(const UpdaterConfig& config,
                                          const ThreadStarter& start_thread = start_detached_thread);
Receiver<InstallEvent> spawn_update_install(UpdateRecord update,
                                            const ThreadStarter& start_thread = start_detached_thread);
void update_check_worker(UpdaterConfig config, Sender<CheckOutcome> tx);
void update_install_worker(UpdateRecord update, Sender<InstallEvent> tx);

}  // namespace corvane
