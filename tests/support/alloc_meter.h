// Counts the bytes that operator new holds in the whole process, and their peak. Include it
// in exactly one source file of a program: it replaces the global operators new and delete.
#pragma once

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

namespace corvane::alloc_meter {

inline std::atomic<std::int64_t> g_live{0};
inline std::atomic<std::int64_t> g_peak{0};

inline void note(std::int64_t delta) noexcept {
  const std::int64_t now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// The bytes held now, and the most held since the last reset_peak.
inline std::int64_t live_bytes() noexcept { return g_live.load(std::memory_order_relaxed); }
inline std::int64_t peak_bytes() noexcept { return g_peak.load(std::memory_order_relaxed); }
inline void reset_peak() noexcept { g_peak.store(live_bytes(), std::memory_order_relaxed); }

// The most memory `work` held beyond what was held before it: through operator new, and
// through SQLite's own allocator, which does not use it.
inline std::int64_t peak_of(const std::function<void()>& work) {
  const std::int64_t before = live_bytes();
  reset_peak();
  sqlite3_memory_highwater(1);
  const std::int64_t sqlite_before = sqlite3_memory_used();
  work();
  return peak_bytes() - before + (sqlite3_memory_highwater(0) - sqlite_before);
}

inline void* allocate(std::size_t n, std::size_t align) {
  void* p = align <= alignof(std::max_align_t) ? std::malloc(n == 0 ? 1 : n)
                                               : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  note(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}

inline void release(void* p) noexcept {
  if (p == nullptr) return;
  note(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace corvane::alloc_meter

void* operator new(std::size_t n) { return corvane::alloc_meter::allocate(n, 0); }
void* operator new[](std::size_t n) { return corvane::alloc_meter::allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return corvane::alloc_meter::allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return corvane::alloc_meter::allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return corvane::alloc_meter::allocate(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { corvane::alloc_meter::release(p); }
void operator delete[](void* p) noexcept { corvane::alloc_meter::release(p); }
void operator delete(void* p, std::size_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete[](void* p, std::size_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { corvane::alloc_meter::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { corvane::alloc_meter::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { corvane::alloc_meter::release(p); }
