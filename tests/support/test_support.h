// Helpers shared by the tests: temporary folders and files, the sample-file corpus.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::test {

// A fresh folder under the system temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` inside the folder (making parent folders) and returns its path.
  std::filesystem::path write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// What a shell command line printed on its standard output, and its wait status.
struct CommandOutput {
  int status;
  std::string output;
};
// Runs a command line made only of fixed text and test paths; none when it cannot start.
std::optional<CommandOutput> run_command(const std::string& command);

// The folder of real-world samples next to the project, or none when it is not there.
std::optional<std::filesystem::path> corpus_dir();

// The project's source folder.
std::filesystem::path source_dir();

// The name of a locale whose decimal separator is a comma ("de_DE.UTF-8" first): one the
// system has, else the one the build makes with localedef (LOCPATH then points at it, so a
// later setlocale(..., "") finds it too). None when neither exists.
std::optional<std::string> comma_decimal_locale();

// Makes `name` the process locale (all categories) for its lifetime, then "C" again.
class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& name);
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
};

}  // namespace corvane::test
