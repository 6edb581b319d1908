/*
 * Installs portable Python runtimes from a GitHub release. run fetches the release JSON, which
 * parse_github_release reads while refusing duplicate keys, and keeps the python-full zip assets
 * with plain names. For each one whose folder under the destination is absent, install_asset
 * downloads into a temporary folder, checks the digest when one is given, unpacks, copies the
 * install root, strips the standard library and writes the completion marker last. A folder with
 * its marker counts as installed; one without is left alone, and the first failing install ends
 * the run.
 */
#include "tarnwick/tarnwick.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "common/github.h"
#include "common/http.h"
#include "common/staging.h"
#include "common/tool_support.h"
#include "util/file_io.h"

namespace corvane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kTool = "tarnwick";
constexpr std::string_view kMarkerName = ".corvane_complete";
// Largest release reply body accepted, 64 MiB.
constexpr std::size_t kMaxReleaseReply = 64u << 20;

// Thrown from the parser callback to abort parsing with the repeated key.
struct DuplicateKey {
  std::string key;
};

// A missing optional field yields an empty string; a present field of another type is an error
// even when optional.
Result<std::string> text_field(const json& object, const char* key, bool required, const char* record) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Error(std::string("missing field `") + key + "` in " + record);
    return std::string();
  }
  if (!it->is_string()) return Error(std::string("invalid type for `") + key + "` in " + record + ": expected a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text_field(const json& object, const char* key) {
  const auto it = object.find(key);
  // An explicit JSON null counts as absent.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error(std::string("invalid type for `") + key + "` in asset: expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<ReleaseAsset> read_asset(const json& value) {
  if (!value.is_object()) return Error("invalid type for an asset: expected an object");
  ReleaseAsset asset;
  auto name = text_field(value, "name", true, "asset");
  if (!name) return std::move(name).error();
  asset.name = std::move(*name);
  auto url = text_field(value, "browser_download_url", true, "asset");
  if (!url) return std::move(url).error();
  asset.browser_download_url = std::move(*url);
  if (const auto it = value.find("size"); it != value.end()) {
    // Accepts an unsigned number or a non-negative signed one; negatives and fractions are
    // refused, and a missing size leaves the field as constructed.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      return Error("invalid type for `size` in asset: expected an unsigned 64-bit integer");
    }
    asset.size = it->get<std::uint64_t>();
  }
  auto digest = optional_text_field(value, "digest");
  if (!digest) return std::move(digest).error();
  asset.digest = std::move(*digest);
  auto updated = optional_text_field(value, "updated_at");
  if (!updated) return std::move(updated).error();
  asset.updated_at = std::move(*updated);
  return asset;
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives 0 instead of wrapping around.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

Result<void> write_stream_to_file(const fs::path& file, const std::string& url) {
  // O_EXCL fails if anything, a link included, already has the name; the file is readable only by
  // its owner.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error(system_error_text(errno));
  HttpOutcome outcome = http_get(asset_download_request(url), [fd](const char* data, std::size_t size) -> Result<void> {
    return write_all_fd(fd, data, size);
  });
  // The descriptor is closed before any outcome is checked, so every return path has released it.
  const int closed = ::close(fd);
  // A failed write in the sink comes back as its own error without the download context; a close
  // failure counts only when the download itself succeeded.
  if (outcome.failure == HttpFailure::Sink) return std::move(outcome.error);
  if (!outcome.ok()) return std::move(outcome.error).context("download failed");
  if (closed != 0) return Error(system_error_text(errno));
  return {};
}

// Steps 6 to 10 for one asset: download into a temporary folder, check, unpack, copy, strip,
// seal. The temporary folder goes away with the function.
Result<void> install_asset(const ReleaseAsset& asset, const fs::path& runtime_folder, const fs::path& marker) {
  auto temp = TempFolder::create("tarnwick");
  if (!temp) return std::move(temp).error();
  const fs::path archive = temp->path() / asset.name;
  if (auto r = write_stream_to_file(archive, asset.browser_download_url); !r) return r;
  if (asset.digest) {
    if (auto r = verify_digest(archive, *asset.digest, asset.name); !r) return r;
  }
  const fs::path extract = temp->path() / "extract";
  // Unpacking goes into a new folder inside the temporary one, so a failed unpack leaves nothing
  // at the runtime folder.
  if (auto r = extract_archive_into_new_folder(archive, extract); !r) return r;
  const auto root = find_install_root(extract);
  if (!root) return Error("failed to find install root for " + asset.name);
  // A failure from here on leaves the runtime folder without a marker, which later runs report as
  // existing without marker instead of retrying.
  if (auto r = copy_dir_recursive(*root, runtime_folder); !r) return r;
  strip_stdlib(runtime_folder);
  // The marker comes last, so a folder that has it went through every earlier step.
  return write_file_atomic(marker, completion_marker_text(asset, unix_now()));
}

std::string default_release_url() {
  return std::string(github_api_base()) + "/repos/" + std::string(portable_python_repo()) +
         "/releases/tags/cpython-v3.13.9-build.0";
}

