// Arbitrary bytes as pipeline log lines and as still file names: progress texts stay valid
// UTF-8, the verify counts keep a total of at least 1, and a still's shot lies below the shot
// count, one job per shot and variant.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/pipeline.h"
#include "util/utf8.h"

namespace {

void check_line(std::string_view line) {
  const std::string text = corvane::map_pipeline_progress(line);
  if (!corvane::is_valid_utf8(text)) __builtin_trap();
  (void)corvane::parse_expected_items(line);
  corvane::App app;
  corvane::track_grab_state(app, line);
  corvane::track_export_state(app, line);
  if (app.verifying_stills && app.verify_progress.second == 0) __builtin_trap();
}

void check_names(const std::vector<std::filesystem::path>& names, std::uint64_t shots) {
  for (const auto& name : names) {
    const auto shot = corvane::shot_index_from_still_name(name, shots);
    if (shot && *shot >= shots) __builtin_trap();
  }
  std::set<std::uint64_t> single;
  for (const corvane::StillJob& job : corvane::build_still_jobs(names, shots)) {
    if (job.shot >= shots || !single.insert(job.shot).second) __builtin_trap();
  }
  std::set<std::pair<std::uint64_t, bool>> both;
  for (const corvane::PairedStillJob& job : corvane::build_still_jobs_both(names, shots)) {
    if (job.shot >= shots || !both.insert({job.shot, job.variant == 2}).second) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the shot count; the rest is one log line and, split at line
  // feeds, a list of still names.
  const std::uint64_t shots = std::uint64_t{data[0]} | std::uint64_t{data[1]} << 8;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  check_line(rest);
  std::vector<std::filesystem::path> names;
  std::size_t start = 0;
  while (start <= rest.size() && names.size() < 256) {
    const std::size_t end = std::min(rest.find('\n', start), rest.size());
    names.emplace_back(std::string(rest.substr(start, end - start)));
    check_line(rest.substr(start, end - start));
    start = end + 1;
  }
  check_names(names, shots);
  return 0;
}
