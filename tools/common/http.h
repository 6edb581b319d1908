// HTTP GET on libcurl: custom headers sent in the given order, redirects followed, a status of
// 400 or more taken as a failure, the body handed piece by piece to a sink.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpGet {
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order, and no others besides Host
  // Redirects may only lead to https addresses (set when the request carries a secret).
  bool https_only_redirects = false;
};

// Where a GET failed: before a successful reply arrived, while its body was read, or in the
// sink that took the body.
enum class HttpFailure { None, Request, Body, Sink };

struct HttpOutcome {
  HttpFailure failure = HttpFailure::None;
  Error error;  // the client's or the sink's error when failure is not None
  bool ok() const noexcept { return failure == HttpFailure::None; }
};

using HttpSink = std::function<Result<void>(const char* data, std::size_t size)>;

HttpOutcome http_get(const HttpGet& request, const HttpSink& sink);

// The whole body as UTF-8 text, at most `max_bytes` long (a longer or non-UTF-8 body is a
// Body failure).
HttpOutcome http_get_text(const HttpGet& request, std::string& body, std::size_t max_bytes);

// True when the address's scheme is https (letter case ignored).
bool url_is_https(std::string_view url);

}  // namespace corvane
