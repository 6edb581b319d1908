/*
 * Tests the brennow tool, from its small helpers up to whole runs of brennow_main. The helpers
 * covered are flag parsing, choosing a release asset, naming an archive from its URL, the
 * interpreter shims, the libpython aliases and finding the build inputs. The BrennowRun fixture
 * moves into a temporary working folder and clears every variable that could choose a source. It
 * points the config at a LoopbackServer that serves tar and zip archives built in memory. Each run
 * stages into resources/python, with build/python_cache as the per-target cache, and every failure
 * must leave the runtime folder present but empty.
 */
#include "brennow/brennow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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
using test::EntryKind;
using test::LoopbackServer;
using test::Route;
using test::TempDir;

// Only the exact string "--build" counts, at any position including args[0], as the last two cases
// show. A value suffix, another case, a single dash or a leading space each disqualify it.
TEST(BrennowArguments, OnlyAnExactBuildFlagCounts) {
  const struct {
    std::vector<std::string> args;
    bool build;
  } cases[] = {
      {{"brennow"}, false},
      {{"brennow", "--build=1"}, false},
      {{"brennow", "--BUILD"}, false},
      {{"brennow", "-build"}, false},
      {{"brennow", " --build"}, false},
      {{"brennow", "x", "--build"}, true},
      {{"--build"}, true},
  };
  // Streaming the last argument names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(has_build_flag(c.args), c.build) << c.args.back();
}

// Candidates must match the triple, tag and version and be install_only builds. Among them the
// first .tar.zst wins, so zst1 beats zst2; with no zst at all the last match wins, so gz2 beats
// gz.
TEST(BrennowReleaseAsset, PicksTheFirstZstdCandidateElseTheLast) {
  const std::string base = "https://h/20251217/cpython-3.12.12%2B20251217-x86_64-apple-darwin-install_only";
  const std::string gz = base + ".tar.gz";
  const std::string zst1 = base + "_stripped.tar.zst";
  const std::string zst2 = base + ".tar.zst";
  const std::string gz2 = base + "_stripped.tar.gz";
  const std::string t = "x86_64-apple-darwin";
  EXPECT_EQ(*choose_release_asset({gz, zst1, zst2}, t, "20251217", "3.12"), zst1);
  EXPECT_EQ(*choose_release_asset({gz, gz2}, t, "20251217", "3.12"), gz2);
  // Each of these differs from a match in one or more ways: the version, the architecture, or the
  // full rather than install_only build.
  const std::vector<std::string> never = {
      "https://h/cpython-3.13.1-x86_64-apple-darwin-install_only.tar.zst",
      "https://h/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.zst",
      "https://h/cpython-3.12.12-x86_64-apple-darwin-full.tar.zst",
  };
  auto none = choose_release_asset(never, t, "20251217", "3.12");
  ASSERT_FALSE(none);
  // With no match, the error names all three inputs the search used.
  EXPECT_EQ(none.error().full(), "no asset found for triple=x86_64-apple-darwin tag=20251217 version=3.12");
  // A non-matching entry before the only match is skipped, so the lone .tar.gz is returned.
  EXPECT_EQ(*choose_release_asset({never[0], gz}, t, "20251217", "3.12"), gz);
}

TEST(BrennowReleaseAsset, ArchiveNamesComeFromTheLastUrlSegment) {
  // The name is the last segment after the final slash, kept percent-encoded: %2B stays as it is.
  EXPECT_EQ(*archive_name_from_url("https://h/a/cpython-3.12.12%2B20251217-x86_64-install_only.tar.gz"),
            "cpython-3.12.12%2B20251217-x86_64-install_only.tar.gz");
  // A string with no slash is its own name.
  EXPECT_EQ(*archive_name_from_url("runtime.zip"), "runtime.zip");
  // Refused: an empty last segment, "..", ".", a backslash, and a drive-like colon.
  for (const char* bad : {"https://h/dir/", "https://h/..", "https://h/a\\b.zip", "https://h/C:x.zip", "https://h/."}) {
    EXPECT_FALSE(archive_name_from_url(bad)) << bad;
  }
}

