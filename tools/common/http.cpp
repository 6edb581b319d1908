/*
 * Sends HTTP GET requests through libcurl, passing the body to a caller-supplied sink chunk by
 * chunk and classifying each failure as request, sink or body. Every entry point first calls
 * global_init, whose one-time start runs under the environment lock. http_get uses one easy handle
 * per call, with proxies from proxy_settings and protocols limited to http and https.
 * http_get_text collects the body under a byte limit and requires valid UTF-8.
 */
#include "common/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "util/env.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

void global_init() {
  static std::once_flag once;
  // The library reads the environment while it starts (its TLS back end's settings).
  std::call_once(once, [] { with_env_locked([] { curl_global_init(CURL_GLOBAL_DEFAULT); }); });
}

// Handed to libcurl as the write callback's user pointer; it keeps the sink's error so http_get
// can report it instead of a generic write error.
struct Transfer {
  const HttpSink* sink;
  std::optional<Error> sink_error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (auto r = (*transfer->sink)(data, bytes); !r) {
    transfer->sink_error = std::move(r).error();
    return 0;  // makes the transfer fail with a write error
  }
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

}  // namespace

bool url_is_https(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return false;
  const std::string text(url);
  // Anything libcurl cannot parse counts as not https; the scheme compares case-insensitively.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool https = equals_ignore_ascii_case(scheme, "https");
  curl_free(scheme);
  return https;
}

HttpOutcome http_get(const HttpGet& request, const HttpSink& sink) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {HttpFailure::Request, Error("cannot start the HTTP client")};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  bool has_accept = false;
  for (const HttpHeader& h : request.headers) {
    // The case-insensitive check lets a caller's "accept" header also suppress the blank Accept
    // line below.
    if (equals_ignore_ascii_case(h.name, "Accept")) has_accept = true;
    const std::string line = h.name + ": " + h.value;
    // The list head is released into curl_slist_append and the head it returns is owned again.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // Without this the client adds "Accept: */*" of its own.
  if (!has_accept) headers.reset(curl_slist_append(headers.release(), "Accept:"));

  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer{&sink, std::nullopt};
  // Set here from the facade, so that the library never reads the proxy variables itself;
  // an empty text means no proxy.
  const ProxySettings proxy = proxy_settings(request.url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // With https-only redirects, a redirect to http fails the transfer instead of being followed.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.https_only_redirects ? "https" : "http,https");
  // Statuses of 400 and above fail the transfer, so an error page never reaches the sink.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A connection that stalls for a minute is given up rather than waited on for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return {};
  // Checked first, because libcurl reports a sink refusal only as a write error.
  if (transfer.sink_error) return {HttpFailure::Sink, std::move(*transfer.sink_error)};
  Error error(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A 2xx status means the reply had begun, so the failure hit the body; a 404, or no reply at all
  // with status 0, is a request failure.
  const bool reply_arrived = status >= 200 && status < 300;
  return {reply_arrived ? HttpFailure::Body : HttpFailure::Request, std::move(error)};
}

HttpOutcome http_get_text(const HttpGet& request, std::string& body, std::size_t max_bytes) {
  body.clear();
  bool too_long = false;
  HttpOutcome outcome = http_get(request, [&](const char* data, std::size_t size) -> Result<void> {
    // body.size() never exceeds max_bytes, so the subtraction cannot wrap; e.g. with 67108864
    // allowed and 67108000 held, a 1000-byte chunk is refused.
    if (size > max_bytes - body.size()) {
      too_long = true;
      return Error("response is longer than " + std::to_string(max_bytes) + " bytes");
    }
    body.append(data, size);
    return {};
  });
  if (outcome.failure == HttpFailure::Sink && too_long) outcome.failure = HttpFailure::Body;
  // Only a complete body is checked, so a failed transfer keeps its own error.
  if (outcome.ok() && !is_valid_utf8(body)) {
    return {HttpFailure::Body, Error("stream did not contain valid UTF-8")};
  }
  return outcome;
}

}  // namespace corvane
