#include "about/update_engine.h"

#include <gtest/gtest.h>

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

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, AcceptsBothAlgorithmsAndRejectsTampering) {
  const TestKey key, other;
  const auto pub = parse_minisign_public_key(key.pubkey());
  ASSERT_TRUE(pub);
  const std::string message = "installer bytes";
  const std::string good = key.sign(message);
  EXPECT_TRUE(minisign_verify(*pub, good, bytes_of(message)));
  EXPECT_TRUE(minisign_verify(*pub, key.sign(message, "timestamp:1", "Ed"), bytes_of(message)));

  std::string tampered_comment = good;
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

std::string feed(const std::string& version, const std::string& url, const std::string& signature,
                 const std::string& extra = R"("notes":"  Faster.\n  ","pub_date":"2025-03-14T09:05:00Z",)") {
  return "{\"version\":\"" + version + "\"," + extra + "\"platforms\":{\"" + update_platform_key() +
         "\":{\"url\":\"" + url + "\",\"signature\":\"" + b64(signature) + "\"}}}";
}

TEST(UpdateFeed, ParseTable) {
  const TestKey key;
  const auto current = *parse_semver("0.5.18");
  const std::string url = "https://example.invalid/pkg.run";
  const auto sig = key.sign("x");
  struct Case {
    std::string json;
    bool ok;
    bool offered;
    const char* error;
  };
  const Case cases[] = {
      {feed("0.5.19", url, sig), true, true, ""},
      {feed("v0.5.19", url, sig), true, true, ""},
      {feed("0.5.19-beta.1", url, sig), true, true, ""},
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
    EXPECT_EQ(r->has_value(), c.offered) << c.json;
  }
  auto r = parse_update_feed(feed("0.5.19", url, sig), current, key.pubkey());
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->version_text, "0.5.19");
  EXPECT_EQ((*r)->signature, sig);
  EXPECT_EQ((*r)->notes, "  Faster.\n  ");
  ASSERT_TRUE((*r)->pub_date);
  EXPECT_EQ(format_release_date(*(*r)->pub_date), "2025-03-14 9:05:00.0 +00:00:00");
}

constexpr const char* kFeedPath = "/api/packages/public/generic/velmora/latest/update.json";

TEST(UpdateEngine, CheckAsksEachFeedInTurn) {
  const TestKey key;
  test::LoopbackServer server;
  const auto current = *parse_semver("0.5.18");
  server.route("/broken.json", {500, "oops"});
  server.route("/none.json", {204, ""});
  server.route("/bad.json", {200, "not json"});
  server.route(kFeedPath, {200, feed("0.5.19", server.url("/pkg.run"), key.sign("x"))});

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

  server.route("/huge.json", {200, std::string(2 << 20, ' ')});
  r = check_for_update(current, {server.url("/huge.json")}, key.pubkey());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("is larger than"), std::string::npos) << r.error().full();

  r = check_for_update(current, {server.url(kFeedPath)}, "bad key");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "invalid public key");

  r = check_for_update(current, {"http://example.invalid/feed.json"}, key.pubkey());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("only https is allowed"), std::string::npos);
  EXPECT_EQ(server.requested_paths().size(), 6u);
}

UpdateRecord record_for(const TestKey& key, const std::string& url, const std::string& signed_bytes) {
  UpdateRecord r;
  r.version_text = "0.5.19";
  r.url = url;
  r.signature = key.sign(signed_bytes);
  r.pubkey = key.pubkey();
  return r;
}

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
  auto missing = download_and_verify(record_for(key, server.url("/missing"), "x"), {}, [&] { finished = true; });
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().full().find("download failed"), std::string::npos);
  EXPECT_NE(missing.error().full().find("404"), std::string::npos);
  EXPECT_FALSE(finished);
  auto bad = download_and_verify(record_for(key, server.url("/pkg"), "original"), {}, [&] { finished = true; });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(bad.error().full().starts_with("signature verification failed"));
}

bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

TEST(UpdateEngine, InstallStartsTheVerifiedPackage) {
  const TestKey key;
  test::TempDir dir;
  const auto marker = dir.path() / "installed";
  const std::string script = "#!/bin/sh\necho done > \"$CORVANE_TEST_MARKER\"\n";
  env_set("CORVANE_TEST_MARKER", marker.string());
  const auto update = record_for(key, "https://example.invalid/dl/Corvane_Velmora-0.5.19.run", script);
  auto pkg = verify_package(update, {script.begin(), script.end()});
  ASSERT_TRUE(pkg) << pkg.error().full();
  auto installed = install_update(update, *pkg);
  ASSERT_TRUE(installed) << installed.error().full();
  EXPECT_TRUE(wait_for_file(marker));
  EXPECT_FALSE(verify_package(update, {'x'}));
}

}  // namespace
}  // namespace corvane
