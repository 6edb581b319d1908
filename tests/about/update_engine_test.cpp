/*
 * Tests the update path: minisign key parsing and signature checks, reading the feed and its
 * signed trusted comment, fetching feeds from a loopback server, downloading with progress and
 * limits, proxy use, signatures from the minisign tool, and running installers. Each TestKey is
 * generated fresh for the run. feed() builds the feed JSON, and signed_for signs with the
 * "version:V platform:P" trusted comment the feed check requires. Tests that change PATH, TMPDIR
 * or proxy variables set them back afterwards.
 */
#include "about/update_engine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "about/minisign.h"
#include "support/loopback_server.h"
#include "signer.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::b64;
using test::TestKey;

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Valid signatures made with both algorithms must verify. Every bad case must fail with its reason
// in the text and the common "signature verification failed: " prefix.
TEST(Minisign, AcceptsBothAlgorithmsAndRejectsTampering) {
  const TestKey key, other;
  const auto pub = parse_minisign_public_key(key.pubkey());
  ASSERT_TRUE(pub);
  const std::string message = "installer bytes";
  const std::string good = key.sign(message);
  EXPECT_TRUE(minisign_verify(*pub, good, bytes_of(message)));
  EXPECT_TRUE(minisign_verify(*pub, key.sign(message, "timestamp:1", "Ed"), bytes_of(message)));

  std::string tampered_comment = good;
  // One character of the trusted comment changes after signing, so only the global signature no
  // longer matches.
  tampered_comment.replace(tampered_comment.find("file:pkg"), 8, "file:pkh");
  std::string unknown_algorithm = key.sign(message, "c", "Xx");
  const struct {
    std::string signature;
    std::string message;
    const char* why;
  } bad[] = {
      {good, "installer bytez", "package signature does not match"},
      {tampered_comment, message, "trusted comment signature does not match"},
      {other.sign(message), message, "signature was made by another key"},
      {unknown_algorithm, message, "unknown signature algorithm"},
      {good.substr(0, good.size() / 2), message, "malformed"},
      {"", message, "malformed signature file"},
  };
  for (const auto& b : bad) {
    auto r = minisign_verify(*pub, b.signature, bytes_of(b.message));
    ASSERT_FALSE(r) << b.why;
    EXPECT_NE(r.error().full().find(b.why), std::string::npos) << r.error().full();
    EXPECT_TRUE(r.error().full().starts_with("signature verification failed: "));
  }
}

TEST(Minisign, PublicKeyForms) {
  const TestKey key;
  EXPECT_TRUE(parse_minisign_public_key(key.pubkey()));
  EXPECT_FALSE(parse_minisign_public_key("not base64!"));
  EXPECT_FALSE(parse_minisign_public_key(b64("untrusted comment: x\nAAAA\n")));
  EXPECT_FALSE(parse_minisign_public_key(""));
}

// The default extra fields end in a comma so they slot in before "platforms"; passing "" leaves
// out notes and date.
std::string feed(const std::string& version, const std::string& url, const std::string& signature,
                 const std::string& extra = R"("notes":"  Faster.\n  ","pub_date":"2025-03-14T09:05:00Z",)") {
  return "{\"version\":\"" + version + "\"," + extra + "\"platforms\":{\"" + update_platform_key() +
         "\":{\"url\":\"" + url + "\",\"signature\":\"" + b64(signature) + "\"}}}";
}

// Signs `message` with a trusted comment naming `version` and this build's platform, which the
// feed check requires.
std::string signed_for(const TestKey& key, const std::string& version, const std::string& message = "x") {
  return key.sign(message, test::release_comment(version, update_platform_key()));
}

