/*
 * Finds, downloads, verifies and starts self-updates. http_get is the one transfer path for both
 * the JSON feed and the package: a Transfer record shared with three libcurl callbacks collects
 * the body, the announced length, and the size and deadline overruns. A feed offer is accepted
 * only after its signature's trusted comment passes check_signed_release; the downloaded bytes
 * pass minisign_verify and the same check again before verify_package wraps them. install_update
 * writes the package to a fresh temporary folder and spawns it. A process-wide InstallerSlot,
 * guarded by a mutex and a condition variable, lets one installer run at a time; a reaper thread
 * waits for the child, removes its folder and frees the slot.
 */
#include "about/update_engine.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "about/minisign.h"
#include "util/env.h"
#include "util/process_temp.h"
#include "util/text.h"

namespace corvane {
namespace {

// Bounds only the connection phase; the whole transfer is bounded by the caller's time limit
// through the Transfer deadline.
constexpr long kConnectTimeoutSeconds = 30;
constexpr std::chrono::milliseconds kFeedTimeLimit = std::chrono::seconds(60);
constexpr long kLowSpeedBytes = 1024;  // a download slower than this for a minute is dropped
constexpr long kLowSpeedSeconds = 60;
// 1 << 20 is 1,048,576 bytes, the cap on a feed body.
constexpr std::size_t kMaxFeedBytes = 1 << 20;

// Each http_get calls this before making a handle; call_once makes concurrent first callers wait
// for a single initialisation.
void global_init() {
  static std::once_flag once;
  // The library reads the environment while it starts (its TLS back end's settings).
  std::call_once(once, [] { with_env_locked([] { curl_global_init(CURL_GLOBAL_DEFAULT); }); });
}

// One deleter type with three overloads serves easy handles, URL handles and header lists held in
// unique_ptr.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct UrlParts {
  std::string scheme;
  std::string host;
};

// A part the parser does not return stays an empty string rather than making the parse fail; only
// a URL the parser rejects is an error.
Result<UrlParts> url_parts(std::string_view text) {
  std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
  if (!url) return Error("out of memory");
  // The copy gives curl_url_set the NUL-terminated text it needs, which a string_view does not
  // promise.
  const std::string copy(text);
  if (const auto rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0); rc != CURLUE_OK)
    return Error(curl_url_strerror(rc));
  UrlParts parts;
  // Each fetched part is copied into its field and then released with curl_free, because the
  // library allocated it.
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (curl_url_get(url.get(), part, &value, 0) == CURLUE_OK && value != nullptr) {
      *out = value;
      curl_free(value);
    }
  }
  return parts;
}

// The comparison is exact, so both the bracketed and the bare IPv6 form are accepted, but a host
// differing only in case is not loopback.
bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// HTTPS anywhere; plain HTTP only to this machine.
Result<void> allowed_transport(const std::string& url) {
  auto parts = url_parts(url);
  if (!parts) return Error("invalid address '" + url + "'", std::move(parts).error());
  // The scheme is lowercased, so "HTTPS" passes; an http address passes only when its host is one
  // of the loopback names, otherwise it is refused.
  const auto scheme = to_ascii_lower(parts->scheme);
  if (scheme == "https") return {};
  if (scheme == "http" && is_loopback_host(parts->host)) return {};
  return Error("refusing insecure address '" + url + "': only https is allowed");
}

// Lives on http_get's stack for the whole curl_easy_perform call, and each callback receives it
// through its user pointer.
struct Transfer {
  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> announced;  // Content-Length of the latest response
  std::uint64_t limit = 0;
  // Set by write_body, so http_get can tell its own size abort from a library failure.
  bool too_large = false;
  // Null for feed requests; for a package download it points to the caller's progress callback.
  const ChunkFn* on_chunk = nullptr;
  CURL* curl = nullptr;
  // The engine keeps the total limit itself, so the text of a time-out never depends on how
  // two clocks compare: the transfer that passes this deadline is ended here and says so.
  std::chrono::steady_clock::time_point deadline;
  bool past_deadline = false;
};

// Progress callback: returning nonzero makes the library abort, and http_get reads past_deadline
// before looking at the library's error code.
int check_deadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() < t.deadline) return 0;
  t.past_deadline = true;
  return 1;  // aborts the transfer
}

