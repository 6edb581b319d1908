// Heap accounting for a benchmark binary: every allocation of the process is counted, so a
// benchmark can report the peak memory of the work it times. Include in one file per binary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Live bytes requested across all threads, excluding headers and padding.
std::atomic<std::size_t> g_heap_now{0};
// Highest value g_heap_now has reached; only counted_alloc raises it.
std::atomic<std::size_t> g_heap_peak{0};

// Alignment is raised to at least this value so the gap before the user pointer always fits the
// two size_t header words.
constexpr std::size_t kHeader = 64;  // keeps every alignment up to 64 bytes

// With size 10 and align 16 raised to 64, it allocates (10+127)/64*64 = 128 bytes. The user
// pointer is raw+64, with the size in the 8 bytes before it and the alignment in the 8 before
// those. The total is a multiple of the alignment, as aligned_alloc needs.
void* counted_alloc(std::size_t size, std::size_t align) {
  if (align < kHeader) align = kHeader;
  void* raw = std::aligned_alloc(align, (size + align + align - 1) / align * align);
  if (raw == nullptr) return nullptr;
  auto* user = static_cast<unsigned char*>(raw) + align;
  std::memcpy(user - sizeof(std::size_t), &size, sizeof size);
  std::memcpy(user - 2 * sizeof(std::size_t), &align, sizeof align);
  const std::size_t now = g_heap_now.fetch_add(size) + size;
  std::size_t peak = g_heap_peak.load();
  // On failure compare_exchange_weak reloads peak. The loop ends once this value is stored or
  // another thread has recorded a higher one.
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return user;
}

// Reads the header counted_alloc wrote to find the block's start, so p must come from
// counted_alloc.
void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  auto* user = static_cast<unsigned char*>(p);
  std::size_t size = 0;
  std::size_t align = 0;
  std::memcpy(&size, user - sizeof(std::size_t), sizeof size);
  std::memcpy(&align, user - 2 * sizeof(std::size_t), sizeof align);
  g_heap_now.fetch_sub(size);
  std::free(user - align);
}

// Used by the throwing new forms; the nothrow forms call counted_alloc directly and return null
// instead.
void* counted_new(std::size_t size, std::size_t align) {
  void* p = counted_alloc(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size, 16); }
void* operator new[](std::size_t size) { return counted_new(size, 16); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_new(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_new(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 16); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 16); }
// Every delete form ignores any size or alignment argument, because the header already holds both.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

// The heap's peak from here on starts at what is allocated now.
inline void reset_heap_peak() { g_heap_peak.store(g_heap_now.load()); }
// Unlike reset_heap_peak, these two only read the counters.
inline std::size_t heap_now() { return g_heap_now.load(); }
inline std::size_t heap_peak() { return g_heap_peak.load(); }
