// Perceptual sets: greedy clustering of shots by hash distance, and the order of the sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <optional>
#include <vector>

#include "util/core_types.h"

namespace corvane {

// From this many hashed shots on, the distance matrices are built on the thread pool.
inline constexpr std::size_t kParallelMatrixMinShots = 128;

// Row t of both distance matrices: filled for the shots after t, 0 elsewhere.
struct DistanceRow {
  std::vector<float> weighted;
  std::vector<float> maximum;
};

DistanceRow distance_matrix_row(const std::vector<const HashPair*>& hashed, std::size_t t);

// An allocator that leaves new floats unset: the matrices are written whole by the threads
// that fill them, so serial zeroing (and its page faults) would only cost time.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using MatrixValues = std::vector<float, UninitializedAllocator<float>>;

// Both full symmetric matrices (row-major, size x size) of the hashed shots.
struct DistanceMatrices {
  std::size_t size = 0;
  MatrixValues weighted;
  MatrixValues maximum;
};

enum class MatrixThreads { Auto, Sequential, Parallel };

// Auto uses the pool from kParallelMatrixMinShots shots on; every mode gives equal matrices.
DistanceMatrices build_distance_matrices(const std::vector<const HashPair*>& hashed,
                                         MatrixThreads threads = MatrixThreads::Auto);

// One set id per shot, from 0 without gaps; shots without a pair get sets of their own after
// the sets of hashed shots.
std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold);

// The set ids 0..largest in visiting order: from the largest set, always on to the nearest
// unvisited set by medoid distance. Shots past the end of `hashes` count as unhashed. Empty
// when there are no shots, or when an id lies above the shot count (such ids are refused
// rather than making a set for every number up to them).
std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes);

}  // namespace corvane