// Covers what each feed gives. A "v" prefix and prerelease versions are offered; the same or an
// older version is read but not offered, even with a garbage signature. A plain http address, a
// bad date, a missing platform, a two-part version or a non-object document are errors.
TEST(UpdateFeed, ParseTable) {
  const TestKey key;
  const auto current = *parse_semver("0.5.18");
  const std::string url = "https://example.invalid/pkg.run";
  const auto sig = signed_for(key, "0.5.19");
  struct Case {
    std::string json;
    bool ok;
    bool offered;
    const char* error;
  };
  const Case cases[] = {
      {feed("0.5.19", url, sig), true, true, ""},
      {feed("v0.5.19", url, sig), true, true, ""},
      {feed("0.5.19-beta.1", url, signed_for(key, "0.5.19-beta.1")), true, true, ""},
      {feed("0.5.18", url, sig), true, false, ""},
      {feed("0.5.17", url, "garbage"), true, false, ""},
      {feed("0.5.19", url, sig, ""), true, true, ""},
      {feed("0.5.19", "http://example.invalid/pkg.run", sig), false, false, "refusing insecure address"},
      {feed("0.5.19", url, sig, R"("pub_date":"yesterday",)"), false, false, "invalid date-time"},
      {R"({"version":"0.5.19","platforms":{}})", false, false, "no update for platform"},
      {R"({"version":"0.6"})", false, false, "invalid version '0.6' in feed"},
      {"[1]", false, false, "feed is not a JSON object"},
      {"{", false, false, "feed is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto r = parse_update_feed(c.json, current, key.pubkey());
    ASSERT_EQ(r.ok(), c.ok) << c.json << (r ? "" : r.error().full());
    if (!r) {
      EXPECT_NE(r.error().full().find(c.error), std::string::npos) << r.error().full();
      continue;
    }
    // A successful read is an optional offer: empty means nothing newer.
    EXPECT_EQ(r->has_value(), c.offered) << c.json;
  }
  auto r = parse_update_feed(feed("0.5.19", url, sig), current, key.pubkey());
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->version_text, "0.5.19");
  EXPECT_EQ((*r)->signature, sig);
  EXPECT_EQ((*r)->notes, "  Faster.\n  ");
  ASSERT_TRUE((*r)->pub_date);
  // Notes come back untrimmed, and the date is printed in format_release_date's own layout.
  EXPECT_EQ(format_release_date(*(*r)->pub_date), "2025-03-14 9:05:00.0 +00:00:00");
}

// The trusted comment is checked with the key while the feed is read, before any download.
TEST(UpdateFeed, SignedCommentMustNameTheOfferedReleaseAndThisPlatform) {
  const TestKey key, other;
  const auto current = *parse_semver("0.5.18");
  const std::string url = "https://example.invalid/pkg.run";
  const std::string platform = update_platform_key();
  std::string tampered = signed_for(key, "0.5.17");
  // Changes the version in the trusted comment after signing, so the global signature breaks while
  // the text looks correct.
  tampered.replace(tampered.find("0.5.17"), 6, "0.5.19");
  struct Case {
    std::string signature;
    std::string error;  // empty: offered
  };
  // Tab-separated fields and a "v" prefix on the signed version are accepted. Build metadata
  // ("+other") counts as a different version, and an empty, repeated or non-version value is
  // refused.
  const Case cases[] = {
      {key.sign("x", "version:0.5.19\tplatform:" + platform + "\tfile:pkg.run"), ""},
      {key.sign("x", "version:v0.5.19 platform:" + platform), ""},
      {signed_for(key, "0.5.17"),
       "update refused: the package is signed as version 0.5.17, but the feed offers 0.5.19"},
      {signed_for(key, "0.5.19+other"),
       "update refused: the package is signed as version 0.5.19+other, but the feed offers 0.5.19"},
      {key.sign("x", test::release_comment("0.5.19", "windows-x86_64")),
       "update refused: the package is signed for platform windows-x86_64, not " + platform},
      {key.sign("x", "timestamp:1700000000\tfile:pkg.run\thashed"),
       "update refused: the signature's trusted comment names no version"},
      {key.sign("x", "version: platform:" + platform), "update refused: the signature's trusted comment names no version"},
      {key.sign("x", "version:0.5.19"), "update refused: the signature's trusted comment names no platform"},
      {key.sign("x", "version:0.5.19 version:0.5.17 platform:" + platform),
       "update refused: the signature's trusted comment names its version twice"},
      {key.sign("x", "version:latest platform:" + platform), "update refused: the signed version 'latest' is not a version"},
      {other.sign("x", test::release_comment("0.5.19", platform)),
       "signature verification failed: signature was made by another key"},
      {tampered, "signature verification failed: trusted comment signature does not match"},
      {"untrusted comment: x\n", "signature verification failed: malformed signature file"},
  };
  for (const auto& c : cases) {
    auto r = parse_update_feed(feed("0.5.19", url, c.signature), current, key.pubkey());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.signature << r.error().full();
      EXPECT_TRUE(r->has_value());
      continue;
    }
    ASSERT_FALSE(r) << c.signature;
    EXPECT_TRUE(r.error().full().starts_with(c.error)) << r.error().full();
  }
}