// Example: with limit 1,048,576, a body of 1,048,000 and a chunk of 1,000 gives 1,049,000, so the
// chunk is refused; returning 0 instead of n makes the library end the transfer.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.body.size() + n > t.limit) {
    t.too_large = true;
    return 0;  // aborts the transfer
  }
  t.body.insert(t.body.end(), data, data + n);
  // Runs after the chunk is stored and passes its length and, when the library knows it, the
  // announced total; -1 means unknown and becomes nullopt.
  if (t.on_chunk != nullptr && *t.on_chunk) {
    curl_off_t length = -1;
    std::optional<std::uint64_t> total;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      total = static_cast<std::uint64_t>(length);
    (*t.on_chunk)(n, total);
  }
  return n;
}

// Notes the announced length of each response (a redirect's own is replaced by the next).
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // A status line starts a new response, for example after a redirect, so the previous response's
  // announced length is dropped.
  if (line.starts_with("HTTP/")) {
    t.announced.reset();
  } else if (starts_with_ignore_ascii_case(line, "content-length:")) {
    // 15 is the length of "content-length:"; the value after it is trimmed.
    const auto value = trim(line.substr(15));
    std::uint64_t length = 0;
    bool digits = !value.empty();
    for (char ch : value) {
      // Stops before length * 10 + 9 could pass the uint64 maximum; an empty, non-digit (such as
      // "12 34") or oversized value leaves announced unset.
      if (!is_ascii_digit(ch) || length > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
        digits = false;
        break;
      }
      length = length * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (digits) t.announced = length;
  }
  return n;
}

struct Response {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// %g drops trailing zeros: 60,000 ms prints "60" and 1,500 ms prints "1.5".
std::string seconds_text(std::chrono::milliseconds time) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", std::chrono::duration<double>(time).count());
  return out;
}

