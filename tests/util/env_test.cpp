/*
 * Tests the environment facade against the process's real environment. Writes made through env_set
 * and env_unset must show up in std::getenv and in environ, and an environ array read before a
 * write must stay readable and unchanged after it, even on another thread. ChildEnvironment takes
 * a snapshot with overrides and searches its own PATH. Proxy lookup, the system temp folder and
 * the private temp folder all read through the facade. Every test shares one process environment,
 * so each uses its own variable names or unsets the ones it depends on first.
 */
#include "util/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/test_support.h"
#include "util/process_temp.h"

// The process's environment array, walked directly here in the same way a library that never calls
// the facade would read it.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(Env, WritesAreSeenByTheFacadeAndByLibraryReaders) {
  env_set("CORVANE_ENV_T", "one");
  EXPECT_EQ(env_get("CORVANE_ENV_T"), "one");
  ASSERT_NE(std::getenv("CORVANE_ENV_T"), nullptr);
  EXPECT_STREQ(std::getenv("CORVANE_ENV_T"), "one");
  // Returns false when the stored value already equals the new one and true when it writes.
  EXPECT_FALSE(env_set_if_different("CORVANE_ENV_T", "one"));
  EXPECT_TRUE(env_set_if_different("CORVANE_ENV_T", "two"));
  EXPECT_STREQ(std::getenv("CORVANE_ENV_T"), "two");
  // An empty value is still set, unlike an unset name: env_get returns "" while env_get_nonempty
  // returns nullopt.
  env_set("CORVANE_ENV_T", "");
  EXPECT_EQ(env_get("CORVANE_ENV_T"), "");
  EXPECT_EQ(env_get_nonempty("CORVANE_ENV_T"), std::nullopt);
  env_unset("CORVANE_ENV_T");
  EXPECT_EQ(env_get("CORVANE_ENV_T"), std::nullopt);
  EXPECT_EQ(std::getenv("CORVANE_ENV_T"), nullptr);
  // Names the system refuses change nothing.
  env_set("A=B", "x");
  // The later check on "A" shows that the name "A=B" was not stored as A with the value "B=x".
  env_set("", "x");
  EXPECT_EQ(env_get("A"), std::nullopt);
}

TEST(Env, AnArraySeenBeforeAWriteStaysWholeAfterIt) {
  env_set("CORVANE_ENV_OLD", "kept");
  // Only the pointer is kept, not a copy, so the loop below reads the very array that existed
  // before the writes.
  char** before = environ;
  std::vector<std::string> entries;
  for (char** e = before; *e != nullptr; ++e) entries.emplace_back(*e);
  for (int i = 0; i < 50; ++i) env_set("CORVANE_ENV_NEW_" + std::to_string(i), "v");
  env_set("CORVANE_ENV_OLD", "changed");
  env_unset("CORVANE_ENV_OLD");
  std::vector<std::string> again;
  for (char** e = before; *e != nullptr; ++e) again.emplace_back(*e);
  // The old array still holds CORVANE_ENV_OLD=kept after that variable was changed and unset, so
  // the facade leaves earlier arrays and their strings alone.
  EXPECT_EQ(again, entries);
  EXPECT_EQ(env_get("CORVANE_ENV_OLD"), std::nullopt);
  EXPECT_EQ(env_get("CORVANE_ENV_NEW_49"), "v");
}

// A library reading the environment on another thread, outside the lock, while the facade
// keeps adding variables: under the system's own setenv this reads freed memory.
TEST(Env, UnlockedReadersOnOtherThreadsSurviveWrites) {
  std::atomic<bool> stop{false};
  std::atomic<long> found{0};
  std::thread reader([&] {
    while (!stop) {
      // No lock is taken here, and the counts go into found so that every read has an effect.
      for (char** e = environ; *e != nullptr; ++e) found += (*e)[0] == 'P';
      found += std::getenv("PATH") != nullptr;
    }
  });
  for (int i = 0; i < 3000; ++i) env_set("CORVANE_ENV_RACE_" + std::to_string(i), std::to_string(i));
  // Removing the even names makes removals as well as additions run against the reader.
  for (int i = 0; i < 3000; i += 2) env_unset("CORVANE_ENV_RACE_" + std::to_string(i));
  stop = true;
  reader.join();
  // 2999 is odd, so it survives, while 2998 is even and was removed.
  EXPECT_EQ(env_get("CORVANE_ENV_RACE_2999"), "2999");
  EXPECT_EQ(env_get("CORVANE_ENV_RACE_2998"), std::nullopt);
}

TEST(ChildEnvironment, CopiesTheEnvironmentWithOverridesOnTop) {
  env_set("CORVANE_ENV_KEPT", "inherited");
  env_set("CORVANE_ENV_REPLACED", "old");
  // The snapshot is taken here, and a value that contains '=' is kept whole.
  ChildEnvironment child({{"CORVANE_ENV_REPLACED", "new"}, {"CORVANE_ENV_ADDED", "a=b"}});
  // This change comes after the snapshot, so the child still sees "inherited".
  env_set("CORVANE_ENV_KEPT", "changed later");
  EXPECT_EQ(child.get("CORVANE_ENV_KEPT"), "inherited");
  EXPECT_EQ(child.get("CORVANE_ENV_REPLACED"), "new");
  EXPECT_EQ(child.get("CORVANE_ENV_ADDED"), "a=b");
  // A prefix of an existing name does not match.
  EXPECT_EQ(child.get("CORVANE_ENV"), std::nullopt);
  int replaced = 0, entries = 0;
  // envp is null-terminated. The override appears exactly once, so it replaces the inherited entry
  // instead of being added next to it, and more than three entries shows the rest of the
  // environment was copied.
  for (char** e = child.envp(); *e != nullptr; ++e, ++entries) {
    replaced += std::strncmp(*e, "CORVANE_ENV_REPLACED=", 21) == 0;
  }
  EXPECT_EQ(replaced, 1);
  EXPECT_GT(entries, 3);
  EXPECT_EQ(env_get("CORVANE_ENV_ADDED"), std::nullopt);  // this process is left alone
}