TEST(BrennowPostSteps, InterpreterShims) {
  {
    // A root interpreter: bin/python3 is rewritten every time, an existing bin/python stays.
    TempDir t;
    t.write("python", "root");
    t.write("bin/python", "kept");
    t.write("bin/python3", "stale");
    ASSERT_TRUE(ensure_python_shims(t.path()));
    EXPECT_EQ(test::read_file(t.path() / "bin/python"), "kept");
    EXPECT_EQ(test::read_file(t.path() / "bin/python3"), "root");
  }
  {
    // With no root interpreter, the versioned bin/python3.12 supplies both shims. The -config
    // script beside it is never taken as the interpreter.
    TempDir t;
    t.write("bin/python3.12-config", "#!/bin/sh");
    t.write("bin/python3.12", "versioned");
    ASSERT_TRUE(ensure_python_shims(t.path()));
    EXPECT_EQ(test::read_file(t.path() / "bin/python3"), "versioned");
    EXPECT_EQ(test::read_file(t.path() / "bin/python"), "versioned");
  }
  {
    // Only a -config script: the call still succeeds, but no shim is made because no interpreter
    // exists.
    TempDir t;
    t.write("bin/python3.12-config", "#!/bin/sh");
    ASSERT_TRUE(ensure_python_shims(t.path()));
    EXPECT_FALSE(fs::exists(t.path() / "bin/python3"));
    EXPECT_FALSE(fs::exists(t.path() / "bin/python"));
  }
  {
    // A root python3 serves when there is no root python, and it fills both shims.
    TempDir t;
    t.write("python3", "root3");
    ASSERT_TRUE(ensure_python_shims(t.path()));
    EXPECT_EQ(test::read_file(t.path() / "bin/python3"), "root3");
    EXPECT_EQ(test::read_file(t.path() / "bin/python"), "root3");
  }
  {
    // A folder occupying bin/python3 makes the shim write fail. The error keeps its prefix and
    // appends the underlying cause.
    TempDir t;
    t.write("python", "root");
    fs::create_directories(t.path() / "bin/python3/blocked");
    auto r = ensure_python_shims(t.path());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("failed to create python3 shim: ")) << r.error().full();
  }
}

