/*
 * Holds the shared test helpers: a temporary folder made with mkdtemp and removed recursively on
 * destruction, whole-file reads, capture of a shell command's standard output through popen,
 * build-time folder paths, and a search for a locale whose decimal separator is a comma. The
 * locale probe changes LC_NUMERIC and puts "C" back, and ScopedLocale resets every category to "C"
 * when it ends, so no test gets back the locale it had before.
 */
#include "support/test_support.h"

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards `pattern` holds the name of the
  // folder it made.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  // Making the parent folders lets `name` hold subfolders such as "a/b.txt"; trunc replaces a file
  // already there.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<CommandOutput> run_command(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  // Reads until fread returns 0, at end of output or on error, appending only the bytes actually
  // read.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // The status is the raw wait status from pclose, not the exit code itself.
  return CommandOutput{::pclose(pipe), std::move(out)};
}

std::optional<std::filesystem::path> corpus_dir() {
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  std::filesystem::path dir = CORVANE_CORPUS_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::filesystem::path source_dir() { return CORVANE_SOURCE_DIR; }

namespace {

bool decimal_comma(const char* name) {
  if (std::setlocale(LC_NUMERIC, name) == nullptr) return false;
  // localeconv reflects the LC_NUMERIC just set, so it is read before "C" is put back.
  const bool comma = std::string_view(std::localeconv()->decimal_point) == ",";
  std::setlocale(LC_NUMERIC, "C");
  return comma;
}

}  // namespace

std::optional<std::string> comma_decimal_locale() {
  // Spelling variants are tried because systems name the same UTF-8 locale differently.
  const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                               "ru_RU.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"};
  for (const char* name : names) {
    if (decimal_comma(name)) return std::string(name);
  }
  ::setenv("LOCPATH", CORVANE_TEST_LOCALE_DIR, 1);
  if (decimal_comma("de_DE.UTF-8")) return std::string("de_DE.UTF-8");
  ::unsetenv("LOCPATH");
  return std::nullopt;
}

ScopedLocale::ScopedLocale(const std::string& name) { std::setlocale(LC_ALL, name.c_str()); }

// Puts back "C" whatever locale was in force before the object was made.
ScopedLocale::~ScopedLocale() { std::setlocale(LC_ALL, "C"); }

}  // namespace corvane::test
