// tarnwick: installs the standalone CPython runtimes that one release publishes as
// "python-full-*.zip" assets, one folder per asset with a completion marker.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

struct ReleaseAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
  std::optional<std::string> updated_at;
};

struct GitHubRelease {
  std::string tag_name;
  std::vector<ReleaseAsset> assets;
};

// Reads a release reply. Unknown keys are ignored; a key given twice in one object, a value of
// the wrong type, and an asset without `name` or `browser_download_url` reject the reply.
Result<GitHubRelease> parse_github_release(std::string_view json);

// True for names that begin with "python-full-" and end in ".zip".
bool is_runtime_asset(std::string_view name);

// The asset's name with every trailing ".zip" removed.
std::string runtime_stem(std::string_view name);

// The text of ".corvane_complete" for an asset installed at `unix_seconds`.
std::string completion_marker_text(const ReleaseAsset& asset, std::uint64_t unix_seconds);

// The whole run, reading the environment and the working folder; returns the exit code.
int tarnwick_main(std::ostream& out, std::ostream& err);

}  // namespace corvane