// The alias checked is lib/<first file>.1.0. An existing libpython3.12.so.1.0 is left as it is. A
// bare .so, alone or beside a .so.1, gets a copy of its bytes as the alias. A name that does not
// start with libpython gets none.
TEST(BrennowPostSteps, LibraryAliases) {
  const struct {
    std::vector<std::string> files;
    bool alias_made;
  } cases[] = {
      {{"libpython3.12.so", "libpython3.12.so.1.0"}, false},
      {{"libpython3.12.so"}, true},
      {{"libpython3.12.so", "libpython3.12.so.1"}, true},
      {{"python3.12.so"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.size());
    TempDir t;
    for (const auto& f : c.files) t.write("lib/" + f, "lib " + f);
    ASSERT_TRUE(ensure_libpython_aliases(t.path()));
    const fs::path alias = t.path() / "lib" / (c.files[0] + ".1.0");
    if (c.alias_made) {
      EXPECT_EQ(test::read_file(alias), "lib " + c.files[0]);
    } else if (c.files.size() == 2) {
      EXPECT_EQ(test::read_file(alias), "lib libpython3.12.so.1.0");
    } else {
      EXPECT_FALSE(fs::exists(alias));
    }
  }
  // A runtime with no lib folder at all is a success with nothing to do.
  TempDir none;
  EXPECT_TRUE(ensure_libpython_aliases(none.path()));
}

TEST(BrennowPostSteps, BuildInputsAreFoundInTheirOrder) {
  {
    // lib holding libpython wins over a libs folder with other files; bin/python3 wins over a root
    // python.
    TempDir t;
    t.write("libs/x.txt", "");
    t.write("lib/libpython3.12.so", "");
    t.write("bin/python3", "");
    t.write("python", "");
    EXPECT_EQ(find_import_library_folder(t.path()), t.path() / "lib");
    EXPECT_EQ(find_build_interpreter(t.path()), t.path() / "bin/python3");
  }
  {
    // Without a lib folder, a Lib folder is chosen, and a root python3 is the interpreter.
    TempDir t;
    t.write("Lib/os.py", "");
    t.write("python3", "");
    EXPECT_EQ(find_import_library_folder(t.path()), t.path() / "Lib");
    EXPECT_EQ(find_build_interpreter(t.path()), t.path() / "python3");
  }
  {
    // An empty runtime still yields the libs path as the library folder, although it does not
    // exist, while the interpreter search yields nothing.
    TempDir t;
    EXPECT_EQ(find_import_library_folder(t.path()), t.path() / "libs");
    EXPECT_EQ(find_build_interpreter(t.path()), std::nullopt);
  }
}

// ---- whole runs -------------------------------------------------------------------------------

std::string linux_runtime_tgz() {
  // The runtime has one real interpreter and a relative bin/python3 link to it. Its test and
  // tkinter folders must be stripped and site-packages kept, and a bare libpython .so must receive
  // its .1.0 alias.
  return test::make_tar({{"python/bin/python3.12", "ELF interpreter"},
                         {"python/bin/python3", "", EntryKind::Symlink, "python3.12"},
                         {"python/lib/python3.12/os.py", "os"},
                         {"python/lib/python3.12/test/t.py", "t"},
                         {"python/lib/python3.12/tkinter/__init__.py", "tk"},
                         {"python/lib/python3.12/site-packages/README.txt", "keep"},
                         {"python/lib/libpython3.12.so", "ELF library"}},
                        test::TarFilter::Gzip);
}

// A link inside the tree whose target is missing: the copy stops at it.
std::string dangling_link_runtime() {
  return test::make_tar({{"python/lib/python3.12/os.py", "os"},
                         {"python/lib/python3.12/zz-dangling", "", EntryKind::Symlink, "missing.py"}},
                        test::TarFilter::Gzip);
}

class BrennowRun : public ::testing::Test {
 protected:
  // Changing into the temporary folder makes the relative resources/ and build/ paths land inside
  // it. Unsetting the variables keeps the host environment from choosing the source.
  void SetUp() override {
    saved_cwd = fs::current_path();
    fs::current_path(work.path());
    for (const char* name : {"CORVANE_PYTHON_DIR", "CORVANE_PYTHON_DOWNLOAD_ALL", "CORVANE_PY_WINDOWS_URL",
                             "CORVANE_PY_LINUX_URL", "CORVANE_PY_BUILD_TAG", "CORVANE_PY_VERSION", "GITHUB_TOKEN"}) {
      env_unset(name);
    }
    // The API base and both download URLs point at the loopback server. Only the Linux download is
    // routed by default, so any other request fails unless a test adds a route.
    config.api_base = server.base() + "/api";
    config.windows_url = server.base() + "/dl/python-full-3.12.12-windows-x86_64.zip";
    config.linux_url = server.base() + "/dl/" + linux_name;
    config.host_triple = "x86_64-unknown-linux-gnu";
    // The command false exits with a non-zero status, so a build that a test starts without
    // choosing its own command ends in a failure.
    config.build_command = {"false"};
    server.route("/dl/" + linux_name, Route{200, linux_runtime_tgz()});
  }
  // Restoring the directory before the TempDir members are destroyed keeps later tests from
  // running inside a deleted folder.
  void TearDown() override { fs::current_path(saved_cwd); }

  // Both streams are cleared first, so out_lines() and err hold only this run's output.
  int run(std::vector<std::string> args = {"brennow"}) {
    out.str("");
    err.str("");
    return brennow_main(config, args, out, err);
  }
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path runtime() const { return work.path() / "resources/python"; }

  // The name keeps %2B percent-encoded because the expected output and the requests use it
  // verbatim.
  const std::string linux_name = "cpython-3.12.12%2B20251217-x86_64-unknown-linux-gnu-install_only.tar.gz";
  fs::path saved_cwd;
  TempDir work;
  LoopbackServer server;
  BrennowConfig config;
  std::ostringstream out, err;
};

TEST_F(BrennowRun, StagesTheHostRuntimeFromTheDownload) {
  test::TempDir stale;
  // The stale file proves the runtime folder is emptied before staging.
  work.write("resources/python/old.txt", "from an earlier run");
  ASSERT_EQ(run(), 0) << err.str();
  const fs::path r = runtime();
  // Single-target mode prints exactly these four lines, in this order.
  EXPECT_EQ(out_lines(), (std::vector<std::string>{
                             "[brennow] Preparing minimal Python runtime (C++)",
                             "[brennow] Downloading x86_64-unknown-linux-gnu from: " + config.linux_url,
                             "[brennow] Staged Python for x86_64-unknown-linux-gnu into: " + r.string(),
                             "[brennow] Done.",
                         }));
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(fs::exists(r / "old.txt"));
  EXPECT_EQ(test::read_file(r / "lib/python3.12/os.py"), "os");
  EXPECT_TRUE(fs::exists(r / "lib/python3.12/site-packages/README.txt"));
  EXPECT_FALSE(fs::exists(r / "lib/python3.12/test"));
  EXPECT_FALSE(fs::exists(r / "lib/python3.12/tkinter"));
  // The archive's relative link becomes a regular file holding the interpreter's bytes, and
  // bin/python is added with the same bytes.
  EXPECT_FALSE(fs::is_symlink(r / "bin/python3"));
  EXPECT_EQ(test::read_file(r / "bin/python3"), "ELF interpreter");
  EXPECT_EQ(test::read_file(r / "bin/python"), "ELF interpreter");
  EXPECT_EQ(test::read_file(r / "lib/libpython3.12.so.1.0"), "ELF library");
  // The cache folder is created even when no other target is staged.
  EXPECT_TRUE(fs::is_directory(work.path() / "build/python_cache"));
  const auto downloads = server.requests_for("/dl/" + linux_name);
  ASSERT_EQ(downloads.size(), 1u);
  // A plain download sends only a User-Agent header.
  EXPECT_EQ(LoopbackServer::header_names(downloads[0]), std::vector<std::string>{"User-Agent"});
}

TEST_F(BrennowRun, EnvironmentVariablesChooseTheSource) {
  // The Linux variable replaces the built-in address; the Windows one is not used on this host.
  server.route("/other.tgz", Route{200, linux_runtime_tgz()});
  env_set("CORVANE_PY_LINUX_URL", server.base() + "/other.tgz");
  env_set("CORVANE_PY_WINDOWS_URL", server.base() + "/never.zip");
  // None of these four values turns on all-targets mode. Each run makes exactly one download from
  // the overriding URL and no API lookup, which gives the four requests counted below.
  for (const char* value : {"true", "01", "", "yes"}) {
    SCOPED_TRACE(value);
    env_set("CORVANE_PYTHON_DOWNLOAD_ALL", value);
    ASSERT_EQ(run(), 0) << err.str();
  }
  EXPECT_EQ(server.requests_for("/other.tgz").size(), 4u);
  EXPECT_TRUE(server.requests_for("/dl/" + linux_name).empty());
  EXPECT_TRUE(server.requests_for("/never.zip").empty());
  EXPECT_TRUE(server.requests_for("/api/repos/astral-sh/python-build-standalone/releases/tags/20251217").empty());

  // A local folder is copied instead of downloading, and stripped.
  work.write("local/Lib/os.py", "local os");
  // The local copy is a Windows-style layout: Lib and a root python, without a bin folder.
  work.write("local/Lib/test/t.py", "t");
  work.write("local/python", "root interpreter");
  env_set("CORVANE_PYTHON_DIR", (work.path() / "local").string());
  ASSERT_EQ(run(), 0) << err.str();
  // The second output line names the local folder in place of the Downloading line.
  EXPECT_EQ(out_lines()[1], "[brennow] Using CORVANE_PYTHON_DIR: " + (work.path() / "local").string());
  EXPECT_EQ(test::read_file(runtime() / "Lib/os.py"), "local os");
  EXPECT_FALSE(fs::exists(runtime() / "Lib/test"));
  EXPECT_EQ(test::read_file(runtime() / "bin/python3"), "root interpreter");
  // Stripping touches only the staged copy; the source folder keeps its test files.
  EXPECT_TRUE(fs::exists(work.path() / "local/Lib/test/t.py"));
  // Using a local folder makes no new download.
  EXPECT_EQ(server.requests_for("/other.tgz").size(), 4u);
}

// Every failure must exit with 1 and print its reason on err. It must also leave resources/python
// present but empty, even though a stale file is written there before each case.
TEST_F(BrennowRun, FailuresEndWithTheirTextAndAnEmptyRuntimeFolder) {
  const std::string evil = test::make_zip({{"python/Lib/os.py", "os"}, {"../../evil.txt", "evil"}});
  const std::string files_only = test::make_tar({{"os.py", "os"}}, test::TarFilter::Gzip);
  const std::string dangling = dangling_link_runtime();
  // 300 characters exceeds the usual per-component name limit, which gives "File name too long".
  const std::string long_name(300, 'n');
  const struct {
    const char* label;
    const char* local_dir;  // CORVANE_PYTHON_DIR, relative to the working folder
    Route route;
    std::string linux_url_tail;
    std::string error_start;
  } cases[] = {
      {"missing local folder", "nowhere", {}, "", "[brennow] ERROR: CORVANE_PYTHON_DIR does not exist: \""},
      {"download cut halfway", nullptr, Route{200, "\x1f\x8b partial", "", 9000}, "/cut.tar.gz",
       "[brennow] ERROR: transfer closed with"},
      {"server error", nullptr, Route{500, "x"}, "/err.tar.gz",
       "[brennow] ERROR: download failed: The requested URL returned error: 500"},
      {"escaping archive", nullptr, Route{200, evil}, "/evil.zip",
       "[brennow] ERROR: zip path traversal detected: ../../evil.txt"},
      {"no runtime folder", nullptr, Route{200, files_only}, "/files.tar.gz",
       "[brennow] ERROR: failed to locate install root in extracted archive for x86_64-unknown-linux-gnu"},
      {"unknown kind", nullptr, Route{200, "x"}, "/runtime.tar.xz",
       "[brennow] ERROR: Unknown archive format: runtime.tar.xz"},
      {"not a plain name", nullptr, Route{200, "x"}, "/..", "[brennow] ERROR: archive name from the download URL"},
      {"copy fails halfway", nullptr, Route{200, dangling}, "/dangling.tar.gz", "[brennow] ERROR: No such file or directory\n"},
      {"local folder in a link loop", "loop", {}, "",
       "[brennow] ERROR: CORVANE_PYTHON_DIR cannot be read: \"" + (work.path() / "loop").string() +
           "\": Too many levels of symbolic links\n"},
      {"local folder name too long", long_name.c_str(), {}, "",
       "[brennow] ERROR: CORVANE_PYTHON_DIR cannot be read: \"" + (work.path() / long_name).string() +
           "\": File name too long\n"},
  };
  // A link named loop that points to itself, so resolving it fails with "Too many levels of
  // symbolic links".
  fs::create_symlink("loop", work.path() / "loop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    work.write("resources/python/lib/old.py", "earlier runtime");
    if (c.local_dir != nullptr) {
      // Cases with a local folder use it; the others unset it and download from their own route.
      env_set("CORVANE_PYTHON_DIR", (work.path() / c.local_dir).string());
    } else {
      env_unset("CORVANE_PYTHON_DIR");
      server.route(c.linux_url_tail, c.route);
      env_set("CORVANE_PY_LINUX_URL", server.base() + c.linux_url_tail);
    }
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(err.str().starts_with(c.error_start)) << err.str();
    EXPECT_TRUE(fs::is_directory(runtime()));
    EXPECT_TRUE(fs::is_empty(runtime()));
    // The escaping zip entry must not land in the working folder or in its parent.
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
  }
  // The full message for a missing folder is a single line with the path quoted.
  env_set("CORVANE_PYTHON_DIR", (work.path() / "nowhere").string());
  run();
  EXPECT_EQ(err.str(), "[brennow] ERROR: CORVANE_PYTHON_DIR does not exist: " +
                           ("\"" + (work.path() / "nowhere").string() + "\"") + "\n");
}

TEST_F(BrennowRun, RefusesALocalFolderThatIsOrLiesInsideTheRuntimeFolder) {
  // Spellings with a trailing slash, a subfolder or a ".." segment all resolve to the runtime
  // folder or inside it. Each is refused before the runtime folder is cleared, so the file under
  // inner survives.
  for (const char* local : {"resources/python", "resources/python/", "resources/python/inner", "resources/../resources/python"}) {
    SCOPED_TRACE(local);
    work.write("resources/python/inner/Lib/os.py", "precious");
    env_set("CORVANE_PYTHON_DIR", (work.path() / local).string());
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(err.str().starts_with("[brennow] ERROR: CORVANE_PYTHON_DIR must not be ")) << err.str();
    EXPECT_EQ(test::read_file(runtime() / "inner/Lib/os.py"), "precious");
  }
}

// The reply lists a .tar.gz and a .tar.zst for aarch64-apple-darwin and one asset without a
// download URL. The .tar.zst is chosen, so the .tar.gz route is never requested.
TEST_F(BrennowRun, AllTargetsModeFillsTheCacheAndWarnsPerFailedTarget) {
  const std::string lookup = "/api/repos/astral-sh/python-build-standalone/releases/tags/20251217";
  const std::string darwin = test::make_tar({{"python/lib/python3.12/os.py", "darwin os"}}, test::TarFilter::Zstd);
  server.route("/dl/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.gz", Route{200, "never taken"});
  server.route("/dl/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.zst", Route{200, darwin});
  json release = {{"assets",
                   {{{"browser_download_url", server.base() + "/dl/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.gz"}},
                    {{"browser_download_url", server.base() + "/dl/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.zst"}},
                    {{"name", "no url"}}}}};
  // The lookup answers for aarch64 first, then fails for x86_64.
  server.route(lookup, Route{200, release.dump()});
  server.route("/dl/python-full-3.12.12-windows-x86_64.zip",
               Route{200, test::make_zip({{"python/python.exe", "MZ"}, {"python/Lib/os.py", "win os"}})});
  // A target that fails keeps its cache from an earlier run instead of losing it.
  work.write("build/python_cache/x86_64-apple-darwin/kept.txt", "cache of an earlier run");
  env_set("CORVANE_PYTHON_DOWNLOAD_ALL", "1");
  // The token is set to prove that it is never sent over plain http.
  env_set("GITHUB_TOKEN", "s3cret");

  // x86_64-apple-darwin finds no candidate in the same reply and is warned about.
  ASSERT_EQ(run(), 0) << err.str();
  const fs::path cache = work.path() / "build/python_cache";
  EXPECT_EQ(test::read_file(cache / "aarch64-apple-darwin/lib/python3.12/os.py"), "darwin os");
  // x86_64-apple-darwin found no candidate in the reply, so its older cache is untouched.
  EXPECT_EQ(test::read_file(cache / "x86_64-apple-darwin/kept.txt"), "cache of an earlier run");
  EXPECT_EQ(test::read_file(cache / "x86_64-windows/Lib/os.py"), "win os");
  EXPECT_TRUE(fs::exists(cache / "aarch64-unknown-linux-gnu/lib/python3.12/os.py"));
  EXPECT_TRUE(fs::exists(cache / "x86_64-unknown-linux-gnu/lib/python3.12/os.py"));
  EXPECT_TRUE(err.str().find("[brennow] WARN: failed to stage x86_64-apple-darwin: no asset found for "
                             "triple=x86_64-apple-darwin tag=20251217 version=3.12\n") != std::string::npos)
      << err.str();
  std::vector<std::string> downloading;
  for (const auto& line : out_lines()) {
    // Character 22 is where the triple starts, right after "[brennow] Downloading "; the triple
    // ends at the next space.
    if (line.starts_with("[brennow] Downloading ")) downloading.push_back(line.substr(22, line.find(' ', 22) - 22));
  }
  // Only the targets that got as far as downloading appear, so the failed darwin target is
  // missing.
  EXPECT_EQ(downloading, (std::vector<std::string>{"aarch64-apple-darwin", "aarch64-unknown-linux-gnu",
                                                   "x86_64-unknown-linux-gnu", "x86_64-windows"}));
  // The host runtime comes from the cache: both Linux targets downloaded once each, no more.
  EXPECT_EQ(server.requests_for("/dl/" + linux_name).size(), 2u);
  EXPECT_EQ(test::read_file(runtime() / "lib/python3.12/os.py"), "os");
  EXPECT_TRUE(fs::exists(runtime() / "lib/libpython3.12.so.1.0"));
  EXPECT_TRUE(server.requests_for("/dl/cpython-3.12.12-aarch64-apple-darwin-install_only.tar.gz").empty());

  // The lookup carries the API headers in order; over plain http the token stays home.
  const auto lookups = server.requests_for(lookup);
  // One lookup for each darwin target: aarch64 and x86_64.
  ASSERT_EQ(lookups.size(), 2u);
  for (const auto& r : lookups) {
    EXPECT_EQ(LoopbackServer::header_names(r),
              (std::vector<std::string>{"User-Agent", "Accept", "X-GitHub-Api-Version"}));
  }
  // No request of the run carries an Authorization header.
  for (const auto& r : server.requests()) {
    for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Authorization");
  }

  // A failing lookup is a warning too, naming the API failure.
  server.route(lookup, Route{404, "none"});
  // A failing lookup turns into a warning, and the run still exits with 0.
  ASSERT_EQ(run(), 0) << err.str();
  EXPECT_TRUE(err.str().find("[brennow] WARN: failed to stage aarch64-apple-darwin: GitHub API call failed: "
                             "The requested URL returned error: 404\n") != std::string::npos)
      << err.str();
  // The failed target keeps the cache written by the first run.
  EXPECT_EQ(test::read_file(cache / "aarch64-apple-darwin/lib/python3.12/os.py"), "darwin os");
}

// The release reply carries a digest for the asset. The run downloads the asset, compares it to
// the digest, and stages it only when they match.
TEST_F(BrennowRun, ALookedUpAssetIsCheckedAgainstItsDigest) {
  const std::string lookup = "/api/repos/astral-sh/python-build-standalone/releases/tags/9";
  const std::string asset_path = "/dl/cpython-3.13.0-aarch64-apple-darwin-install_only.tar.zst";
  const std::string archive = test::make_tar({{"python/lib/python3.13/os.py", "os"}}, test::TarFilter::Zstd);
  server.route(asset_path, Route{200, archive});
  config.host_triple = "aarch64-apple-darwin";
  env_set("CORVANE_PY_BUILD_TAG", "9");
  env_set("CORVANE_PY_VERSION", "3.13");
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right);
    // The right digest is hashed from the same bytes the route serves, written to a scratch file.
    // The wrong one is 64 'f' characters.
    const std::string digest = right ? "sha256:" + *sha256_file_hex(work.write("a.tar.zst", archive))
                                     : "sha256:" + std::string(64, 'f');
    json release = {{"assets", {{{"browser_download_url", server.base() + asset_path}, {"digest", digest}}}}};
    server.route(lookup, Route{200, release.dump()});
    EXPECT_EQ(run(), right ? 0 : 1) << err.str();
    if (right) {
      EXPECT_EQ(test::read_file(runtime() / "lib/python3.13/os.py"), "os");
    } else {
      EXPECT_TRUE(err.str().starts_with("[brennow] ERROR: digest mismatch for "
                                        "cpython-3.13.0-aarch64-apple-darwin-install_only.tar.zst: expected sha256:fff"))
          << err.str();
      // A digest mismatch empties the runtime folder like every other failure.
      EXPECT_TRUE(fs::is_empty(runtime()));
    }
  }
}

