// Generated 1920x1080 PNG stills in a folder of their own, named as a grab names them.
#pragma once

#include <tbb/parallel_for.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "app/actions/image/image.h"
#include "bench_pictures.h"

namespace corvane::bench {

// A folder under the temporary folder, removed with its files when the object goes away.
struct BenchFolder {
  explicit BenchFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("corvane-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// `count` stills percept.{i}.1.png in `dir`, still i a grainy scene of seed `seed_of(i)`.
template <class SeedOf>
std::vector<std::filesystem::path> write_stills(const std::filesystem::path& dir, std::size_t count, SeedOf seed_of) {
  std::vector<std::filesystem::path> out(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    const std::vector<std::uint8_t> png = *encode_png_rgb(grainy_scene(1920, 1080, seed_of(i)));
    out[i] = dir / ("percept." + std::to_string(i + 1) + ".1.png");
    std::ofstream(out[i], std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));
  });
  return out;
}

}  // namespace corvane::bench