Result<void> run(std::ostream& out, std::ostream& err) {
  // Invalid UTF-8 in either variable falls back to the default; an empty value is kept as given.
  const std::string release_url = tool_env("CORVANE_PY_RELEASE_API").value_or(default_release_url());
  const fs::path dest = tool_env("CORVANE_PY_DEST").value_or("resources/python");

  std::error_code ec;
  fs::create_directories(dest, ec);
  // An existing destination is fine; only a failure to create it stops the run.
  if (ec) return Error("create " + dest.string(), Error(ec.message()));

  out << "[tarnwick] Inspecting release: " << release_url << '\n' << std::flush;
  std::string body;
  HttpOutcome outcome = http_get_text(github_api_request(release_url, err, kTool), body, kMaxReleaseReply);
  // A failed request and a failure while reading the reply get different context texts.
  if (outcome.failure == HttpFailure::Request) return std::move(outcome.error).context("GitHub API call failed");
  if (!outcome.ok()) return std::move(outcome.error).context("failed to read GitHub response");
  auto release = parse_github_release(body);
  if (!release) return std::move(release).error();

  std::uint64_t matching = 0;
  std::uint64_t installed = 0;
  for (const ReleaseAsset& asset : release->assets) {
    if (!is_runtime_asset(asset.name)) continue;
    ++matching;
    const std::string stem = runtime_stem(asset.name);
    // Example: "python-full-../x.zip" is refused because its name holds a slash.
    if (!is_single_plain_name(asset.name) || !is_single_plain_name(stem)) {
      // Such a name could place the runtime outside the destination.
      out << "[tarnwick] " << asset.name << " is not a plain file name, skipping\n" << std::flush;
      continue;
    }
    const fs::path folder = dest / stem;
    const fs::path marker = folder / kMarkerName;
    // Statuses are taken without following links, so a link at either name, even a dangling one,
    // counts as present; any lookup failure besides not found aborts the run.
    auto marker_status = entry_status(marker, false);
    if (!marker_status) return Error("check " + quoted_path(marker), std::move(marker_status).error());
    auto folder_status = entry_status(folder, false);
    if (!folder_status) return Error("check " + quoted_path(folder), std::move(folder_status).error());
    // The marker is tested first, so a complete install is reported as installed although its
    // folder exists too.
    if (fs::exists(*marker_status)) {
      out << "[tarnwick] " << stem << " already installed, skipping\n" << std::flush;
      continue;
    }
    if (fs::exists(*folder_status)) {
      out << "[tarnwick] " << stem << " exists without marker, skipping (delete " << folder.string()
          << " to re-fetch)\n"
          << std::flush;
      continue;
    }
    out << "[tarnwick] Installing " << stem << " from " << asset.browser_download_url << '\n' << std::flush;
    // The first failing asset ends the run; runtimes installed before it keep their markers.
    if (auto r = install_asset(asset, folder, marker); !r) return r;
    out << "[tarnwick] Installed " << stem << '\n' << std::flush;
    ++installed;
  }
  // Finding no matching asset at all is an error, though nothing has changed on disk.
  if (matching == 0) return Error("no python-full assets found in release " + release->tag_name);
  // The skipped count lumps together installed, markerless and non-plain names.
  out << "[tarnwick] Checked " << matching << " runtimes (installed " << installed << ", skipped "
      << matching - installed << ")\n"
      << std::flush;
  return {};
}

}  // namespace

Result<GitHubRelease> parse_github_release(std::string_view text) {
  json root;
  try {
    // One key set per open object, pushed at its start and popped at its end, so the same key in
    // different or nested objects is allowed; arrays push nothing.
    std::vector<std::set<std::string>> open_objects;
    const json::parser_callback_t check = [&open_objects](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::object_start) {
        open_objects.emplace_back();
      } else if (event == json::parse_event_t::object_end) {
        open_objects.pop_back();
      } else if (event == json::parse_event_t::key) {
        std::string key = parsed.get<std::string>();
        // A key already in the current object's set aborts the whole parse.
        if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
      }
      return true;
    };
    root = json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateKey& dup) {
    return Error("duplicate field `" + dup.key + "` in a JSON object");
  } catch (const json::exception& e) {
    // Malformed JSON surfaces here as the parser's exception text.
    return Error(e.what());
  }
  if (!root.is_object()) return Error("invalid type for the release: expected an object");
  GitHubRelease release;
  // tag_name may be missing, giving an empty tag, which only the no-assets error shows.
  auto tag = text_field(root, "tag_name", false, "release");
  if (!tag) return std::move(tag).error();
  release.tag_name = std::move(*tag);
  // A missing assets field gives a release with no assets; a single bad asset fails the whole
  // parse.
  if (const auto it = root.find("assets"); it != root.end()) {
    if (!it->is_array()) return Error("invalid type for `assets` in release: expected a list");
    for (const json& value : *it) {
      auto asset = read_asset(value);
      if (!asset) return std::move(asset).error();
      release.assets.push_back(std::move(*asset));
    }
  }
  return release;
}

// Both the prefix and the ".zip" suffix are matched case-sensitively.
bool is_runtime_asset(std::string_view name) { return name.starts_with("python-full-") && name.ends_with(".zip"); }

std::string runtime_stem(std::string_view name) {
  while (name.ends_with(".zip")) name.remove_suffix(4);
  return std::string(name);
}

// One key=value line per field; digest and updated_at appear only when present, while size is
// always written.
std::string completion_marker_text(const ReleaseAsset& asset, std::uint64_t unix_seconds) {
  std::string text = "name=" + asset.name + "\n";
  text += "url=" + asset.browser_download_url + "\n";
  text += "size=" + std::to_string(asset.size) + " bytes\n";
  if (asset.digest) text += "digest=" + *asset.digest + "\n";
  if (asset.updated_at) text += "updated_at=" + *asset.updated_at + "\n";
  text += "installed_at_unix=" + std::to_string(unix_seconds) + "\n";
  return text;
}

int tarnwick_main(std::ostream& out, std::ostream& err) {
  // run_tool turns errors and escaped exceptions alike into the ERROR line and exit code 1.
  return run_tool(out, err, kTool, [&] { return run(out, err); });
}

}  // namespace corvane
