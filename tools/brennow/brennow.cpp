/*
 * Stages a minimal Python runtime into resources/python under the working folder, and can then run
 * the release build against it. run clears that folder and fills it through stage_source: a local
 * copy from CORVANE_PYTHON_DIR, cached downloads of every target, or one download for the host. It
 * then adds libpython aliases and python/python3 shims, and empties the folder again if any step
 * fails. stage_target carries one download through URL choice, archive-name check, in-memory
 * fetch, digest check when the releases interface supplied one, extraction and copy into its
 * destination. build_release_binaries spawns the configured build command with the staged
 * interpreter and library folder added to its environment.
 */
#include "brennow/brennow.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/github.h"
#include "common/http.h"
#include "common/staging.h"
#include "common/tool_support.h"
#include "util/env.h"
#include "util/file_io.h"
#include "util/utf8.h"


#ifndef CORVANE_RELEASE_BUILD_SCRIPT
// Used only when the build defines no other path; being relative, it resolves against the working
// folder the build command is started in.
#define CORVANE_RELEASE_BUILD_SCRIPT "tools/brennow/release_build.cmake"
#endif

namespace corvane {

namespace fs = std::filesystem;

// Targets cached under build/python_cache/<triple> when CORVANE_PYTHON_DOWNLOAD_ALL is "1";
// host_triple must yield one of these names for the host's cached copy to be reused.
const std::vector<std::string> ALL_TARGET_TRIPLES = {"aarch64-apple-darwin", "x86_64-apple-darwin",
                                                     "aarch64-unknown-linux-gnu", "x86_64-unknown-linux-gnu",
                                                     "x86_64-windows"};

namespace {

constexpr std::string_view kTool = "brennow";
// 2 << 30 is 2147483648 bytes (2 GiB), the most one archive download may hold in memory.
constexpr std::size_t kMaxDownload = std::size_t{2} << 30;

// Interpreter file names carry ".exe" only on Windows.
#ifdef _WIN32
constexpr std::string_view kExe = ".exe";
#else
constexpr std::string_view kExe = "";
#endif

// exe("python3") gives "python3" here and "python3.exe" on Windows.
std::string exe(std::string_view stem) { return std::string(stem) + std::string(kExe); }

// The error_code overload makes a failed check read as false instead of throwing; path_exists
// below works the same way.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Replaces `to` if it exists; the filesystem's error text becomes the Error.
Result<void> copy_file_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error(ec.message());
  return {};
}

// Names in a folder's listing, in listing order, unreadable entries skipped.
std::vector<std::string> listed_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  // An unopenable folder gives an empty list, and the first increment error ends the listing, so
  // later names are missing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

// A "python3.<minor>" interpreter name: on Linux the folder also holds "python3.12-config".
bool is_versioned_interpreter(std::string_view name) {
  if (!is_valid_utf8(name) || !name.starts_with("python3.") || !name.ends_with(kExe)) return false;
  // 8 is the length of "python3."; the middle is what lies between it and the suffix, e.g. "12" in
  // both "python3.12" and "python3.12.exe".
  const std::string_view middle = name.substr(8, name.size() - 8 - kExe.size());
  // On Windows any middle is accepted once the ".exe" suffix matched.
  if (!kExe.empty()) return true;
  // Elsewhere the middle must be one or more digits, so "python3.12-config" and a bare "python3."
  // are refused.
  return !middle.empty() && std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An import library of the runtime: python*.lib on Windows, libpython*.so* elsewhere.
bool is_import_library(std::string_view name) {
#ifdef _WIN32
  return name.starts_with("python") && name.ends_with(".lib");
#else
  // ".so" may sit anywhere in the name, so "libpython3.12.so" and "libpython3.12.so.1.0" both
  // count.
  return name.starts_with("libpython") && name.find(".so") != std::string_view::npos;
#endif
}

// Returns the download URL of the matching asset in one python-build-standalone release, and sets
// `digest` to that asset's digest when the reply gives it as a string.
Result<std::string> lookup_release_url(const BrennowConfig& config, std::string_view target,
                                       std::optional<std::string>& digest, std::ostream& err) {
  // Both can be overridden from the environment; the version only narrows which asset names
  // qualify.
  const std::string tag = tool_env("CORVANE_PY_BUILD_TAG").value_or("20251217");
  const std::string version = tool_env("CORVANE_PY_VERSION").value_or("3.12");
  const std::string url = config.api_base + "/repos/astral-sh/python-build-standalone/releases/tags/" + tag;
  std::string body;
  // 64u << 20 caps the reply at 67108864 bytes; only request-level failures get the extra context,
  // body and size failures pass through as they are.
  HttpOutcome outcome = http_get_text(github_api_request(url, err, kTool), body, 64u << 20);
  if (outcome.failure == HttpFailure::Request) return std::move(outcome.error).context("GitHub API call failed");
  if (!outcome.ok()) return std::move(outcome.error);
  nlohmann::json reply;
  try {
    // A malformed reply becomes an Error instead of an exception leaving the run.
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  std::vector<std::string> urls;
  std::vector<std::optional<std::string>> digests;
  // Any unexpected shape, such as a missing assets array or entries without a string URL, just
  // leaves fewer URLs, which choose_release_asset then reports as no asset found.
  if (reply.is_object()) {
    const auto assets = reply.find("assets");
    if (assets != reply.end() && assets->is_array()) {
      for (const auto& asset : *assets) {
        if (!asset.is_object()) continue;
        const auto u = asset.find("browser_download_url");
        if (u == asset.end() || !u->is_string()) continue;
        urls.push_back(u->get<std::string>());
        const auto d = asset.find("digest");
        // Kept index-aligned with urls, with nullopt where an asset has no string digest.
        digests.push_back(d != asset.end() && d->is_string() ? std::optional(d->get<std::string>()) : std::nullopt);
      }
    }
  }
  auto chosen = choose_release_asset(urls, target, tag, version);
  if (!chosen) return chosen;
  // If the chosen URL occurs more than once, the digest of its last occurrence is kept.
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (urls[i] == *chosen) digest = digests[i];
  }
  return chosen;
}

// Windows and Linux targets take a fixed URL, the environment override first, and leave `digest`
// empty, so only assets looked up through the releases interface are checked against a digest;
// every other target is looked up.
Result<std::string> download_url_for(const BrennowConfig& config, std::string_view target,
                                     std::optional<std::string>& digest, std::ostream& err) {
  if (target.find("windows") != std::string_view::npos) {
    return tool_env("CORVANE_PY_WINDOWS_URL").value_or(config.windows_url);
  }
  if (target.find("linux") != std::string_view::npos) {
    return tool_env("CORVANE_PY_LINUX_URL").value_or(config.linux_url);
  }
  return lookup_release_url(config, target, digest, err);
}

Result<std::string> download_to_memory(const std::string& url) {
  std::string body;
  HttpOutcome outcome = http_get(asset_download_request(url), [&body](const char* data, std::size_t size) -> Result<void> {
    // Written as size > limit - body.size() so no sum is formed; body.size() never exceeds
    // kMaxDownload, so the subtraction cannot wrap. Returning an error stops the transfer.
    if (size > kMaxDownload - body.size()) return Error("download is larger than " + std::to_string(kMaxDownload) + " bytes");
    body.append(data, size);
    return {};
  });
  if (outcome.failure == HttpFailure::Request) return std::move(outcome.error).context("download failed");
  if (!outcome.ok()) return std::move(outcome.error);
  return body;
}

// Removes each listed entry but keeps the folder itself; removal errors are ignored.
void empty_folder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& name : listed_names(folder)) fs::remove_all(folder / name, ec);
}