// One GET; transport failures, a body over `limit` (announced or received) and a transfer that
// takes longer than `time_limit` are errors, any HTTP status is a response.
Result<Response> http_get(const std::string& url, const std::string& user_agent, std::uint64_t limit,
                          std::chrono::milliseconds time_limit, const ChunkFn* on_chunk) {
  // The transport rule is checked before any library work, so a refused address never opens a
  // connection.
  if (auto ok = allowed_transport(url); !ok) return std::move(ok).error();
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error("could not start an HTTP transfer");
  // True only for an http address, which allowed_transport has already limited to loopback hosts.
  const bool plain = to_ascii_lower(url).starts_with("http:");
  Transfer transfer;
  transfer.limit = limit;
  transfer.on_chunk = on_chunk;
  transfer.curl = curl.get();
  // The deadline starts before the handle is configured, so setup time counts against the limit.
  transfer.deadline = std::chrono::steady_clock::now() + time_limit;
  char error_text[CURL_ERROR_SIZE] = {};
  // The header list must outlive curl_easy_perform; the unique_ptr frees it when http_get returns.
  std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
  // Set here from the facade, so that the library never reads the proxy variables itself;
  // an empty text means no proxy.
  const ProxySettings proxy = proxy_settings(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A chain of more than 10 redirects fails the transfer.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may not downgrade a secure request.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
  // Keeps the library from using signals for its timeouts, because transfers run on worker
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // The total limit is the deadline above, checked while the transfer runs (at least about
  // once a second, also while nothing arrives).
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_deadline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Less than 1024 bytes per second for 60 seconds aborts with the library's own error text.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // An announced length over the limit ends the transfer before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(
                                                     std::min<std::uint64_t>(limit, std::numeric_limits<curl_off_t>::max())));
  // The library fills this buffer on failure; it must outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // Blocks until the transfer ends; every callback runs on this thread, before this returns.
  const CURLcode rc = curl_easy_perform(c);
  const std::string limit_text = std::to_string(limit) + " bytes";
  // Checked first. For example, an announced 3,000,000 bytes against a limit of 1,048,576 gives
  // "announces 3000000 bytes"; without a recorded header the text says "a body".
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    const std::string size = transfer.announced ? std::to_string(*transfer.announced) + " bytes" : "a body";
    return Error("'" + url + "' announces " + size + ", more than the limit of " + limit_text);
  }
  if (transfer.too_large) return Error("response from '" + url + "' is larger than the limit of " + limit_text);
  if (transfer.past_deadline)
    return Error("request to '" + url + "' took longer than the limit of " + seconds_text(time_limit) + " s");
  // Connection and low-speed time-outs come from the library and keep its text.
  const Error cause(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
  // The cause is built on every path but used only when the library reports a failure.
  if (rc != CURLE_OK) return Error("request to '" + url + "' failed", cause);
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

// A missing key and a non-string value both give nullopt, so for example a numeric "version"
// counts as absent.
std::optional<std::string> string_field(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Fixed at compile time: a Linux build for aarch64 gives "linux-aarch64", and an unlisted CPU
// gives "unknown".
std::string update_platform_key() {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#else
  const char* arch = "unknown";
#endif
#if defined(_WIN32)
  const char* os = "windows";
#elif defined(__APPLE__)
  const char* os = "darwin";
#else
  const char* os = "linux";
#endif
  return std::string(os) + "-" + arch;
}

// Only checks that the text parses as a URL and returns it unchanged; the scheme is checked later
// by http_get.
Result<std::string> parse_update_url(std::string_view text) {
  auto parts = url_parts(text);
  if (!parts) return std::move(parts).error();
  return std::string(text);
}

Result<std::optional<UpdateRecord>> parse_update_feed(std::string_view json, const SemVer& current,
                                                      std::string_view pubkey) {
  // Parsing without exceptions: invalid JSON yields a discarded value, which is turned into an
  // error below.
  const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("feed is not a JSON object");
  UpdateRecord record;
  const auto version = string_field(doc, "version");
  if (!version) return Error("feed has no version");
  record.version_text = *version;
  // A leading "v" is a common way of writing a release tag.
  std::string_view bare = *version;
  // For example "v1.4.0" is parsed as "1.4.0", while version_text keeps "v1.4.0" for display.
  if (bare.starts_with('v') || bare.starts_with('V')) bare.remove_prefix(1);
  auto parsed = parse_semver(bare);
  if (!parsed) return Error("invalid version '" + *version + "' in feed", std::move(parsed).error());
  record.version = std::move(*parsed);
  record.current_version = current;
  // An equal or older version returns an empty result before the platforms are read, so a feed
  // without this platform is not an error when there is no update.
  if (compare_semver(record.version, current) <= 0) return std::optional<UpdateRecord>();

  // A null or absent field is skipped; any value that is not a string is an error.
  if (doc.contains("notes") && !doc["notes"].is_null()) {
    const auto notes = string_field(doc, "notes");
    if (!notes) return Error("feed notes are not a text");
    record.notes = *notes;
  }
  if (doc.contains("pub_date") && !doc["pub_date"].is_null()) {
    const auto date = string_field(doc, "pub_date");
    if (!date) return Error("feed pub_date is not a text");
    auto when = parse_rfc3339(*date);
    if (!when) return std::move(when).error();
    record.pub_date = *when;
  }
  const auto platforms = doc.find("platforms");
  const std::string key = update_platform_key();
  // The platforms object must exist and hold an object under this build's key, for example
  // "linux-x86_64".
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(key) ||
      !(*platforms)[key].is_object())
    return Error("no update for platform '" + key + "' in feed");
  const auto& entry = (*platforms)[key];
  const auto url = string_field(entry, "url");
  if (!url || url->empty()) return Error("feed entry for '" + key + "' has no url");
  // The package address must follow the same transport rule as the feed.
  if (auto ok = allowed_transport(*url); !ok) return std::move(ok).error();
  const auto signature = string_field(entry, "signature");
  if (!signature || signature->empty()) return Error("feed entry for '" + key + "' has no signature");
  // The signature travels as the Base64 text of its file.
  const auto signature_file = base64_decode(trim(*signature));
  if (!signature_file) return Error("feed signature for '" + key + "' is not Base64");
  record.url = *url;
  record.signature.assign(signature_file->begin(), signature_file->end());
  // The key is kept with the record so verify_package can check the downloaded bytes against it.
  record.pubkey = std::string(pubkey);
  // The signed trusted comment must name this very release, so a feed cannot offer an older
  // signed package as newer; the package itself is checked again after the download.
  auto public_key = parse_minisign_public_key(pubkey);
  // A key that cannot be parsed fails the offer before its signature is examined.
  if (!public_key) return std::move(public_key).error();
  auto comment = minisign_verify_comment(*public_key, record.signature);
  if (!comment) return std::move(comment).error();
  // This is the first of two trusted-comment checks; verify_package repeats it after the download.
  if (auto ok = check_signed_release(record, *comment); !ok) return std::move(ok).error();
  return std::optional<UpdateRecord>(std::move(record));
}

Result<std::optional<UpdateRecord>> check_for_update(const SemVer& current,
                                                     const std::vector<std::string>& endpoints,
                                                     std::string_view pubkey) {
  // A bad configured key fails the call before any network request is made.
  if (auto key = parse_minisign_public_key(pubkey); !key) return std::move(key).error();
  std::string user_agent = "Corvane-Velmora/" + std::to_string(current.major) + "." +
                           std::to_string(current.minor) + "." + std::to_string(current.patch);
  std::optional<Error> last;
  // Endpoints are tried in order; a transport error, an unexpected status or an unusable feed
  // moves on to the next one, keeping only the latest error.
  for (const auto& endpoint : endpoints) {
    auto response = http_get(endpoint, user_agent, kMaxFeedBytes, kFeedTimeLimit, nullptr);
    if (!response) {
      last = std::move(response).error();
      continue;
    }
    // 204 means no update and ends the search without trying the remaining endpoints.
    if (response->status == 204) return std::optional<UpdateRecord>();
    if (response->status != 200) {
      last = Error("feed '" + endpoint + "' answered HTTP status " + std::to_string(response->status));
      continue;
    }
    const std::string_view body(reinterpret_cast<const char*>(response->body.data()), response->body.size());
    auto record = parse_update_feed(body, current, pubkey);
    if (!record) {
      last = std::move(record).error().context("feed '" + endpoint + "'");
      continue;
    }
    // The download reuses the same user agent as the feed request.
    if (record->has_value()) (*record)->user_agent = user_agent;
    return record;
  }
  // Reached without an error only when the endpoint list is empty.
  if (!last) return Error("no update feed configured");
  return *last;
}

// For example "version:1.4.0 platform:linux-x86_64 file:x" gives version "1.4.0" and platform
// "linux-x86_64"; "file" is ignored, and a token without a colon is skipped.
Result<SignedRelease> parse_release_comment(std::string_view trusted_comment) {
  SignedRelease release;
  std::size_t i = 0;
  while (i < trusted_comment.size()) {
    const auto start = trusted_comment.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    auto end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const auto field = trusted_comment.substr(start, end - start);
    i = end;
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = field.substr(0, colon);
    // Splitting at the first colon keeps the rest: "platform:a:b" gives "a:b", and "version:"
    // gives an empty string, which check_signed_release refuses.
    std::optional<std::string>* slot = name == "version" ? &release.version
                                       : name == "platform" ? &release.platform
                                                            : nullptr;
    if (slot == nullptr) continue;
    if (slot->has_value()) return Error("the signature's trusted comment names its " + std::string(name) + " twice");
    *slot = std::string(field.substr(colon + 1));
  }
  return release;
}

Result<void> check_signed_release(const UpdateRecord& update, std::string_view trusted_comment) {
  // Every refusal is wrapped under "update refused", with the reason as its cause.
  auto refuse = [](std::string why) { return Error("update refused", Error(std::move(why))); };
  auto release = parse_release_comment(trusted_comment);
  if (!release) return refuse(release.error().full());
  if (!release->version || release->version->empty())
    return refuse("the signature's trusted comment names no version");
  std::string_view bare = *release->version;
  if (bare.starts_with('v') || bare.starts_with('V')) bare.remove_prefix(1);
  auto signed_version = parse_semver(bare);
  if (!signed_version)
    return refuse("the signed version '" + *release->version + "' is not a version: " + signed_version.error().full());
  // Equal precedence is not enough: the build fields must also be equal, so a package signed as
  // 1.2.0+a cannot stand for a feed's 1.2.0+b.
  if (compare_semver(*signed_version, update.version) != 0 || signed_version->build != update.version.build)
    return refuse("the package is signed as version " + *release->version + ", but the feed offers " +
                  update.version_text);
  // Compared against the signed version, so the package itself must be newer than the running
  // program.
  if (compare_semver(*signed_version, update.current_version) <= 0)
    return refuse("the signed version " + *release->version + " is not newer than the running version " +
                  semver_text(update.current_version));
  if (!release->platform || release->platform->empty())
    return refuse("the signature's trusted comment names no platform");
  // For example, a package signed for linux-aarch64 is refused by an x86_64 build.
  if (*release->platform != update_platform_key())
    return refuse("the package is signed for platform " + *release->platform + ", not " + update_platform_key());
  return {};
}

// The only place that constructs a VerifiedPackage, since its constructor is private and this
// function is its friend; the bytes are moved into it.
Result<VerifiedPackage> verify_package(const UpdateRecord& update, std::vector<std::uint8_t> bytes) {
  auto key = parse_minisign_public_key(update.pubkey);
  if (!key) return std::move(key).error();
  auto comment = minisign_verify(*key, update.signature, bytes);
  if (!comment) return std::move(comment).error();
  if (auto ok = check_signed_release(update, *comment); !ok) return std::move(ok).error();
  return VerifiedPackage(std::move(bytes));
}

Result<VerifiedPackage> download_and_verify(const UpdateRecord& update, const ChunkFn& on_chunk,
                                            const FinishFn& on_finish, const DownloadLimits& limits) {
  // The fallback covers a record that did not come through check_for_update.
  const std::string user_agent = update.user_agent.empty() ? "Corvane-Velmora" : update.user_agent;
  auto response = http_get(update.url, user_agent, limits.max_bytes, limits.total_time, &on_chunk);
  if (!response) return std::move(response).error().context("download failed");
  // Redirects are followed inside http_get, so any status outside 2xx is a failure here.
  if (response->status < 200 || response->status >= 300)
    return Error("download failed", Error("'" + update.url + "' answered HTTP status " +
                                          std::to_string(response->status)));
  // Called once the whole body is in memory, before the signature check.
  if (on_finish) on_finish();
  return verify_package(update, std::move(response->body));
}

namespace {

// The last path segment of the package address, when it is a plain file name.
std::string installer_name(const std::string& url) {
  // The query and fragment are cut first: "…/pkg/setup.run?t=1" gives "setup.run".
  std::string_view path = url;
  if (const auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  const auto slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // An empty name (a path ending in '/'), "." or "..", a backslash, '%' or ':', or more than 200
  // characters falls back to "update-installer".
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of("\\%:") == std::string::npos && name.size() <= 200;
  return plain ? name : "update-installer";
}

Result<void> write_private_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // O_EXCL makes the call fail if the file already exists; mode 0700 lets only the owner run it,
  // and the umask may narrow it further.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return Error("create " + path.string(), Error(std::strerror(errno)));
  std::size_t done = 0;
  // Loops because write may store fewer bytes than asked; EINTR retries the same range.
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Error e("write " + path.string(), Error(std::strerror(errno)));
      ::close(fd);
      return e;
    }
    done += static_cast<std::size_t>(n);
  }
  // An error from close is reported as a write failure, because the data may not have reached the
  // file.
  if (::close(fd) != 0) return Error("write " + path.string(), Error(std::strerror(errno)));
  return {};
}

}  // namespace

