// Our own Deflate64 inflater on arbitrary bytes: it must end with data or an error, never
// read or write out of bounds, and never give more than its budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/zip_deflate64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kBudget = 1 << 22;
  auto out = corvane::inflate64(std::string_view(reinterpret_cast<const char*>(data), size), kBudget);
  if (out && out->size() > kBudget) std::abort();
  return 0;
}