TEST(ChildEnvironment, FindsProgramsOnItsOwnPath) {
  test::TempDir dir;
  const auto tool = dir.write("bin/tool", "#!/bin/sh\n");
  fs::permissions(tool, fs::perms::owner_all);
  dir.write("plain/tool", "not executable");
  // "plain" comes first but its tool is not executable, so the search must skip it, and the "::"
  // puts an empty element between the two folders.
  const std::string path = (dir.path() / "plain").string() + "::" + (dir.path() / "bin").string();
  ChildEnvironment child({{"PATH", path}});
  EXPECT_EQ(child.find_program("tool"), dir.path() / "bin" / "tool");
  EXPECT_EQ(child.find_program("no-such-tool"), std::nullopt);
  // A name that contains a slash is returned as it is, with no search.
  EXPECT_EQ(child.find_program("./relative/tool"), fs::path("./relative/tool"));
  EXPECT_EQ(child.find_program(""), std::nullopt);
}

// Each case starts from an environment with all eight names unset. An http URL ignores HTTP_PROXY
// and takes http_proxy, and the scheme matches in any case. For https the lowercase name beats the
// uppercase one. An https_proxy that is set but empty stops the fall back to ALL_PROXY, which is
// used only when nothing more specific is set. Lowercase no_proxy wins over NO_PROXY.
TEST(ProxySettings, ReadLikeTheHttpLibraryReadsThem) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* url;
    const char* proxy;
    const char* no_proxy;
  };
  const Case cases[] = {
      {{}, "https://a.example/x", "", ""},
      {{{"HTTP_PROXY", "http://upper:1"}}, "http://a.example/x", "", ""},
      {{{"http_proxy", "http://lower:1"}}, "HTTP://a.example/x", "http://lower:1", ""},
      {{{"HTTPS_PROXY", "http://upper:2"}}, "https://a.example/x", "http://upper:2", ""},
      {{{"https_proxy", "http://lower:2"}, {"HTTPS_PROXY", "http://upper:2"}}, "https://a", "http://lower:2", ""},
      {{{"https_proxy", ""}, {"ALL_PROXY", "http://all:3"}}, "https://a", "", ""},
      {{{"ALL_PROXY", "http://all:3"}}, "https://a", "http://all:3", ""},
      {{{"all_proxy", "socks5://s:4"}, {"NO_PROXY", "corp.example"}}, "http://a", "socks5://s:4", "corp.example"},
      {{{"no_proxy", "*"}, {"NO_PROXY", "other"}}, "http://a", "", "*"},
  };
  for (const Case& c : cases) {
    // Clearing all eight names first keeps earlier cases and the caller's environment out of this
    // case.
    for (const char* name : names) env_unset(name);
    for (const auto& [name, value] : c.env) env_set(name, value);
    const ProxySettings got = proxy_settings(c.url);
    EXPECT_EQ(got.proxy, c.proxy) << c.url;
    EXPECT_EQ(got.no_proxy, c.no_proxy) << c.url;
  }
}

TEST(SystemTempDir, ComesFromTheEnvironmentFacade) {
  test::TempDir dir;
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) env_unset(name);
  // With none of the four names set, the result falls back to /tmp.
  EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
  env_set("TEMP", "/var/tmp/b");
  EXPECT_EQ(system_temp_dir(), fs::path("/var/tmp/b"));
  env_set("TMPDIR", "");
  // An empty TMPDIR is skipped, so the TEMP value stays in use.
  EXPECT_EQ(system_temp_dir(), fs::path("/var/tmp/b"));
  env_set("TMPDIR", dir.path().string());
  // A non-empty TMPDIR takes the place of TEMP.
  EXPECT_EQ(system_temp_dir(), dir.path());
  // The private folder is made directly inside the system temp folder.
  EXPECT_EQ(process_temp_dir().value().parent_path(), dir.path());
}

// A private folder that cannot be made is an error, never the shared folder itself ("/proc"
// takes no new folder, not even from root). The check runs in a fresh process, so that no
// folder made earlier by this one hides the failure.
TEST(ProcessTempDirDeathTest, AFolderThatCannotBeMadeIsAnError) {
  // The threadsafe style runs the statement in a freshly started copy of the test binary rather
  // than a plain fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 means an error came back and 1 means a path did. The pattern checks that stderr
  // begins with the error text that names the folder.
  EXPECT_EXIT(
      {
        for (const char* name : {"TMP", "TEMP", "TEMPDIR"}) env_unset(name);
        env_set("TMPDIR", "/proc");
        const Result<fs::path> made = process_temp_dir();
        std::fprintf(stderr, "%s\n", made ? made->c_str() : made.error().full().c_str());
        std::exit(made ? 1 : 0);
      },
      testing::ExitedWithCode(0), "^Could not make a private temporary folder in '/proc': ");
}

}  // namespace
}  // namespace corvane