// True when `inner` is `outer` or lies inside it, comparing resolved paths.
bool same_or_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  // Both sides are made absolute and resolved as far as they exist, so relative forms, ".." steps
  // and symlinked parts compare by where they lead.
  const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto i = a.begin();
  // Each component of outer must equal inner's at the same position. Example: inner
  // /w/resources/python/lib against outer /w/resources/python matches every outer part and returns
  // true; inner /w/resources runs out first and returns false.
  for (auto o = b.begin(); o != b.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == b.end()) break;  // trailing separator
    if (i == a.end() || *i != *o) return false;
  }
  return true;
}

// Picked at compile time from architecture and platform macros; an "unknown" architecture yields a
// triple matching none of ALL_TARGET_TRIPLES.
std::string host_triple() {
#if defined(__x86_64__) || defined(_M_X64)
  const std::string arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const std::string arch = "aarch64";
#else
  const std::string arch = "unknown";
#endif
#if defined(_WIN32)
  return arch + "-windows";
#elif defined(__APPLE__)
  return arch + "-apple-darwin";
#else
  // The Linux names of the all-targets list, so that the host's cached runtime is found there.
  return arch + "-unknown-linux-gnu";
#endif
}

// Tries the sources in a fixed order: a local CORVANE_PYTHON_DIR copy, then the per-target cache
// when CORVANE_PYTHON_DOWNLOAD_ALL is "1", then a fresh download for the host.
Result<void> stage_source(const BrennowConfig& config, const fs::path& runtime, const fs::path& cache,
                          std::ostream& out, std::ostream& err) {
  if (auto local = tool_env("CORVANE_PYTHON_DIR")) {
    const fs::path dir = *local;
    // A failed status read is reported apart from the path being absent or not a folder.
    auto status = entry_status(dir, true);
    if (!status) return Error("CORVANE_PYTHON_DIR cannot be read: " + quoted_path(dir), std::move(status).error());
    if (!fs::is_directory(*status)) return Error("CORVANE_PYTHON_DIR does not exist: " + quoted_path(dir));
    out << "[brennow] Using CORVANE_PYTHON_DIR: " << dir.string() << '\n' << std::flush;
    if (auto r = copy_dir_recursive(dir, runtime); !r) return r;
    // The local copy is stripped here; downloaded runtimes are stripped inside stage_target.
    strip_stdlib(runtime);
    return {};
  }
  if (tool_env("CORVANE_PYTHON_DOWNLOAD_ALL") == "1") {
    for (const std::string& name : ALL_TARGET_TRIPLES) {
      // One target failing only warns, so the remaining targets are still cached.
      if (auto r = stage_target(config, name, cache / name, out, err); !r) {
        err << "[brennow] WARN: failed to stage " << name << ": " << r.error().full() << '\n' << std::flush;
      }
    }
    const fs::path host_cache = cache / config.host_triple;
    // The cached copy was already stripped by stage_target and is copied as is; without it the
    // host is downloaded again below.
    if (path_exists(host_cache)) return copy_dir_recursive(host_cache, runtime);
  }
  return stage_target(config, config.host_triple, runtime, out, err);
}