TEST_F(BrennowRun, AHalfCopiedCacheFolderIsNeverUsed) {
  server.route("/dangling.tar.gz", Route{200, dangling_link_runtime()});
  env_set("CORVANE_PY_LINUX_URL", server.base() + "/dangling.tar.gz");
  // The Windows URL is left unrouted, so that target fails as well.
  env_set("CORVANE_PY_WINDOWS_URL", server.base() + "/none.zip");
  env_set("CORVANE_PYTHON_DOWNLOAD_ALL", "1");
  // The older cache of the failing target must go rather than be reused: a partial copy replaces
  // it and is removed when the copy stops at the dangling link.
  work.write("build/python_cache/x86_64-unknown-linux-gnu/lib/python3.12/os.py", "older cache");
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(err.str().find("[brennow] WARN: failed to stage x86_64-unknown-linux-gnu: No such file or directory\n") !=
              std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists(work.path() / "build/python_cache/x86_64-unknown-linux-gnu"));
  // The host runtime then fails too, so the run's last line is the error and the exit code is 1.
  EXPECT_TRUE(err.str().ends_with("[brennow] ERROR: No such file or directory\n")) << err.str();
  EXPECT_TRUE(fs::is_directory(runtime()));
  EXPECT_TRUE(fs::is_empty(runtime()));
}

