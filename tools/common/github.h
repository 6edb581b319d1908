// Requests to GitHub's releases interface and its asset downloads, and the built-in endpoints
// (set when building; see tools/CMakeLists.txt).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "common/http.h"

namespace corvane {

// Base addresses without a trailing "/", and the owner/repository of the portable CPython
// distribution whose releases the tools install by default.
std::string_view github_api_base();
std::string_view github_download_base();
std::string_view portable_python_repo();

// A GET for the releases interface: User-Agent, Accept and API-version headers in this order,
// then the bearer token of GITHUB_TOKEN when it is set. The token goes only to https
// addresses; when it is withheld a warning line says so on `warn`.
HttpGet github_api_request(std::string url, std::ostream& warn, std::string_view tool);

// A GET for an asset download: the User-Agent header alone.
HttpGet asset_download_request(std::string url);

}  // namespace corvane