// A record that did not come through the feed check is held to the same rules by the package
// check, including a version not newer than the running one.
TEST(UpdateFeed, PackageCheckRefusesWhatTheFeedCheckRefuses) {
  const TestKey key;
  UpdateRecord record;
  record.version_text = "0.5.18";
  record.version = *parse_semver("0.5.18");
  record.current_version = *parse_semver("0.5.18");
  record.pubkey = key.pubkey();
  const std::string package = "installer";
  record.signature = signed_for(key, "0.5.18", package);
  auto r = verify_package(record, {package.begin(), package.end()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(),
            "update refused: the signed version 0.5.18 is not newer than the running version 0.5.18");
  record.current_version = *parse_semver("0.5.17");
  EXPECT_TRUE(verify_package(record, {package.begin(), package.end()}));
  record.signature = key.sign(package, test::release_comment("0.5.18", "linux-aarch64x"));
  EXPECT_FALSE(verify_package(record, {package.begin(), package.end()}));
}

constexpr const char* kFeedPath = "/api/packages/public/generic/velmora/latest/update.json";

// Feeds are tried in order: a 500 is skipped in favour of the next feed, and a 204 means no
// update. When every feed fails, the error from the last one (bad.json's parse error) is reported.
TEST(UpdateEngine, CheckAsksEachFeedInTurn) {
  const TestKey key;
  test::LoopbackServer server;
  const auto current = *parse_semver("0.5.18");
  server.route("/broken.json", {500, "oops"});
  server.route("/none.json", {204, ""});
  server.route("/bad.json", {200, "not json"});
  server.route(kFeedPath, {200, feed("0.5.19", server.url("/pkg.run"), signed_for(key, "0.5.19"))});

  auto r = check_for_update(current, {server.url("/broken.json"), server.url(kFeedPath)}, key.pubkey());
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->url, server.url("/pkg.run"));

  r = check_for_update(current, {server.url("/none.json")}, key.pubkey());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());

  r = check_for_update(current, {server.url("/broken.json"), server.url("/bad.json")}, key.pubkey());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("feed is not a JSON object"), std::string::npos) << r.error().full();

  // 2 << 20 is 2 MiB of spaces, twice the 1048576-byte feed limit.
  server.route("/huge.json", {200, std::string(2 << 20, ' ')});
  r = check_for_update(current, {server.url("/huge.json")}, key.pubkey());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("more than the limit of 1048576 bytes"), std::string::npos) << r.error().full();

  r = check_for_update(current, {server.url(kFeedPath)}, "bad key");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "invalid public key");

  r = check_for_update(current, {"http://example.invalid/feed.json"}, key.pubkey());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("only https is allowed"), std::string::npos);
  // Six requests reached the server: broken, feed, none, broken, bad and huge. The bad key and the
  // http address fail without any request.
  EXPECT_EQ(server.requested_paths().size(), 6u);
}

// Builds an offer of 0.5.19 over a running 0.5.18, signed over `signed_bytes` so callers can make
// it match the download or not.
UpdateRecord record_for(const TestKey& key, const std::string& url, const std::string& signed_bytes) {
  UpdateRecord r;
  r.version_text = "0.5.19";
  r.version = *parse_semver("0.5.19");
  r.current_version = *parse_semver("0.5.18");
  r.url = url;
  r.signature = signed_for(key, "0.5.19", signed_bytes);
  r.pubkey = key.pubkey();
  return r;
}

// For both a sized and a chunked reply, the progress sizes add up to the body and arrive in
// several calls, and the finish callback runs after the last one. A total is passed only when
// Content-Length was sent.
TEST(UpdateEngine, DownloadReportsEveryPieceThenVerifies) {
  const TestKey key;
  test::LoopbackServer server;
  const std::string body(100000, 'p');
  server.route("/sized", {200, body});
  server.route("/chunked", test::Route::chunked(200, body, 7000));
  for (const char* path : {"/sized", "/chunked"}) {
    std::uint64_t seen = 0;
    std::size_t calls = 0, finished_at = 0;
    std::optional<std::uint64_t> total;
    auto pkg = download_and_verify(
        record_for(key, server.url(path), body),
        [&](std::size_t n, std::optional<std::uint64_t> t) {
          seen += n;
          ++calls;
          total = t;
        },
        [&] { finished_at = calls; });
    ASSERT_TRUE(pkg) << pkg.error().full();
    EXPECT_EQ(pkg->bytes().size(), body.size());
    EXPECT_EQ(seen, body.size());
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(finished_at, calls);
    if (std::string_view(path) == "/sized")
      EXPECT_EQ(total, body.size());
    else
      EXPECT_FALSE(total);
  }
}