TEST_F(BrennowRun, BuildStartsTheReleaseBuildWithTheStagedPython) {
  const fs::path record = work.path() / "record.txt";
  const fs::path standin = work.path() / "standin.sh";
  {
    std::ofstream script(standin);
    script << "#!/bin/sh\n"
              "{ for a in \"$0\" \"$@\"; do echo \"arg=$a\"; done; echo \"pwd=$(pwd)\";\n"
              "  echo \"py=$CORVANE_BUILD_PYTHON\"; echo \"lib=$CORVANE_BUILD_PYTHON_LIBDIR\";\n"
              "  echo \"ld=$LDFLAGS\"; echo \"kept=$BRENNOW_TEST_KEPT\"; } > '"
           << record.string() << "'\nexit \"${STANDIN_EXIT:-0}\"\n";
  }
  // owner_all sets the execute bit, so the script can be started directly.
  fs::permissions(standin, fs::perms::owner_all);
  config.build_command = {standin.string(), "--preset", "release"};
  // An unrelated variable shows that the build inherits the whole environment.
  env_set("BRENNOW_TEST_KEPT", "inherited");

  ASSERT_EQ(run({"brennow", "--build"}), 0) << err.str();
  const fs::path r = runtime();
  // The build line follows the three staging lines.
  EXPECT_EQ(out_lines()[3], "[brennow] Building release binaries with staged Python");
  EXPECT_EQ(out_lines().back(), "[brennow] Done.");
  // The build runs in the working folder. CORVANE_BUILD_PYTHON names bin/python, the library
  // folder is the runtime's lib, and LDFLAGS gets -L with that folder.
  EXPECT_EQ(test::read_file(record), "arg=" + standin.string() + "\narg=--preset\narg=release\npwd=" +
                                         work.path().string() + "\npy=" + (r / "bin/python").string() +
                                         "\nlib=" + (r / "lib").string() + "\nld=-L" + (r / "lib").string() +
                                         "\nkept=inherited\n");

  // The build's exit status 3 becomes exit code 1 with the status in the message.
  env_set("STANDIN_EXIT", "3");
  EXPECT_EQ(run({"brennow", "--build"}), 1);
  EXPECT_EQ(err.str(), "[brennow] ERROR: release build failed with exit status 3\n");
  EXPECT_TRUE(fs::exists(r / "lib/python3.12/os.py"));  // the staged runtime itself is fine

  // A command that cannot be started fails with the system's reason.
  config.build_command = {(work.path() / "no-such-build-tool").string()};
  EXPECT_EQ(run({"brennow", "--build"}), 1);
  EXPECT_EQ(err.str(), "[brennow] ERROR: start the release build with the staged Python: No such file or directory\n");

  // --BUILD is not the build flag, so the run ends after the four staging lines.
  EXPECT_EQ(run({"brennow", "--BUILD"}), 0);
  EXPECT_EQ(out_lines().size(), 4u);
}