Result<void> run(const BrennowConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  const bool build = has_build_flag(args);
  std::error_code ec;
  const fs::path working = fs::current_path(ec);
  if (ec) return Error("current dir", Error(ec.message()));
  const fs::path runtime = working / "resources" / "python";
  const fs::path cache = working / "build" / "python_cache";
  // A failure here is not fatal: stage_target creates each cache subfolder it fills with
  // create_directories.
  fs::create_directories(cache, ec);

  out << "[brennow] Preparing minimal Python runtime (C++)\n" << std::flush;

  // Emptying the runtime folder first would delete the very runtime that is to be copied.
  if (auto local = tool_env("CORVANE_PYTHON_DIR"); local && same_or_inside(*local, runtime)) {
    return Error("CORVANE_PYTHON_DIR must not be " + quoted_path(runtime) + " or lie inside it: " +
                 quoted_path(*local));
  }
  // The runtime is rebuilt from nothing on every run, so files from an earlier runtime cannot mix
  // with the new one.
  if (path_exists(runtime)) {
    fs::remove_all(runtime, ec);
    if (ec) return Error("remove " + quoted_path(runtime), Error(ec.message()));
  }
  fs::create_directories(runtime, ec);
  if (ec) return Error("mkdir " + quoted_path(runtime), Error(ec.message()));

  // Aliases and shims each run only when every step before them succeeded.
  auto staged = stage_source(config, runtime, cache, out, err);
  if (staged) staged = ensure_libpython_aliases(runtime);
  if (staged) staged = ensure_python_shims(runtime);
  if (!staged) {
    // A partial runtime would still be found and loaded by the desktop program.
    empty_folder(runtime);
    // The folder is recreated empty so resources/python still exists after a failed run; its own
    // error is dropped in favour of the staging error.
    fs::create_directories(runtime, ec);
    return staged;
  }
  // The build runs only on a fully staged runtime, and a build failure leaves that runtime in
  // place.
  if (build) {
    if (auto r = build_release_binaries(config, working, runtime, out); !r) return r;
  }
  out << "[brennow] Done.\n" << std::flush;
  return {};
}

}  // namespace

