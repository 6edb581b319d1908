// The self-update engine: asks the release feed for a newer version, downloads the package with
// progress, checks its minisign signature against the configured key and starts its installer.
// The signed trusted comment names the release ("version:X.Y.Z platform:linux-x86_64"), so a
// feed cannot pass off another signed package as this offer. Nothing is written to disk or run
// before the signature has been verified: only `download_and_verify` makes a
// `VerifiedPackage`, and only such a package can be installed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "about/version_text.h"
#include "util/result.h"

namespace corvane {

// The feed's key for this build's platform, e.g. "linux-x86_64".
std::string update_platform_key();

// Parses an address as a URL; the error is the URL parser's text.
Result<std::string> parse_update_url(std::string_view text);

// One offered release, with all the next two operations need.
struct UpdateRecord {
  std::string version_text;  // as the feed gives it
  SemVer version;
  std::optional<OffsetDateTime> pub_date;
  std::optional<std::string> notes;
  std::string url;        // the package for this platform
  std::string signature;  // text of its minisign signature file
  std::string pubkey;     // Base64 public key the signature must match
  std::string user_agent;
  SemVer current_version;  // of the running program; the package must be newer
};

// What a release's signed trusted comment says of it: "version:X.Y.Z platform:linux-x86_64",
// fields separated by spaces or tabs, other fields ignored. Errors on a field given twice.
struct SignedRelease {
  std::optional<std::string> version;
  std::optional<std::string> platform;
};
Result<SignedRelease> parse_release_comment(std::string_view trusted_comment);

// Refuses a verified trusted comment that names no version or no platform, a version other
// than the offered one or not newer than the running one, or another platform.
Result<void> check_signed_release(const UpdateRecord& update, std::string_view trusted_comment);

class VerifiedPackage {
 public:
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  friend Result<VerifiedPackage> verify_package(const UpdateRecord&, std::vector<std::uint8_t>);
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

// The signature check on its own (the second half of `download_and_verify`).
Result<VerifiedPackage> verify_package(const UpdateRecord& update, std::vector<std::uint8_t> bytes);

// Asks each feed address in turn; none when no newer release is offered. HTTPS only, except
// plain HTTP to the loopback host. An offer whose signed trusted comment does not match it
// (checked with the key, before anything is downloaded) is an error.
Result<std::optional<UpdateRecord>> check_for_update(const SemVer& current,
                                                     const std::vector<std::string>& endpoints,
                                                     std::string_view pubkey);

// The feed document itself (exposed for tests): none when its version is not newer.
Result<std::optional<UpdateRecord>> parse_update_feed(std::string_view json, const SemVer& current,
                                                      std::string_view pubkey);

using ChunkFn = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using FinishFn = std::function<void()>;

// Bounds of one package download.
struct DownloadLimits {
  std::chrono::milliseconds total_time = std::chrono::hours(1);  // the whole transfer
  std::uint64_t max_bytes = std::uint64_t{2} << 30;  // checked against the announced length first
};

// Downloads the package into memory, calling `on_chunk` after every read and `on_finish` once
// the body is complete, then checks the signature and its trusted comment.
Result<VerifiedPackage> download_and_verify(const UpdateRecord& update, const ChunkFn& on_chunk,
                                            const FinishFn& on_finish, const DownloadLimits& limits = {});

// Writes the package into a private temporary folder, starts it as the installer with the
// environment the program started with, and waits for it up to `time_limit`: an exit status
// other than 0, a signal or the time running out is an error. The folder is removed once the
// installer has ended (also after the limit, when it ends later) or could not be started.
// Refused while an installer this process started still runs.
inline constexpr const char* kInstallerRunningText = "another update installer is still running";
inline constexpr std::chrono::milliseconds kInstallerTimeLimit = std::chrono::minutes(30);
Result<void> install_update(const UpdateRecord& update, const VerifiedPackage& package,
                            std::chrono::milliseconds time_limit = kInstallerTimeLimit);
// Whether an installer this process started still runs, and a wait until none does.
bool update_installer_running();
void wait_for_update_installer();

}  // namespace corvane