namespace {

// At most one installer started by this process runs at a time. The thread that reaps it
// removes its folder first and then ends the run, so a caller that sees the run end also
// sees the package gone.
struct InstallerSlot {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
};

// One started installer; its wait status once it ended.
struct InstallerRun {
  // Set by the reaper under the slot mutex; held through a shared_ptr so it outlives
  // install_update when the installer runs past the limit.
  std::optional<int> status;
};

InstallerSlot& installer_slot() {
  static auto* slot = new InstallerSlot;  // never destroyed: a reaper may outlive main
  return *slot;
}

// Errors are ignored: removal is a best-effort cleanup.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Waits for the child, removes its folder and ends the run.
void reap_installer(pid_t pid, const std::filesystem::path& folder, const std::shared_ptr<InstallerRun>& run) {
  int status = 0;
  pid_t got = 0;
  // Retries when a signal interrupts the wait; any other failure leaves got negative.
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) status = W_EXITCODE(127, 0);  // the child is gone from under us: not a success
  // The folder is removed before the run is marked ended, so a waiter that wakes never finds the
  // package still present.
  remove_folder(folder);
  auto& slot = installer_slot();
  {
    std::lock_guard lock(slot.mutex);
    run->status = status;
    slot.running = false;
  }
  // Notifies after the lock is released, which wakes both install_update's timed wait and
  // wait_for_update_installer.
  slot.changed.notify_all();
}