BrennowConfig default_brennow_config() {
  BrennowConfig config;
  config.api_base = std::string(github_api_base());
  const std::string download = std::string(github_download_base());
  // Both built-in URLs sit under the download base, so changing that base at build time moves them
  // too.
  config.windows_url = download + "/" + std::string(portable_python_repo()) +
                       "/releases/download/cpython-v3.12.12-build.0/python-full-3.12.12-windows-x86_64.zip";
  config.linux_url = download +
                     "/astral-sh/python-build-standalone/releases/download/20251217/"
                     "cpython-3.12.12%2B20251217-x86_64-unknown-linux-gnu-install_only.tar.gz";
  config.host_triple = host_triple();
  config.build_command = {"cmake", "-P", CORVANE_RELEASE_BUILD_SCRIPT};
  return config;
}

bool has_build_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--build") != args.end();
}

Result<std::string> choose_release_asset(const std::vector<std::string>& urls, std::string_view triple,
                                         std::string_view tag, std::string_view version) {
  // Example: version "3.12" gives "cpython-3.12", matched as a substring, so names for any 3.12.x
  // release qualify.
  const std::string versioned = "cpython-" + std::string(version);
  const std::string* last = nullptr;
  for (const std::string& url : urls) {
    // Each text may match anywhere in the URL, not only in its file name.
    const bool candidate = url.find(versioned) != std::string::npos && url.find("install_only") != std::string::npos &&
                           url.find(triple) != std::string::npos;
    if (!candidate) continue;
    if (url.ends_with(".tar.zst")) return url;
    last = &url;
  }
  if (last == nullptr) {
    return Error("no asset found for triple=" + std::string(triple) + " tag=" + std::string(tag) +
                 " version=" + std::string(version));
  }
  return *last;
}

Result<std::string> archive_name_from_url(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  // Example: ".../download/x/python.tar.gz" gives "python.tar.gz", and a URL with no "/" is taken
  // whole. Percent escapes stay, so the built-in Linux URL's "%2B" remains in the file name.
  const std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  if (!is_single_plain_name(name)) return Error("archive name from the download URL is not a plain file name: " + name);
  return name;
}

