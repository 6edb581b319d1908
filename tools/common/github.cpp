/*
 * Builds the GET requests the tools send to GitHub; base addresses and the default portable-Python
 * repository come from macros that the build may override. Requests to the releases interface
 * carry fixed headers and, when allowed, a bearer token, while asset downloads carry only the user
 * agent. Sending is left to http_get, which keeps redirects on https when the token's request asks
 * for that.
 */
#include "common/github.h"

#include "common/tool_support.h"

#ifndef CORVANE_GITHUB_API_BASE
#define CORVANE_GITHUB_API_BASE "https://api.github.com"
#endif
#ifndef CORVANE_GITHUB_DOWNLOAD_BASE
#define CORVANE_GITHUB_DOWNLOAD_BASE "https://github.com"
#endif
#ifndef CORVANE_PORTABLE_PYTHON_REPO
#define CORVANE_PORTABLE_PYTHON_REPO "corvane-velmora/portable-python"
#endif

namespace corvane {

namespace {
constexpr const char* kUserAgent = "Corvane-Velmora";
}

std::string_view github_api_base() { return CORVANE_GITHUB_API_BASE; }
std::string_view github_download_base() { return CORVANE_GITHUB_DOWNLOAD_BASE; }
std::string_view portable_python_repo() { return CORVANE_PORTABLE_PYTHON_REPO; }

HttpGet github_api_request(std::string url, std::ostream& warn, std::string_view tool) {
  HttpGet request;
  request.headers = {{"User-Agent", kUserAgent},
                     {"Accept", "application/vnd.github+json"},
                     {"X-GitHub-Api-Version", "2022-11-28"}};
  if (auto token = tool_env("GITHUB_TOKEN")) {
    if (token->find_first_of("\r\n") != std::string::npos) {
      // A line break would end the header and start another one of the token's choosing.
      warn << '[' << tool << "] WARN: GITHUB_TOKEN holds a line break and is not sent\n";
    } else if (url_is_https(url)) {
      request.headers.push_back({"Authorization", "Bearer " + *token});
      // With the token attached, redirects are limited to https too, so a redirect cannot carry
      // the request onto plain http.
      request.https_only_redirects = true;
    } else {
      warn << '[' << tool << "] WARN: GITHUB_TOKEN is sent only over HTTPS, not to " << url << '\n';
    }
  }
  request.url = std::move(url);
  return request;
}

HttpGet asset_download_request(std::string url) {
  HttpGet request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", kUserAgent}};
  return request;
}

}  // namespace corvane