TEST(UpdateEngine, FailedDownloadAndBadSignatureGiveErrors) {
  const TestKey key;
  test::LoopbackServer server;
  server.route("/pkg", {200, "tampered"});
  bool finished = false;
  // A 404 fails as a download error, so the finish callback never runs.
  auto missing = download_and_verify(record_for(key, server.url("/missing"), "x"), {}, [&] { finished = true; });
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().full().find("download failed"), std::string::npos);
  EXPECT_NE(missing.error().full().find("404"), std::string::npos);
  EXPECT_FALSE(finished);
  // Here the download completes, so finish runs before the signature check fails.
  auto bad = download_and_verify(record_for(key, server.url("/pkg"), "original"), {}, [&] { finished = true; });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(bad.error().full().starts_with("signature verification failed"));
}

// Hostile feeds over the wire: each is refused with its reason, and the package is never asked
// for.
TEST(UpdateEngine, HostileFeedsAreRefusedBeforeTheDownload) {
  const TestKey key;
  test::LoopbackServer server;
  const auto current = *parse_semver("0.5.18");
  const std::string package = "#!/bin/sh\n";
  const std::string pkg_url = server.url("/pkg.run");
  const struct {
    const char* path;
    std::string signature;
    const char* error;
  } feeds[] = {
      {"/older.json", signed_for(key, "0.5.17", package),
       "update refused: the package is signed as version 0.5.17, but the feed offers 0.5.19"},
      {"/other-platform.json", key.sign(package, test::release_comment("0.5.19", "windows-x86_64")),
       "update refused: the package is signed for platform windows-x86_64"},
      {"/no-version.json", key.sign(package, "timestamp:1700000000\tfile:pkg.run"),
       "update refused: the signature's trusted comment names no version"},
  };
  server.route("/pkg.run", {200, package});
  for (const auto& f : feeds) {
    server.route(f.path, {200, feed("0.5.19", pkg_url, f.signature)});
    // Each hostile feed is refused during the check, so the later assertion can confirm the
    // package was never requested.
    auto r = check_for_update(current, {server.url(f.path)}, key.pubkey());
    ASSERT_FALSE(r) << f.path;
    EXPECT_NE(r.error().full().find(f.error), std::string::npos) << r.error().full();
  }
  EXPECT_TRUE(server.requests_for("/pkg.run").empty());
}

// The host sends slowly against a 1.5 s total limit. The download must end with the time-limit
// error, without finishing and before all 100 bytes arrive.
TEST(UpdateEngine, ADripFeedingHostIsCutOffAtTheTimeLimit) {
  const TestKey key;
  test::LoopbackServer server;
  server.route("/slow.run", test::Route::dripping(std::string(100, 'p'), std::chrono::milliseconds(1000)));
  std::uint64_t received = 0;
  bool finished = false;
  DownloadLimits limits;
  limits.total_time = std::chrono::milliseconds(1500);
  auto r = download_and_verify(
      record_for(key, server.url("/slow.run"), std::string(100, 'p')),
      [&](std::size_t n, std::optional<std::uint64_t>) { received += n; }, [&] { finished = true; }, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(),
            "download failed: request to '" + server.url("/slow.run") + "' took longer than the limit of 1.5 s");
  EXPECT_FALSE(finished);
  EXPECT_LT(received, 100u);  // cut off long before the host's 100 s
}

TEST(UpdateEngine, AnAnnouncedLengthOverTheCapIsRefusedBeforeTheBody) {
  const TestKey key;
  test::LoopbackServer server;
  // Expected to announce 10003 bytes, so the cap of 1000 rejects it from the header alone.
  server.route("/big.run", {200, "abc", "", 10000});  // announces 10003 bytes
  server.route("/redirect", {302, "", server.url("/big.run")});
  DownloadLimits limits;
  limits.max_bytes = 1000;
  for (const char* path : {"/big.run", "/redirect"}) {
    std::size_t chunks = 0;
    bool finished = false;
    auto r = download_and_verify(
        record_for(key, server.url(path), "abc"), [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; },
        [&] { finished = true; }, limits);
    ASSERT_FALSE(r);
    // Even through the redirect, the error names the address that was first requested.
    EXPECT_EQ(r.error().full(), "download failed: '" + server.url(path) +
                                    "' announces 10003 bytes, more than the limit of 1000 bytes");
    // No progress callback means the body was not read.
    EXPECT_EQ(chunks, 0u);
    EXPECT_FALSE(finished);
  }
  // Without an announced length the cap holds while the body arrives.
  server.route("/chunked.run", test::Route::chunked(200, std::string(5000, 'c'), 500));
  // A 5000-byte chunked body with no announced length must fail once more than 1000 bytes have
  // arrived.
  auto r = download_and_verify(record_for(key, server.url("/chunked.run"), "c"), {}, {}, limits);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("is larger than the limit of 1000 bytes"), std::string::npos) << r.error().full();
}

