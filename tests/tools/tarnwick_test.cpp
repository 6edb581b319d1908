/*
 * Tests the tarnwick runtime installer at two levels: its pure helpers (release JSON parsing,
 * runtime asset name matching and stems, completion marker text, request headers) and whole runs
 * of tarnwick_main against a loopback HTTP server. The TarnwickRun fixture points TMPDIR, the
 * destination folder and the release API URL into a per-test temp dir and the server through
 * environment variables, so each run is isolated. A run reads the release, picks matching assets
 * in order, downloads each, unpacks it into a folder named by its stem and writes a marker file.
 * Tests then check stdout lines, stderr, files on disk, leftover temp files and the requests the
 * server recorded.
 */
#include "tarnwick/tarnwick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/github.h"
#include "common/tool_support.h"
#include "support/test_support.h"
#include "tools/archive_builder.h"
#include "support/loopback_server.h"
#include "util/env.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveItem;
using test::LoopbackServer;
using test::Route;

// ---- the release record -----------------------------------------------------------------------

TEST(ParseGitHubRelease, ReadsTheTypedRecords) {
  // The unknown "extra" field and the null "label" are accepted. The second asset has no size and
  // null digest and updated_at, so its size reads as 0 and both optionals stay empty.
  auto r = parse_github_release(R"({"tag_name":"v1","extra":{"x":[1,2]},"assets":[
      {"name":"a.zip","browser_download_url":"http://h/a.zip","size":812,"digest":"sha256:ab",
       "updated_at":"2025-10-15T00:00:00Z","label":null},
      {"name":"b.zip","browser_download_url":"http://h/b.zip","digest":null,"updated_at":null}]})");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->tag_name, "v1");
  ASSERT_EQ(r->assets.size(), 2u);
  EXPECT_EQ(r->assets[0].name, "a.zip");
  EXPECT_EQ(r->assets[0].size, 812u);
  EXPECT_EQ(r->assets[0].digest, "sha256:ab");
  EXPECT_EQ(r->assets[0].updated_at, "2025-10-15T00:00:00Z");
  EXPECT_EQ(r->assets[1].size, 0u);
  EXPECT_FALSE(r->assets[1].digest);
  EXPECT_FALSE(r->assets[1].updated_at);

  // An empty object is a valid release with an empty tag and no assets, so both top-level fields
  // are optional.
  auto empty = parse_github_release("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tag_name, "");
  EXPECT_TRUE(empty->assets.empty());
  // This is the largest 64-bit unsigned value; it must be read back exactly, not rejected or
  // rounded.
  auto big = parse_github_release(R"({"assets":[{"name":"a","browser_download_url":"u","size":18446744073709551615}]})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->assets[0].size, 18446744073709551615u);
}

// Duplicates are refused even inside the untyped "other" object, so the check covers every nested
// object. A null tag_name fails here while a null digest passes in the test above. The last two
// inputs are JSON syntax errors, reported with nlohmann's parse_error text.
TEST(ParseGitHubRelease, RejectsDuplicatesAndWrongShapes) {
  const struct {
    const char* json;
    const char* error_start;
  } cases[] = {
      {R"({"tag_name":"a","tag_name":"b"})", "duplicate field `tag_name`"},
      {R"({"assets":[{"name":"a","name":"b","browser_download_url":"u"}]})", "duplicate field `name`"},
      {R"({"other":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"({"assets":[{"browser_download_url":"u"}]})", "missing field `name`"},
      {R"({"assets":[{"name":"a"}]})", "missing field `browser_download_url`"},
      {R"({"assets":[{"name":"a","browser_download_url":"u","size":-1}]})", "invalid type for `size`"},
      {R"({"assets":[{"name":"a","browser_download_url":"u","size":1.5}]})", "invalid type for `size`"},
      {R"({"assets":[{"name":"a","browser_download_url":"u","size":"12"}]})", "invalid type for `size`"},
      {R"({"assets":[{"name":7,"browser_download_url":"u"}]})", "invalid type for `name`"},
      {R"({"assets":[{"name":"a","browser_download_url":"u","digest":5}]})", "invalid type for `digest`"},
      {R"({"assets":{}})", "invalid type for `assets`"},
      {R"({"assets":["x"]})", "invalid type for an asset"},
      {R"({"tag_name":null})", "invalid type for `tag_name`"},
      {R"([1,2])", "invalid type for the release"},
      {R"({"tag_name":)", "[json.exception.parse_error"},
      {"", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = parse_github_release(c.json);
    ASSERT_FALSE(r);
    // Only the start of the message is compared, so text added after it may vary.
    EXPECT_TRUE(r.error().full().starts_with(c.error_start)) << r.error().full();
  }
}

// Matching is case sensitive on both the "python-full-" prefix and the ".zip" suffix, and an empty
// middle still matches. The stem of "python-full-x.zip.zip" is "python-full-x", so more than one
// trailing ".zip" is removed.
TEST(RuntimeAssets, MatchingAndStems) {
  const struct {
    const char* name;
    bool matching;
    const char* stem;
  } cases[] = {
      {"python-full-3.13.9-windows-x86_64.zip", true, "python-full-3.13.9-windows-x86_64"},
      {"python-full-x.zip.zip", true, "python-full-x"},
      {"python-full-.zip", true, "python-full-"},
      {"python-headless-3.13.9-windows-x86_64.zip", false, ""},
      {"python-full-3.13.9-linux-x86_64.tar.gz", false, ""},
      {"python-full-3.13.9.ZIP", false, ""},
      {"Python-full-3.13.9.zip", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_runtime_asset(c.name), c.matching);
    // The empty stems in non-matching cases are never compared.
    if (c.matching) {
      EXPECT_EQ(runtime_stem(c.name), c.stem);
    }
  }
}

TEST(CompletionMarker, LinesInOrderWithOptionalOnesLeftOut) {
  // The fields are name, url, size, digest and updated_at; the second argument to
  // completion_marker_text becomes installed_at_unix.
  ReleaseAsset asset{"python-full-1.zip", "https://h/p.zip", 812, "sha256:ab", "2025-10-15T00:00:00Z"};
  // Lines come in a fixed order, each ending in a newline, and size carries a " bytes" suffix.
  EXPECT_EQ(completion_marker_text(asset, 1700000000),
            "name=python-full-1.zip\nurl=https://h/p.zip\nsize=812 bytes\ndigest=sha256:ab\n"
            "updated_at=2025-10-15T00:00:00Z\ninstalled_at_unix=1700000000\n");
  ReleaseAsset bare{"python-full-1.zip", "u", 0, std::nullopt, std::nullopt};
  // Absent digest and updated_at drop their lines entirely, while a zero size is still written.
  EXPECT_EQ(completion_marker_text(bare, 0), "name=python-full-1.zip\nurl=u\nsize=0 bytes\ninstalled_at_unix=0\n");
}

// ---- request headers --------------------------------------------------------------------------

TEST(GitHubRequests, HeadersInOrderAndTheTokenOnlyOverHttps) {
  std::ostringstream warn;
  // Unset first so the first request is built with no Authorization header.
  env_unset("GITHUB_TOKEN");
  // Flattening each header to "name: value" compares order and values in one assertion.
  auto names = [](const HttpGet& g) {
    std::vector<std::string> out;
    for (const auto& h : g.headers) out.push_back(h.name + ": " + h.value);
    return out;
  };
  const std::vector<std::string> base = {"User-Agent: Corvane-Velmora", "Accept: application/vnd.github+json",
                                         "X-GitHub-Api-Version: 2022-11-28"};
  EXPECT_EQ(names(github_api_request("https://api.example/r", warn, "tarnwick")), base);
  env_set("GITHUB_TOKEN", "s3cret");
  auto with = base;
  with.push_back("Authorization: Bearer s3cret");
  const HttpGet secure = github_api_request("HTTPS://api.example/r", warn, "tarnwick");
  EXPECT_EQ(names(secure), with);
  EXPECT_TRUE(secure.https_only_redirects);
  // No warning is written for an HTTPS URL.
  EXPECT_TRUE(warn.str().empty());
  // Over plain http the token is left out and one warning naming the URL goes to the warn stream.
  EXPECT_EQ(names(github_api_request("http://api.example/r", warn, "tarnwick")), base);
  EXPECT_EQ(warn.str(), "[tarnwick] WARN: GITHUB_TOKEN is sent only over HTTPS, not to http://api.example/r\n");
  // A token holding CR LF would start a new header line, so it is dropped and only the base
  // headers remain.
  env_set("GITHUB_TOKEN", "a\r\nX-Injected: 1");
  EXPECT_EQ(names(github_api_request("https://api.example/r", warn, "tarnwick")), base);
  // Asset downloads carry only User-Agent, even while GITHUB_TOKEN is set.
  EXPECT_EQ(names(asset_download_request("https://h/a.zip")), std::vector<std::string>{"User-Agent: Corvane-Velmora"});
}

// ---- whole runs against the loopback server ------------------------------------------------

std::string runtime_zip(const std::string& marker_text = "os") {
  // Every entry sits under one top folder "python". The run tests expect that folder's contents to
  // become the runtime folder, with Lib/test dropped and site-packages kept. marker_text sets the
  // content of os.py.
  return test::make_zip({{"python/python.exe", "MZ"},
                         {"python/Lib/os.py", marker_text},
                         {"python/Lib/test/t.py", "test"},
                         {"python/Lib/site-packages/keep.py", "keep"}});
}

class TarnwickRun : public ::testing::Test {
 protected:
  // Only TMPDIR is restored in TearDown; the other variables are set again by each SetUp. dest is
  // not created here, because the tool creates it.
  void SetUp() override {
    saved_tmpdir = env_get("TMPDIR");
    dest = work.path() / "dest";
    fs::create_directories(work.path() / "tmp");
    // Pointing TMPDIR at work/tmp lets temp_is_empty check that the tool removed its temp files.
    env_set("TMPDIR", (work.path() / "tmp").string());
    env_set("CORVANE_PY_DEST", dest.string());
    env_set("CORVANE_PY_RELEASE_API", server.base() + "/release");
    env_unset("GITHUB_TOKEN");
  }

  void TearDown() override {
    if (saved_tmpdir) {
      env_set("TMPDIR", *saved_tmpdir);
    } else {
      env_unset("TMPDIR");
    }
  }

  // Replaces the /release route with this JSON, so a later call overrides an earlier one.
  void serve_release(const json& release) { server.route("/release", Route{200, release.dump()}); }

  // Serves bytes at path and returns an asset record whose size is the byte count; it has no
  // digest, so no digest check runs.
  json asset(const std::string& name, const std::string& path, const std::string& bytes) {
    server.route(path, Route{200, bytes});
    return json{{"name", name}, {"browser_download_url", server.base() + path}, {"size", bytes.size()}};
  }

  // Both streams are cleared so each run's output is checked on its own. The exit code is 0 on
  // success and 1 on failure in these tests.
  int run() {
    out.str("");
    err.str("");
    return tarnwick_main(out, err);
  }

  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    // getline drops each newline, and a final newline adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool temp_is_empty() const { return fs::is_empty(work.path() / "tmp"); }

  std::optional<std::string> saved_tmpdir;
  test::TempDir work;
  fs::path dest;
  LoopbackServer server;
  std::ostringstream out, err;
};

// Only the windows zip matches. The headless and tar.gz assets are neither counted in "Checked 1
// runtimes" nor downloaded.
TEST_F(TarnwickRun, InstallsMatchingAssetsWithMarkersAndSkipsThemNextTime) {
  const std::string zip = runtime_zip();
  json full = asset("python-full-3.13.9-windows-x86_64.zip", "/dl/full.zip", zip);
  // The digest is hashed from an identical copy of the bytes, so verification passes.
  full["digest"] = "sha256:" + *sha256_file_hex(work.write("copy.zip", zip));
  full["updated_at"] = "2025-10-15T00:00:00Z";
  serve_release({{"tag_name", "cpython-v3.13.9-build.0"},
                 {"assets",
                  {full, asset("python-headless-3.13.9-windows-x86_64.zip", "/dl/headless.zip", "x"),
                   asset("python-full-3.13.9-linux-x86_64.tar.gz", "/dl/x.tar.gz", "y")}}});

  // The marker's install stamp must fall between this moment and the time just after the run.
  const auto before = std::chrono::system_clock::now();
  ASSERT_EQ(run(), 0) << err.str();
  const fs::path folder = dest / "python-full-3.13.9-windows-x86_64";
  EXPECT_EQ(out_lines(), (std::vector<std::string>{
                             "[tarnwick] Inspecting release: " + server.base() + "/release",
                             "[tarnwick] Installing python-full-3.13.9-windows-x86_64 from " + server.base() +
                                 "/dl/full.zip",
                             "[tarnwick] Installed python-full-3.13.9-windows-x86_64",
                             "[tarnwick] Checked 1 runtimes (installed 1, skipped 0)",
                         }));
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(test::read_file(folder / "Lib/os.py"), "os");
  EXPECT_TRUE(fs::exists(folder / "Lib/site-packages/keep.py"));
  EXPECT_FALSE(fs::exists(folder / "Lib/test"));
  // The top "python" folder is flattened away, so its contents sit directly in the stem folder.
  EXPECT_FALSE(fs::exists(folder / "python"));

  const std::string marker = test::read_file(folder / ".corvane_complete");
  const std::string head = "name=python-full-3.13.9-windows-x86_64.zip\nurl=" + server.base() +
                           "/dl/full.zip\nsize=" + std::to_string(zip.size()) + " bytes\ndigest=" +
                           full["digest"].get<std::string>() + "\nupdated_at=2025-10-15T00:00:00Z\ninstalled_at_unix=";
  ASSERT_TRUE(marker.starts_with(head)) << marker;
  // stoull reads the digits and stops at the trailing newline.
  const auto stamp = std::stoull(marker.substr(head.size()));
  const auto secs = [](auto t) {
    return static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  };
  EXPECT_GE(stamp, secs(before));
  EXPECT_LE(stamp, secs(std::chrono::system_clock::now()));
  EXPECT_TRUE(marker.ends_with("\n"));

  // Release request: the three headers in order; download: User-Agent alone; others never asked.
  const auto release_requests = server.requests_for("/release");
  ASSERT_EQ(release_requests.size(), 1u);
  EXPECT_EQ(LoopbackServer::header_names(release_requests[0]),
            (std::vector<std::string>{"User-Agent", "Accept", "X-GitHub-Api-Version"}));
  // Values are read at indexes 1 to 3, while the names above start with User-Agent, so the
  // recorded list holds one entry ahead of those three.
  EXPECT_EQ(release_requests[0].headers[1].second, "Corvane-Velmora");
  EXPECT_EQ(release_requests[0].headers[2].second, "application/vnd.github+json");
  EXPECT_EQ(release_requests[0].headers[3].second, "2022-11-28");
  const auto downloads = server.requests_for("/dl/full.zip");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(LoopbackServer::header_names(downloads[0]), std::vector<std::string>{"User-Agent"});
  EXPECT_TRUE(server.requests_for("/dl/headless.zip").empty());
  EXPECT_TRUE(server.requests_for("/dl/x.tar.gz").empty());
  EXPECT_TRUE(temp_is_empty());

  // A second run installs nothing and downloads nothing.
  ASSERT_EQ(run(), 0) << err.str();
  EXPECT_EQ(out_lines(), (std::vector<std::string>{
                             "[tarnwick] Inspecting release: " + server.base() + "/release",
                             "[tarnwick] python-full-3.13.9-windows-x86_64 already installed, skipping",
                             "[tarnwick] Checked 1 runtimes (installed 0, skipped 1)",
                         }));
  // The download count stays at 1 because the marker makes the second run skip without fetching.
  EXPECT_EQ(server.requests_for("/dl/full.zip").size(), 1u);

  // Without its marker the folder is left alone with a hint; once deleted it is fetched again.
  fs::remove(folder / ".corvane_complete");
  ASSERT_EQ(run(), 0) << err.str();
  // A folder without a marker is neither replaced nor counted as installed, and the message names
  // the path to delete.
  EXPECT_EQ(out_lines()[1], "[tarnwick] python-full-3.13.9-windows-x86_64 exists without marker, skipping (delete " +
                                folder.string() + " to re-fetch)");
  EXPECT_EQ(out_lines()[2], "[tarnwick] Checked 1 runtimes (installed 0, skipped 1)");
  fs::remove_all(folder);
  ASSERT_EQ(run(), 0) << err.str();
  EXPECT_TRUE(fs::exists(folder / ".corvane_complete"));
  // Once the folder is gone, the asset is downloaded a second time and a new marker is written.
  EXPECT_EQ(server.requests_for("/dl/full.zip").size(), 2u);
}

TEST_F(TarnwickRun, AFailureStopsTheRunAndLeavesEarlierRuntimesInstalled) {
  // This URL has no route, so the server answers 404. Assets are processed in order, so a is
  // installed, b fails, and the run stops before c is requested.
  json second = {{"name", "python-full-b.zip"}, {"browser_download_url", server.base() + "/dl/missing.zip"}};
  serve_release({{"tag_name", "t"},
                 {"assets", {asset("python-full-a.zip", "/dl/a.zip", runtime_zip()), second,
                             asset("python-full-c.zip", "/dl/c.zip", runtime_zip())}}});
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(fs::exists(dest / "python-full-a/.corvane_complete"));
  EXPECT_FALSE(fs::exists(dest / "python-full-b"));
  EXPECT_FALSE(fs::exists(dest / "python-full-c"));
  EXPECT_TRUE(server.requests_for("/dl/c.zip").empty());
  EXPECT_EQ(err.str(), "[tarnwick] ERROR: download failed: The requested URL returned error: 404\n");
  EXPECT_TRUE(temp_is_empty());
}

// Each case replaces /release. Every failure exits 1 with only the "Inspecting release" line on
// stdout. A missing tag prints nothing after "release ". The 302 to itself loops until the limit
// of 10 redirects. The leading bytes \xff\xfe fail the UTF-8 check.
TEST_F(TarnwickRun, ReleaseFailuresEndWithTheirMessages) {
  const struct {
    Route route;
    const char* error;
  } cases[] = {
      {Route{200, R"({"tag_name":"t","assets":[]})"}, "[tarnwick] ERROR: no python-full assets found in release t\n"},
      {Route{200, "{}"}, "[tarnwick] ERROR: no python-full assets found in release \n"},
      {Route{500, "boom"}, "[tarnwick] ERROR: GitHub API call failed: The requested URL returned error: 500\n"},
      {Route{404, "gone"}, "[tarnwick] ERROR: GitHub API call failed: The requested URL returned error: 404\n"},
      {Route{200, R"({"assets":[{"name":"python-full-a.zip"}]})"},
       "[tarnwick] ERROR: missing field `browser_download_url` in asset\n"},
      {Route{200, R"({"tag_name":"a","tag_name":"b"})"}, "[tarnwick] ERROR: duplicate field `tag_name` in a JSON object\n"},
      {Route{200, "\xff\xfe{}"}, "[tarnwick] ERROR: failed to read GitHub response: stream did not contain valid UTF-8\n"},
      {Route{200, R"({"assets":[)", "", 10}, "[tarnwick] ERROR: failed to read GitHub response: "},
      {Route{302, "", "/release"}, "[tarnwick] ERROR: GitHub API call failed: Maximum (10) redirects followed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    server.route("/release", c.route);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(err.str().starts_with(c.error)) << err.str();
    EXPECT_EQ(out_lines().size(), 1u);
  }
  // Nothing but the release was ever asked for.
  for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/release");
  // fs::is_empty throws on a missing path, so dest exists here: the destination is created before
  // the release step fails.
  EXPECT_TRUE(fs::is_empty(dest));
}

// Each case serves one asset at /dl/it.zip, and each must fail without a folder, a marker, a file
// outside dest or a leftover temp file. The 64-zero digest cannot match, "md5:" is not a supported
// algorithm, and the "no folders" entry sits at the archive root with no top folder. The "bomb"
// case must be refused by the unpacked-size limit.
TEST_F(TarnwickRun, BadArchivesAndDownloadsLeaveNoMarkerAndNothingOutside) {
  const std::string zip = runtime_zip();
  const struct {
    const char* label;
    Route route;
    std::optional<std::string> digest;
    const char* error_start;
  } cases[] = {
      {"zip slip", Route{200, test::make_zip({{"python/Lib/os.py", "os"}, {"../../evil.txt", "evil"}})}, std::nullopt,
       "[tarnwick] ERROR: zip path traversal detected: ../../evil.txt"},
      {"cut download", Route{200, zip.substr(0, 100), "", 5000}, std::nullopt, "[tarnwick] ERROR: download failed: "},
      {"server error", Route{500, "x"}, std::nullopt,
       "[tarnwick] ERROR: download failed: The requested URL returned error: 500"},
      {"redirect loop", Route{302, "", "/dl/it.zip"}, std::nullopt,
       "[tarnwick] ERROR: download failed: Maximum (10) redirects followed"},
      {"wrong digest", Route{200, zip}, "sha256:" + std::string(64, '0'),
       "[tarnwick] ERROR: digest mismatch for python-full-x.zip: expected sha256:000"},
      {"unknown digest", Route{200, zip}, "md5:abc", "[tarnwick] ERROR: unsupported digest for python-full-x.zip: md5:abc"},
      {"not a zip", Route{200, "plain text"}, std::nullopt, "[tarnwick] ERROR: "},
      {"no folders", Route{200, test::make_zip({{"os.py", "os"}})}, std::nullopt,
       "[tarnwick] ERROR: failed to find install root for python-full-x.zip"},
      {"bomb", Route{200, test::make_raw_zip({{"python/Lib/big.bin", 0, "tiny", 0, 0xFFFFFFF0u}})}, std::nullopt,
       "[tarnwick] ERROR: archive unpacks to more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.route("/dl/it.zip", c.route);
    json a = {{"name", "python-full-x.zip"}, {"browser_download_url", server.base() + "/dl/it.zip"}};
    if (c.digest) a["digest"] = *c.digest;
    serve_release({{"tag_name", "t"}, {"assets", {a}}});
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(err.str().starts_with(c.error_start)) << err.str();
    EXPECT_FALSE(fs::exists(dest / "python-full-x/.corvane_complete"));
    EXPECT_FALSE(fs::exists(dest / "python-full-x"));
    // Checks that the "../../evil.txt" entry was not written outside the destination.
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
    EXPECT_TRUE(temp_is_empty());
  }
}

// The 302 from moved.zip is followed to real.zip, and the redirected request still carries only
// User-Agent.
TEST_F(TarnwickRun, RedirectsAreFollowedForDownloads) {
  server.route("/dl/moved.zip", Route{302, "", "/dl/real.zip"});
  server.route("/dl/real.zip", Route{200, runtime_zip()});
  json moved = {{"name", "python-full-r.zip"}, {"browser_download_url", server.base() + "/dl/moved.zip"}};
  // The release has no tag_name, which parsing allows.
  serve_release({{"assets", json::array({moved})}});
  ASSERT_EQ(run(), 0) << err.str();
  EXPECT_TRUE(fs::exists(dest / "python-full-r/Lib/os.py"));
  ASSERT_EQ(server.requests_for("/dl/real.zip").size(), 1u);
  EXPECT_EQ(LoopbackServer::header_names(server.requests_for("/dl/real.zip")[0]),
            std::vector<std::string>{"User-Agent"});
}

// Names containing "../" or a backslash are skipped without any download. They still count in
// "Checked 3", and the run exits 0 because only the plain name is installed.
TEST_F(TarnwickRun, NamesThatAreNotPlainAreNeverUsedAsPaths) {
  serve_release({{"assets",
                  {asset("python-full-../../escape.zip", "/dl/e.zip", runtime_zip()),
                   asset("python-full-a\\b.zip", "/dl/b.zip", runtime_zip()),
                   asset("python-full-ok.zip", "/dl/ok.zip", runtime_zip())}}});
  ASSERT_EQ(run(), 0) << err.str();
  EXPECT_EQ(out_lines()[1], "[tarnwick] python-full-../../escape.zip is not a plain file name, skipping");
  EXPECT_EQ(out_lines()[2], "[tarnwick] python-full-a\\b.zip is not a plain file name, skipping");
  EXPECT_EQ(out_lines().back(), "[tarnwick] Checked 3 runtimes (installed 1, skipped 2)");
  EXPECT_TRUE(server.requests_for("/dl/e.zip").empty());
  EXPECT_FALSE(fs::exists(work.path() / "escape"));
}

// The loopback server uses plain http, so no request carries Authorization. One warning names the
// release URL.
TEST_F(TarnwickRun, TheTokenIsNotSentOverPlainHttp) {
  env_set("GITHUB_TOKEN", "s3cret");
  serve_release({{"assets", {asset("python-full-a.zip", "/dl/a.zip", runtime_zip())}}});
  ASSERT_EQ(run(), 0) << err.str();
  for (const auto& r : server.requests()) {
    for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Authorization");
  }
  EXPECT_EQ(err.str(), "[tarnwick] WARN: GITHUB_TOKEN is sent only over HTTPS, not to " + server.base() + "/release\n");
}

TEST_F(TarnwickRun, DestinationThatCannotBeCreated) {
  // A regular file at "blocker" makes "blocker/dest" impossible to create.
  work.write("blocker", "a file");
  env_set("CORVANE_PY_DEST", (work.path() / "blocker/dest").string());
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(err.str().starts_with("[tarnwick] ERROR: create " + (work.path() / "blocker/dest").string() + ": "))
      << err.str();
  // No request is made, so the destination is created before the release is fetched.
  EXPECT_TRUE(server.requests().empty());
}

// A runtime folder that cannot be looked at stops the run with the system's text.
TEST_F(TarnwickRun, FoldersThatCannotBeLookedAtEndWithTheErrorLine) {
  // The symlink points at its own name, so looking inside it fails with the system's
  // too-many-links error.
  fs::create_directories(dest);
  fs::create_symlink("python-full-loop", dest / "python-full-loop");
  // A 300-character stem exceeds the usual file name length limit, so checking its marker path
  // fails.
  const std::string long_stem = "python-full-" + std::string(300, 'n');
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"python-full-loop.zip", "[tarnwick] ERROR: check \"" + (dest / "python-full-loop/.corvane_complete").string() +
                                   "\": Too many levels of symbolic links\n"},
      {long_stem + ".zip", "[tarnwick] ERROR: check \"" + (dest / long_stem / ".corvane_complete").string() +
                               "\": File name too long\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    serve_release({{"tag_name", "t"}, {"assets", {asset(c.name, "/dl/a.zip", runtime_zip())}}});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err.str(), c.error);
    // The failure comes while checking the marker, so the asset is never downloaded.
    EXPECT_TRUE(server.requests_for("/dl/a.zip").empty());
  }
}

TEST_F(TarnwickRun, TheProgramEndsWithItsExitCode) {
  server.route("/release", Route{500, "x"});
  // The real binary inherits the environment set in SetUp, and 2>&1 merges stderr into stdout in
  // write order. TARNWICK_BINARY names the built program.
  const std::string command = std::string(TARNWICK_BINARY) + " 2>&1";
  const auto run = test::run_command(command);
  ASSERT_TRUE(run);
  const int status = run->status;
  const std::string& text = run->output;
  // WIFEXITED confirms a normal exit rather than death by signal before the exit code is read.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "[tarnwick] Inspecting release: " + server.base() +
                      "/release\n[tarnwick] ERROR: GitHub API call failed: The requested URL returned error: 500\n");
}

}  // namespace
}  // namespace corvane
