/*
 * Tests the preparation of the Python environment. A table-driven test builds a temporary tree of
 * runtime folders, sets the process environment for each row, calls prepare_python_environment and
 * checks the stderr text and the resulting variables. Other tests check the two search candidate
 * lists and the lib-folder search. Two more start the real interpreter: once with a cleared
 * environment, and once with a start that fails and stays failed. All tests share the process
 * environment, so each one sets or unsets every variable it depends on before calling the code
 * under test.
 */
#include "resolve_control/python_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "resolve_control/py.h"
#include "resolve_control/timelines.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Every variable the table test may change; all of them are unset after the loop so later tests do
// not inherit a row's values.
const char* const kVariables[] = {"CORVANE_FORCE_PYTHONHOME", "CORVANE_PYTHON_DIR", "PYTHON_RUNTIME_PATH",
                                  "PYTHONHOME", "PYTHONPATH", "PYTHONNOUSERSITE", "PATH"};

// Compared as the whole captured stderr, so this text must match the message byte for byte,
// newline included.
const char* const kClearLine = "[python] Clearing pre-existing PYTHONHOME/PYTHONPATH to avoid mismatched stdlib\n";

// The runtime folders the rows point at, inside one temporary tree. Placeholders in a row
// ("{full}", "{exe}" ...) are replaced by these paths.
struct Tree {
  // Owns the temporary tree; every path below is a string inside it.
  test::TempDir dir;
  // full holds lib, stdlib, lib-dynload and stdlib.zip, partial lacks lib-dynload and the zip,
  // lib_only has only lib and capital only Lib. exe_runtime and cwd_runtime are not created here;
  // make_runtime creates them per row.
  std::string full, partial, lib_only, exe_dir, exe_runtime, cwd, cwd_runtime, capital;

  Tree() {
    // Creates each listed subfolder under root. With an empty list nothing is created, so the
    // folder does not exist unless something is later made inside it.
    auto make = [&](const std::string& name, std::initializer_list<const char*> parts) {
      fs::path root = dir.path() / name;
      for (const char* part : parts) fs::create_directories(root / part);
      return root.string();
    };
    full = make("full", {"lib", "stdlib", "lib-dynload"});
    // A file, not a folder; the first row expects it at the front of PYTHONPATH.
    dir.write("full/stdlib.zip", "PK");
    partial = make("partial", {"lib", "stdlib"});
    lib_only = make("lib_only", {"lib"});
    capital = make("capital", {"Lib"});
    // Left uncreated; it comes into being only when make_runtime builds resources/python under it.
    exe_dir = make("app/bin", {});
    // exe_dir/resources/python, the last executable-relative entry of the first candidate list
    // checked in CandidateListsAndLibSearch.
    exe_runtime = (dir.path() / "app/bin/resources/python").string();
    cwd = make("work", {});
    cwd_runtime = (dir.path() / "work/resources/python").string();
  }

  // Replaces every occurrence of each placeholder, in table order; for example "{full}:/usr/bin"
  // becomes "<tmp>/full:/usr/bin".
  std::string expand(std::string text) const {
    const std::pair<const char*, const std::string*> names[] = {
        {"{full}", &full},     {"{partial}", &partial}, {"{lib_only}", &lib_only},       {"{capital}", &capital},
        {"{exe}", &exe_runtime}, {"{cwd}", &cwd_runtime}, {"{missing}", &missing_path()},
    };
    for (const auto& [name, value] : names) {
      // Searches again from the start after each replacement, so repeated placeholders in one
      // value are all replaced.
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, std::string(name).size(), *value);
      }
    }
    return text;
  }

  // A fixed absolute path outside the tree. The function-local static keeps its address valid for
  // the pointer stored in expand's table.
  const std::string& missing_path() const {
    static const std::string path = "/nonexistent/corvane-python";
    return path;
  }
};

// One scenario; the field order matches the positional initialisers in the table.
struct EnvRow {
  const char* name;
  // Environment before: a value per variable of kVariables, nullptr for unset.
  const char* force;
  const char* python_dir;
  const char* runtime_path;
  const char* home;
  const char* path_var;
  const char* path;
  // Runtime folders to create: the executable's and the working folder's.
  const char* exe_runtime_kind;  // nullptr, "lib", "Lib" or "full"
  const char* cwd_runtime_kind;
  // Expected afterwards.
  bool clear_line;
  const char* want_home;
  const char* want_python_path;
  const char* want_path;
};

// "full" creates only lib and stdlib, with no lib-dynload and no zip, so an executable-relative
// full runtime yields "{exe}/stdlib:{exe}/lib". Any other kind creates one folder of exactly that
// name, case included.
void make_runtime(const std::string& root, const char* kind) {
  if (kind == nullptr) return;
  std::string k = kind;
  if (k == "full") {
    fs::create_directories(fs::path(root) / "lib");
    fs::create_directories(fs::path(root) / "stdlib");
  } else {
    fs::create_directories(fs::path(root) / k);
  }
}