// The proxy comes from the environment facade: a feed behind a proxy is reached through it.
TEST(UpdateEngine, RequestsGoThroughTheProxyTheEnvironmentNames) {
  const TestKey key;
  test::LoopbackServer proxy;
  // Port 9 is expected to have no listener, so the feed can only be reached through the proxy.
  const std::string feed_url = "http://127.0.0.1:9/update.json";  // nothing listens there
  proxy.route(feed_url, {200, feed("0.5.19", "https://example.invalid/pkg.run", signed_for(key, "0.5.19"))});
  env_set("http_proxy", proxy.base());
  auto r = check_for_update(*parse_semver("0.5.18"), {feed_url}, key.pubkey());
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->has_value());
  env_set("no_proxy", "127.0.0.1");
  r = check_for_update(*parse_semver("0.5.18"), {feed_url}, key.pubkey());
  EXPECT_FALSE(r);
  env_unset("http_proxy");
  env_unset("no_proxy");
  // The proxy saw one request, and its recorded path is the whole address, as proxied requests
  // carry.
  EXPECT_EQ(proxy.requested_paths(), std::vector<std::string>{feed_url});
}

// A release signed the way the README tells, with the minisign tool and the trusted comment
// given by -t, is offered and verified.
TEST(UpdateEngine, AcceptsAReleaseSignedWithTheMinisignTool) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  // Exit code 77 marks a missing minisign so the test can skip. -W makes a key without a password,
  // and the trusted comment is passed with -t.
  const auto made = test::run_command("command -v minisign >/dev/null 2>&1 || exit 77; cd '" + d +
                                      "' && minisign -G -W -p k.pub -s k.key </dev/null >/dev/null 2>&1 && "
                                      "printf 'installer' > pkg.run && minisign -S -s k.key -m pkg.run -t "
                                      "'version:0.5.19 platform:" + update_platform_key() +
                                      "' </dev/null >/dev/null 2>&1");
  ASSERT_TRUE(made);
  if (WIFEXITED(made->status) && WEXITSTATUS(made->status) == 77) GTEST_SKIP() << "minisign is not installed";
  ASSERT_EQ(made->status, 0);
  // The whole key file, as the README's base64 line gives it. Its length is not fixed: minisign
  // writes the key id in its comment line without leading zeros.
  const std::string pubkey = b64(test::read_file(dir.path() / "k.pub"));
  const std::string signature = test::read_file(dir.path() / "pkg.run.minisig");
  auto r = parse_update_feed(feed("0.5.19", "https://example.invalid/pkg.run", signature), *parse_semver("0.5.18"),
                             pubkey);
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(r->has_value());
  const std::string package = test::read_file(dir.path() / "pkg.run");
  EXPECT_TRUE(verify_package(**r, {package.begin(), package.end()}));
  // The same record must refuse different package bytes.
  EXPECT_FALSE(verify_package(**r, {'x'}));
}

// Installs `script` as a verified package, with the temporary folder inside `tmp`.
Result<void> install_script(const TestKey& key, const test::TempDir& tmp, const std::string& script,
                            std::chrono::milliseconds limit = kInstallerTimeLimit) {
  // TMPDIR is saved and put back, or removed if it was unset, whether or not the install worked.
  const auto before = env_get("TMPDIR");
  env_set("TMPDIR", tmp.path().string());
  const auto update = record_for(key, "https://example.invalid/dl/Corvane_Velmora-0.5.19.run", script);
  auto pkg = verify_package(update, {script.begin(), script.end()});
  // A failed verification is returned as the result and no installer is started.
  auto installed = pkg ? install_update(update, *pkg, limit) : Result<void>(std::move(pkg).error());
  if (before)
    env_set("TMPDIR", *before);
  else
    env_unset("TMPDIR");
  return installed;
}

