// The desktop program as the end-to-end tests build it: the shipped program, except that its
// update check asks the feed named by CORVANE_TEST_UPDATE_ENDPOINTS (';'-separated) and trusts
// the key in CORVANE_TEST_UPDATE_PUBKEY. Only this test build reads them; the shipped program
// holds its feed and key as build settings and nothing at run time can change them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/ui/platform/program.h"
#include "util/env.h"

namespace {

std::vector<std::string> split_endpoints(const std::string& text) {
  std::vector<std::string> endpoints;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) endpoints.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return endpoints;
}

void use_test_feed(corvane::App& app) {
  auto endpoints = corvane::env_get_nonempty("CORVANE_TEST_UPDATE_ENDPOINTS");
  auto pubkey = corvane::env_get_nonempty("CORVANE_TEST_UPDATE_PUBKEY");
  if (!endpoints || !pubkey) return;
  app.update_state = corvane::make_update_window_state(
      corvane::UpdaterConfig{split_endpoints(*endpoints), *pubkey, app.update_state.config.current_version});
}

}  // namespace

int main() {
  const int status = corvane::run_program({use_test_feed});
  std::fflush(nullptr);
  std::_Exit(status);
}