// nullopt means the variable must be absent, not set to an empty string.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    env_set(name, *value);
  } else {
    env_unset(name);
  }
}

TEST(PythonSetUp, EnvironmentTable) {
  const EnvRow rows[] = {
      {"own runtime replaces a configured Python", nullptr, "{full}", nullptr, "/opt/py", "/opt/py/lib", "/usr/bin",
       nullptr, nullptr, true, "{full}", "{full}/stdlib.zip:{full}/stdlib:{full}/lib:{full}/lib-dynload",
       "{full}:/usr/bin"},
      {"empty forcing keeps home and path", "", "{full}", nullptr, "/keep/home", "/keep/path", "/usr/bin", nullptr,
       nullptr, false, "/keep/home", "/keep/path", "{full}:/usr/bin"},
      {"forcing without earlier values still sets them", "1", "{full}", nullptr, nullptr, nullptr, "/usr/bin",
       nullptr, nullptr, false, "{full}", "{full}/stdlib.zip:{full}/stdlib:{full}/lib:{full}/lib-dynload",
       "{full}:/usr/bin"},
      {"both set, nothing found: one line, both gone", nullptr, nullptr, nullptr, "/a", "/b", "/usr/bin", nullptr,
       nullptr, true, nullptr, nullptr, "/usr/bin"},
      {"only existing entries join the module path", nullptr, "{partial}", nullptr, nullptr, nullptr, "/usr/bin",
       nullptr, nullptr, false, "{partial}", "{partial}/stdlib:{partial}/lib", "{partial}:/usr/bin"},
      {"lib without stdlib: second search takes it, only PATH", nullptr, nullptr, nullptr, nullptr, nullptr,
       "/usr/bin", "lib", nullptr, false, nullptr, nullptr, "{exe}:/usr/bin"},
      {"executable-relative full runtime is chosen first", nullptr, nullptr, nullptr, nullptr, nullptr, "/usr/bin",
       "full", nullptr, false, "{exe}", "{exe}/stdlib:{exe}/lib", "{exe}:/usr/bin"},
      {"second search accepts Lib", nullptr, nullptr, nullptr, nullptr, nullptr, "/usr/bin", "Lib", nullptr, false,
       nullptr, nullptr, "{exe}:/usr/bin"},
      {"missing PYTHON_RUNTIME_PATH prevents the second search", nullptr, nullptr, "{missing}", nullptr, nullptr,
       "/usr/bin", "lib", nullptr, false, nullptr, nullptr, "/usr/bin"},
      {"existing PYTHON_RUNTIME_PATH goes in front of PATH", nullptr, nullptr, "{lib_only}", nullptr, nullptr,
       "/usr/bin", "lib", nullptr, false, nullptr, nullptr, "{lib_only}:/usr/bin"},
      {"PATH unset becomes the folder alone", nullptr, nullptr, "{lib_only}", nullptr, nullptr, nullptr, nullptr,
       nullptr, false, nullptr, nullptr, "{lib_only}"},
      {"PATH empty becomes the folder alone", nullptr, nullptr, "{lib_only}", nullptr, nullptr, "", nullptr, nullptr,
       false, nullptr, nullptr, "{lib_only}"},
      {"working folder only in the second search", nullptr, nullptr, nullptr, nullptr, nullptr, "/usr/bin", nullptr,
       "full", false, nullptr, nullptr, "{cwd}:/usr/bin"},
      {"CORVANE_PYTHON_DIR only in the first search", nullptr, "{lib_only}", nullptr, nullptr, nullptr, "/usr/bin",
       nullptr, nullptr, false, nullptr, nullptr, "/usr/bin"},
      {"invalid UTF-8 CORVANE_PYTHON_DIR is ignored", nullptr, "{full}\xff", nullptr, nullptr, nullptr, "/usr/bin",
       nullptr, nullptr, false, nullptr, nullptr, "/usr/bin"},
      {"previous PATH kept byte for byte", nullptr, nullptr, "{lib_only}", nullptr, nullptr, "/a\xff:/b", nullptr,
       nullptr, false, nullptr, nullptr, "{lib_only}:/a\xff:/b"},
  };
  // Each row gets a fresh Tree, so folders made for one row never satisfy another row's search.
  for (const EnvRow& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    make_runtime(tree.exe_runtime, row.exe_runtime_kind);
    make_runtime(tree.cwd_runtime, row.cwd_runtime_kind);
    // Used for both inputs and expectations: a nullptr expectation means the variable must be
    // unset afterwards, and "" stays a set, empty value.
    auto value = [&](const char* text) -> std::optional<std::string> {
      if (text == nullptr) return std::nullopt;
      return tree.expand(text);
    };
    set_or_unset("CORVANE_FORCE_PYTHONHOME", value(row.force));
    set_or_unset("CORVANE_PYTHON_DIR", value(row.python_dir));
    set_or_unset("PYTHON_RUNTIME_PATH", value(row.runtime_path));
    set_or_unset("PYTHONHOME", value(row.home));
    set_or_unset("PYTHONPATH", value(row.path_var));
    set_or_unset("PATH", value(row.path));
    // Unset before every call; every row expects it to be "1" afterwards.
    env_unset("PYTHONNOUSERSITE");

    ::testing::internal::CaptureStderr();
    // Passes the base folders, not the runtime paths; the function derives resources/python under
    // each of them.
    prepare_python_environment(PythonSearchPlaces{fs::path(tree.exe_dir), fs::path(tree.cwd)});
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, row.clear_line ? kClearLine : "");
    EXPECT_EQ(env_get("PYTHONHOME"), value(row.want_home));
    EXPECT_EQ(env_get("PYTHONPATH"), value(row.want_python_path));
    EXPECT_EQ(env_get("PATH"), value(row.want_path));
    EXPECT_EQ(env_get("PYTHONNOUSERSITE"), "1");
  }
  // Cleans up once after all rows.
  for (const char* name : kVariables) env_unset(name);
}

