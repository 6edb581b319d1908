// brennow: stages the minimal Python runtime into resources/python under the working folder
// and, with "--build", runs the release build against it.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

// What the run takes from the build rather than from the environment.
struct BrennowConfig {
  std::string api_base;       // GitHub REST base, no trailing "/"
  std::string windows_url;    // built-in Windows download
  std::string linux_url;      // built-in Linux download
  std::string host_triple;
  // The release build's argument vector, started in the working folder.
  std::vector<std::string> build_command;
};

BrennowConfig default_brennow_config();

extern const std::vector<std::string> ALL_TARGET_TRIPLES;

// True when one of the arguments (the program's name included) is exactly "--build".
bool has_build_flag(const std::vector<std::string>& args);

// Among the release's download addresses, the one for `triple` and `version`: the first
// ".tar.zst" candidate, else the last candidate.
Result<std::string> choose_release_asset(const std::vector<std::string>& urls, std::string_view triple,
                                         std::string_view tag, std::string_view version);

// The URL's text after its last "/", refused unless it is one plain file name.
Result<std::string> archive_name_from_url(std::string_view url);

Result<void> stage_target(const BrennowConfig& config, std::string_view target, const std::filesystem::path& dest,
                          std::ostream& out, std::ostream& err);
Result<void> build_release_binaries(const BrennowConfig& config, const std::filesystem::path& working_folder,
                                    const std::filesystem::path& runtime, std::ostream& out);
Result<void> ensure_libpython_aliases(const std::filesystem::path& runtime);
Result<void> ensure_python_shims(const std::filesystem::path& runtime);

// The interpreter and import-library folder the release build is given.
std::optional<std::filesystem::path> find_build_interpreter(const std::filesystem::path& runtime);
std::filesystem::path find_import_library_folder(const std::filesystem::path& runtime);

// The whole run with the process's working folder and environment; returns the exit code.
int brennow_main(const BrennowConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

}  // namespace corvane