// Used to check that an install left nothing behind in its temporary folder.
bool holds_nothing(const test::TempDir& dir) { return std::filesystem::is_empty(dir.path()); }

// The install waits for the installer: its exit decides the outcome, and the package and its
// folder are gone once it has ended.
TEST(UpdateEngine, InstallReportsHowTheInstallerEnded) {
  const TestKey key;
  test::TempDir dir;
  const auto marker = dir.path() / "installed";
  struct Case {
    std::string script;
    std::string expected;  // empty: success
  };
  // Covers a script that succeeds and writes the marker, a non-zero exit, death by signal 9, and
  // bytes that cannot be run. Each case must leave its folder empty and no installer running.
  const Case cases[] = {
      {"#!/bin/sh\necho done > '" + marker.string() + "'\n", ""},
      {"#!/bin/sh\nexit 3\n", "the installer exited with status 3"},
      {"#!/bin/sh\nkill -9 $$\n", "the installer was ended by signal 9"},
      {"not a program", "start installer "},
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    auto installed = install_script(key, tmp, c.script);
    if (c.expected.empty()) {
      EXPECT_TRUE(installed) << installed.error().full();
      EXPECT_EQ(test::read_file(marker), "done\n");
    } else {
      ASSERT_FALSE(installed) << c.script;
      EXPECT_TRUE(installed.error().full().starts_with(c.expected)) << installed.error().full();
    }
    EXPECT_TRUE(holds_nothing(tmp)) << c.script;
    EXPECT_FALSE(update_installer_running());
  }
}

// The embedded interpreter's start rewrites the process's environment for itself; the
// installer sees the environment the program started with.
TEST(UpdateEngine, TheInstallerGetsTheEnvironmentTheProgramStartedWith) {
  const TestKey key;
  test::TempDir dir;
  test::TempDir tmp;
  const auto seen = dir.path() / "env";
  const std::string before = env_get("PATH").value_or("");
  // Sets variables the embedded interpreter's start would set. None of them, nor the extra PATH
  // entry, may reach the installer.
  env_set("PYTHONHOME", "/embedded/home");
  env_set("PYTHONPATH", "/embedded/lib");
  env_set("PYTHONNOUSERSITE", "/embedded/1");  // a value the start cannot have had
  env_set("PATH", "/embedded/bin:" + before);
  const std::string script = "#!/bin/sh\nprintf '%s|%s|%s|%s' \"${PYTHONHOME-unset}\" \"${PYTHONPATH-unset}\" "
                             "\"${PYTHONNOUSERSITE-unset}\" \"$PATH\" > '" + seen.string() + "'\n";
  auto installed = install_script(key, tmp, script);
  env_unset("PYTHONHOME");
  env_unset("PYTHONPATH");
  env_unset("PYTHONNOUSERSITE");
  env_set("PATH", before);
  ASSERT_TRUE(installed) << installed.error().full();
  const std::string text = test::read_file(seen);
  EXPECT_EQ(text.find("/embedded/"), std::string::npos) << text;
}

// An installer that outlives the limit is reported, a second install is refused while it
// runs, and its folder goes once it has ended.
TEST(UpdateEngine, AnInstallerPastTheLimitIsReportedAndASecondOneRefused) {
  const TestKey key;
  test::TempDir dir;
  test::TempDir tmp;
  const auto gate = dir.path() / "gate";
  // Runs until the test creates the gate (for a minute at most, should the test fail first).
  const std::string waits = "#!/bin/sh\ni=0\nwhile [ ! -e '" + gate.string() +
                            "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n";
  // A zero limit returns at once with the timeout error while the installer keeps running.
  auto first = install_script(key, tmp, waits, std::chrono::milliseconds(0));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().full(), "the installer has not finished after 0 s");
  EXPECT_TRUE(update_installer_running());
  test::TempDir other;
  // A second install is refused while the first runs, and its folder stays empty.
  auto second = install_script(key, other, "#!/bin/sh\nexit 0\n");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().full(), kInstallerRunningText);
  EXPECT_TRUE(holds_nothing(other));
  EXPECT_FALSE(holds_nothing(tmp));  // the running installer keeps its package
  dir.write("gate", "");
  // Once the gate exists the installer ends; after waiting for it, its folder is empty and a new
  // install succeeds.
  wait_for_update_installer();
  EXPECT_TRUE(holds_nothing(tmp));
  EXPECT_TRUE(install_script(key, other, "#!/bin/sh\nexit 0\n"));
}

}  // namespace
}  // namespace corvane