// For example, exit code 3 gives "the installer exited with status 3".
Result<void> installer_outcome(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Error("the installer exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  // The number only: the system's names of signals follow the locale.
  if (WIFSIGNALED(status)) return Error("the installer was ended by signal " + std::to_string(WTERMSIG(status)));
  return Error("the installer ended with wait status " + std::to_string(status));
}

}  // namespace

// The answer is a snapshot; an installer may start or end right after the lock is released.
bool update_installer_running() {
  auto& slot = installer_slot();
  std::lock_guard lock(slot.mutex);
  return slot.running;
}

void wait_for_update_installer() {
  auto& slot = installer_slot();
  std::unique_lock lock(slot.mutex);
  // Blocks until the reaper, or a failed start, clears running.
  slot.changed.wait(lock, [&] { return !slot.running; });
}

Result<void> install_update(const UpdateRecord& update, const VerifiedPackage& package,
                            std::chrono::milliseconds time_limit) {
  auto& slot = installer_slot();
  {
    // The check and the claim happen under one lock, so of two concurrent calls only one proceeds.
    std::lock_guard lock(slot.mutex);
    if (slot.running) return Error(kInstallerRunningText);
    slot.running = true;
  }
  // Releases the slot on failures before the spawn; after a successful spawn only the reaper
  // releases it.
  auto give_back = [&] {
    {
      std::lock_guard lock(slot.mutex);
      slot.running = false;
    }
    slot.changed.notify_all();
  };
  // mkdtemp replaces the XXXXXX in place and creates a folder only the owner can access.
  std::string pattern = (system_temp_dir() / "corvane-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const Error e("create temporary folder", Error(std::strerror(errno)));
    give_back();
    return e;
  }
  const std::filesystem::path folder(pattern);
  const std::filesystem::path installer = folder / installer_name(update.url);
  if (auto ok = write_private_file(installer, package.bytes()); !ok) {
    remove_folder(folder);
    give_back();
    return std::move(ok).error();
  }

  // The installer is another program: it gets the environment this one started with.
  ChildEnvironment env(EnvironmentBase::AtStart);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Standard input reads from /dev/null and standard output and error write to it, so the
  // installer cannot use this program's terminal or pipes.
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Starts the child in a new session of its own.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path_text = installer.string();
  char* argv[] = {path_text.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawn(&pid, path_text.c_str(), &actions, &attr, argv, env.envp());
  // The attribute objects are destroyed whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    const Error e("start installer " + path_text, Error(std::strerror(rc)));
    remove_folder(folder);
    give_back();
    return e;
  }
  // The reaper outlives this call when the installer takes longer than the limit.
  auto run = std::make_shared<InstallerRun>();
  try {
    // Detached, so the reaper can keep waiting after this call returns on a timeout.
    std::thread(reap_installer, pid, folder, run).detach();
  } catch (const std::system_error&) {
    reap_installer(pid, folder, run);  // no thread to spare: wait here, without the limit
  }
  // The wait is on this run's status, not on the slot, and the lock is held through the wait_for
  // call.
  std::unique_lock lock(slot.mutex);
  // On a timeout the slot stays claimed until the reaper finishes, so later calls get
  // kInstallerRunningText until then.
  if (!slot.changed.wait_for(lock, time_limit, [&] { return run->status.has_value(); }))
    return Error("the installer has not finished after " + seconds_text(time_limit) + " s");
  return installer_outcome(*run->status);
}

}  // namespace corvane