Result<void> stage_target(const BrennowConfig& config, std::string_view target, const fs::path& dest,
                          std::ostream& out, std::ostream& err) {
  std::optional<std::string> digest;
  auto url = download_url_for(config, target, digest, err);
  if (!url) return std::move(url).error();
  out << "[brennow] Downloading " << target << " from: " << *url << '\n' << std::flush;
  // The name is checked first: a download that could not be stored is not worth fetching.
  auto name = archive_name_from_url(*url);
  if (!name) return std::move(name).error();
  auto body = download_to_memory(*url);
  if (!body) return std::move(body).error();

  auto temp = TempFolder::create("brennow");
  if (!temp) return std::move(temp).error();
  const fs::path archive = temp->path() / *name;
  // The archive is written under its URL file name inside a fresh temporary folder.
  if (auto r = write_file_atomic(archive, *body); !r) return r;
  // The in-memory copy, up to 2 GiB, is released here instead of being held through extraction.
  body->clear();
  body->shrink_to_fit();
  if (digest) {
    // The written file is checked, so a mismatch stops before anything is extracted.
    if (auto r = verify_digest(archive, *digest, *name); !r) return r;
  }
  const fs::path extract = temp->path() / "extract";
  if (auto r = extract_archive_into_new_folder(archive, extract); !r) return r;
  const auto root = find_install_root(extract);
  // Failing here leaves `dest` untouched, so an existing cached copy survives a bad archive.
  if (!root) return Error("failed to locate install root in extracted archive for " + std::string(target));

  std::error_code ec;
  // Earlier contents of `dest` are removed first, so it ends up holding this archive's files
  // alone.
  fs::remove_all(dest, ec);
  fs::create_directories(dest, ec);
  if (ec) return Error(ec.message());
  if (auto r = copy_dir_recursive(*root, dest); !r) {
    // A half-copied cache folder must not be taken for a staged runtime later.
    fs::remove_all(dest, ec);
    return r;
  }
  strip_stdlib(dest);
  out << "[brennow] Staged Python for " << target << " into: " << dest.string() << '\n' << std::flush;
  return {};
}

std::optional<fs::path> find_build_interpreter(const fs::path& runtime) {
  // Checked in this order, bin before the runtime root and "python" before "python3"; the first
  // regular file wins.
  for (const fs::path& candidate : {runtime / "bin" / exe("python"), runtime / "bin" / exe("python3"),
                                    runtime / exe("python"), runtime / exe("python3")}) {
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path find_import_library_folder(const fs::path& runtime) {
  // A folder holding an import library wins over one that merely exists; if none is a directory,
  // runtime/libs is returned anyway.
  const fs::path candidates[] = {runtime / "libs", runtime / "lib", runtime / "Lib"};
  for (const fs::path& folder : candidates) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const std::string& name : listed_names(folder)) {
      if (is_import_library(name)) return folder;
    }
  }
  for (const fs::path& folder : candidates) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
  }
  return runtime / "libs";
}