// A local folder with only Lib stages without error, but --build then finds no interpreter and
// names the runtime folder in its error.
TEST_F(BrennowRun, BuildNeedsAnInterpreter) {
  work.write("local/Lib/os.py", "os");
  env_set("CORVANE_PYTHON_DIR", (work.path() / "local").string());
  EXPECT_EQ(run({"brennow", "--build"}), 1);
  EXPECT_EQ(err.str(), "[brennow] ERROR: failed to locate python executable in " + runtime().string() + "\n");
}

TEST_F(BrennowRun, TheProgramEndsWithItsExitCode) {
  // The real binary is run through the shell with stderr merged, and a relative folder name is
  // used. BRENNOW_BINARY is a compile-time path.
  const std::string command = "CORVANE_PYTHON_DIR=missing " + std::string(BRENNOW_BINARY) + " 2>&1";
  const auto run = test::run_command(command);
  ASSERT_TRUE(run);
  const int status = run->status;
  const std::string& text = run->output;
  // The process exit status matches brennow_main's return value of 1, and the message quotes the
  // folder as it was given.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "[brennow] Preparing minimal Python runtime (C++)\n[brennow] ERROR: CORVANE_PYTHON_DIR does not "
                  "exist: \"missing\"\n");
  // Even this earliest failure leaves an empty runtime folder in the working folder.
  EXPECT_TRUE(fs::is_empty(runtime()));

  // A folder that cannot even be looked at ends the same way, not with an abort.
  fs::create_symlink("loop", work.path() / "loop");
  const auto looped = test::run_command("CORVANE_PYTHON_DIR=loop " + std::string(BRENNOW_BINARY) + " 2>&1");
  ASSERT_TRUE(looped);
  // WIFEXITED checks for a normal exit rather than a signal from an abort.
  EXPECT_TRUE(WIFEXITED(looped->status));
  EXPECT_EQ(WEXITSTATUS(looped->status), 1);
  EXPECT_EQ(looped->output, "[brennow] Preparing minimal Python runtime (C++)\n[brennow] ERROR: CORVANE_PYTHON_DIR "
                            "cannot be read: \"loop\": Too many levels of symbolic links\n");
  EXPECT_TRUE(fs::is_empty(runtime()));
}

}  // namespace
}  // namespace corvane