TEST(PythonSetUp, CandidateListsAndLibSearch) {
  Tree tree;
  env_set("CORVANE_PYTHON_DIR", tree.full);
  PythonSearchPlaces places{fs::path("/x/app/bin"), fs::path("/w")};
  // The directory from CORVANE_PYTHON_DIR comes first, then the executable-relative paths in this
  // exact order. They are compared lexically, so ".." segments are kept unnormalised.
  std::vector<fs::path> first = {tree.full, "/x/app/Resources/python", "/x/app/bin/../Resources/python",
                                 "/x/app/bin/../resources/python", "/x/app/bin/../../resources/python",
                                 "/x/app/bin/resources/python"};
  EXPECT_EQ(first_python_search_candidates(places), first);
  // The second list drops the CORVANE_PYTHON_DIR entry and appends the working folder's
  // resources/python at the end.
  std::vector<fs::path> second(first.begin() + 1, first.end());
  second.push_back("/w/resources/python");
  EXPECT_EQ(second_python_search_candidates(places), second);
  // The first candidate holding lib or Lib wins: the missing path is skipped, and capital comes
  // before lib_only because of list order.
  EXPECT_EQ(find_python_lib_dir({tree.missing_path(), tree.capital, tree.lib_only}), fs::path(tree.capital));
  EXPECT_EQ(find_python_lib_dir({tree.missing_path()}), std::nullopt);
  // Unset so later tests do not see this directory.
  env_unset("CORVANE_PYTHON_DIR");
}

// The real start, in this test's own process: a configured Python is cleared once, the
// interpreter runs Debian's standard library without user site, and a second call does nothing.
TEST(PythonSetUp, StartsTheInterpreterOnceWithTheClearedEnvironment) {
  env_unset("CORVANE_FORCE_PYTHONHOME");
  env_set("PYTHONHOME", "/nonexistent/home");
  env_set("PYTHONPATH", "/nonexistent/path");
  ::testing::internal::CaptureStderr();
  // The first call clears the earlier values and prints the clear line; the second call, after
  // PYTHONHOME is set again, must neither print nor clear.
  prepare_python_env();
  env_set("PYTHONHOME", "/again");
  prepare_python_env();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kClearLine);
  EXPECT_EQ(env_get("PYTHONHOME"), "/again");
  // A fatal assertion, so the probe below never runs on an interpreter that did not start.
  ASSERT_EQ(python_start_error(), std::nullopt);

  // The probe needs the interpreter lock.
  py::GilGuard gil;
  py::Ref globals = py::Ref::steal(PyDict_New());
  // A fresh dict has no builtins, and the probe's __import__ calls need them.
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  py::Ref probe = py::Ref::steal(PyRun_String(
      "__import__('sys').prefix + ' ' + str(__import__('sys').flags.no_user_site) + ' ' + "
      "str('PYTHONHOME' in __import__('os').environ)",
      Py_eval_input, globals.get(), globals.get()));
  ASSERT_TRUE(probe) << py::take_error_text();
  // Expects prefix /usr, no_user_site 1, and PYTHONHOME absent from the interpreter's os.environ.
  EXPECT_EQ(py::text_of(probe.get()), "/usr 1 False");
}

// A runtime that cannot start is remembered; every operation then fails with its text and the
// process goes on.
TEST(PythonSetUp, FailedStartIsReportedByEveryOperation) {
  // Forcing with a nonexistent home makes the interpreter start fail.
  env_set("CORVANE_FORCE_PYTHONHOME", "1");
  env_set("PYTHONHOME", "/nonexistent/python-home");
  env_unset("PYTHONPATH");
  ::testing::internal::CaptureStderr();
  auto first = list_timeline_names();
  auto second = current_timeline_name();
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().full().starts_with("resolve init: Python start failed: ")) << first.error().full();
  ASSERT_FALSE(second);
  // The second operation reports the same remembered error instead of trying to start again.
  EXPECT_EQ(second.error().full(), first.error().full());
  EXPECT_TRUE(python_start_error().has_value());
}

}  // namespace
}  // namespace corvane