Result<void> build_release_binaries(const BrennowConfig& config, const fs::path& working_folder,
                                    const fs::path& runtime, std::ostream& out) {
  const auto interpreter = find_build_interpreter(runtime);
  if (!interpreter) return Error("failed to locate python executable in " + runtime.string());
  const fs::path libdir = find_import_library_folder(runtime);
  out << "[brennow] Building release binaries with staged Python\n" << std::flush;

  // The child inherits this process's environment with these three set on top; this process's
  // own environment is left as it is.
  ChildEnvironment env({{"CORVANE_BUILD_PYTHON", interpreter->string()},
                        {"CORVANE_BUILD_PYTHON_LIBDIR", libdir.string()},
                        {"LDFLAGS", "-L" + libdir.string()}});

  // A copy, so that argv can point at mutable character data; argv ends with the null entry
  // posix_spawn needs.
  std::vector<std::string> args = config.build_command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An empty command or an unresolved program turns into EINVAL or ENOENT and is reported like a
  // failed spawn.
  const auto program = args.empty() ? std::nullopt : env.find_program(args[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in the working folder, so relative paths in the command, such as the default
  // script, resolve there.
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  pid_t pid = 0;
  const int rc = args.empty() ? EINVAL
                 : !program   ? ENOENT
                              : posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error("start the release build with the staged Python", Error(system_error_text(rc)));
  int status = 0;
  // Retried when a signal interrupts the wait; any other error ends it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait for the release build", Error(system_error_text(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return Error("release build failed with exit status " + std::to_string(WEXITSTATUS(status)));
  return Error("release build failed: ended by signal " + std::to_string(WTERMSIG(status)));
}

// With a python at the runtime root, bin/python is copied from it only if missing, while
// bin/python3 is always overwritten from it.
Result<void> ensure_python_shims(const fs::path& runtime) {
  const fs::path bin = runtime / "bin";
  std::error_code ec;
  if (!path_exists(bin)) fs::create_directories(bin, ec);
  const fs::path root_python = runtime / exe("python");
  const fs::path bin_python = bin / exe("python");
  const fs::path bin_python3 = bin / exe("python3");
  if (is_file(root_python)) {
    if (!is_file(bin_python)) {
      if (auto r = copy_file_over(root_python, bin_python); !r) return std::move(r).error().context("failed to create python shim");
    }
    if (auto r = copy_file_over(root_python, bin_python3); !r) return std::move(r).error().context("failed to create python3 shim");
    return {};
  }
  // Otherwise an absent bin/python3 is copied from the first found of bin/python, the root
  // python3, or a python3.<minor> in bin's listing order.
  if (!path_exists(bin_python3)) {
    std::optional<fs::path> source;
    if (is_file(bin_python)) {
      source = bin_python;
    } else if (is_file(runtime / exe("python3"))) {
      source = runtime / exe("python3");
    } else {
      for (const std::string& name : listed_names(bin)) {
        if (is_versioned_interpreter(name) && is_file(bin / name)) {
          source = bin / name;
          break;
        }
      }
    }
    // With no source found, both shims stay absent and no error is returned.
    if (source) {
      if (auto r = copy_file_over(*source, bin_python3); !r) return std::move(r).error().context("failed to create python3 shim");
    }
  }
  // bin/python then follows bin/python3 when only the latter exists.
  if (!path_exists(bin_python) && path_exists(bin_python3)) {
    if (auto r = copy_file_over(bin_python3, bin_python); !r) return std::move(r).error().context("failed to create python shim");
  }
  return {};
}

// Adds a "<name>.1.0" copy next to each libpython*.so lacking one. Example: libpython3.12.so gets
// libpython3.12.so.1.0 unless that name is already listed or present.
Result<void> ensure_libpython_aliases(const fs::path& runtime) {
  const fs::path lib = runtime / "lib";
  if (!path_exists(lib)) return {};
  std::vector<std::string> versioned;
  std::vector<std::string> candidates;
  for (const std::string& raw : listed_names(lib)) {
    // A name changed by the UTF-8 repair no longer exists on disk and is skipped by the existence
    // check below.
    const std::string name = utf8_lossy(raw);
    if (!name.starts_with("libpython")) continue;
    // Names containing ".so." count as versioned, names ending in ".so" need an alias, and others
    // such as "libpython3.12.a" are ignored.
    if (name.find(".so.") != std::string::npos) {
      versioned.push_back(name);
    } else if (name.ends_with(".so")) {
      candidates.push_back(name);
    }
  }
  for (const std::string& candidate : candidates) {
    const std::string alias = candidate + ".1.0";
    if (path_exists(lib / alias) || std::find(versioned.begin(), versioned.end(), alias) != versioned.end()) continue;
    if (!path_exists(lib / candidate)) continue;
    if (auto r = copy_file_over(lib / candidate, lib / alias); !r) {
      return Error("failed to create " + alias + ": " + r.error().full());
    }
  }
  return {};
}

int brennow_main(const BrennowConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  // run_tool gets the tool name and the whole run as a callable, and its result is the exit code
  // returned.
  return run_tool(out, err, kTool, [&] { return run(config, args, out, err); });
}

}  // namespace corvane
