// Perceptual sets: greedy clustering of shots by hash distance, and the order of the sets.
//
// How the distances are kept: every pair of hashed shots is measured once per set of hashes
// and stored once, in the upper triangle row by row, as a 16-bit code of the pair's two bit
// counts (`DistanceMatrices`). A code book turns a code back into the pair's weighted and
// maximum distance. Codes are numbered by the lowest threshold that lets their pair join, so
// "this shot may join every member" is "the largest code over the members' rows lies below the
// threshold's bound". Hashes too long for 16-bit codes (never the program's own) are measured
// afresh where needed instead. A `ClusterWorkspace` keeps the codes and buffers between calls,
// so that re-clustering the same shots at another threshold measures nothing anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "util/core_types.h"

namespace corvane {

// From this many hashed shots on, the distance matrices are built on the thread pool.
inline constexpr std::size_t kParallelMatrixMinShots = 128;

// Memory for a matrix: large blocks are aligned for the system's huge pages and marked for
// them, so that first touching a matrix of a series costs tens of page faults, not tens of
// thousands.
void* allocate_matrix_memory(std::size_t bytes);
void free_matrix_memory(void* p, std::size_t bytes) noexcept;

// An allocator for matrices that leaves new elements unset: the matrices are written whole by
// the threads that fill them, so serial zeroing (and its page faults) would only cost time.
template <class T>
struct MatrixAllocator {
  using value_type = T;
  MatrixAllocator() = default;
  template <class U>
  MatrixAllocator(const MatrixAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_matrix_memory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_matrix_memory(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  friend bool operator==(const MatrixAllocator&, const MatrixAllocator<U>&) noexcept {
    return true;
  }
};

// The 16-bit codes of every pair of bit counts up to two maxima.
struct PairCodeBook {
  std::uint32_t max_double_gradient_bits = 0;
  std::uint32_t max_gradient_bits = 0;
  std::vector<std::uint16_t> code_of;  // by double-gradient bits x (max gradient bits + 1) + gradient bits
  std::vector<float> weighted;         // by code
  std::vector<float> maximum;          // by code
  std::vector<std::uint32_t> admitted_below;  // [t]: how many codes threshold t lets join

  // None when the maxima allow more than 65,535 pairs of counts: code 65,535 stays free to
  // mark shots that are in a set already.
  static std::optional<PairCodeBook> make(std::uint64_t max_double_gradient_bits,
                                          std::uint64_t max_gradient_bits);

  std::uint16_t code(std::uint32_t double_gradient_bits, std::uint32_t gradient_bits) const {
    return code_of[double_gradient_bits * (max_gradient_bits + 1) + gradient_bits];
  }
  // A pair joins at `threshold` exactly when its code lies below this bound.
  std::uint16_t join_bound(std::uint32_t threshold) const;
};

using MatrixCodes = std::vector<std::uint16_t, MatrixAllocator<std::uint16_t>>;

// Both distance matrices of the hashed shots, each pair (i < j) stored once as a code.
struct DistanceMatrices {
  std::size_t size = 0;
  PairCodeBook book;
  MatrixCodes codes;  // row i holds the pairs (i, i+1) ... (i, size-1)

  // The codes of the pairs (i, j) for j > i, indexed from the pair (i, i+1).
  const std::uint16_t* row(std::size_t i) const { return codes.data() + i * (2 * size - i - 1) / 2; }
  std::uint16_t code(std::size_t i, std::size_t j) const {  // i != j
    return i < j ? row(i)[j - i - 1] : row(j)[i - j - 1];
  }
  // The Part's two matrices: 0 on the diagonal, symmetric.
  float weighted(std::size_t i, std::size_t j) const { return i == j ? 0.0f : book.weighted[code(i, j)]; }
  float maximum(std::size_t i, std::size_t j) const { return i == j ? 0.0f : book.maximum[code(i, j)]; }
};

enum class MatrixThreads { Auto, Sequential, Parallel };

// Auto uses the pool from kParallelMatrixMinShots shots on; every mode gives equal matrices.
// None when the hashes are too long for 16-bit codes.
std::optional<DistanceMatrices> build_distance_matrices(const std::vector<const HashPair*>& hashed,
                                                        MatrixThreads threads = MatrixThreads::Auto);
// The same into `into`, reusing its memory and code book; false (and `into` emptied) when the
// hashes are too long for 16-bit codes.
bool build_distance_matrices(const std::vector<const HashPair*>& hashed, DistanceMatrices& into,
                             MatrixThreads threads = MatrixThreads::Auto);

// What clustering and ordering keep between calls on the same shots: the measured distances,
// rebuilt only when the hashes differ from the last call's, and the working buffers. The App
// keeps one for the threshold slider. For one thread at a time; a copy starts empty.
class ClusterWorkspace {
 public:
  ClusterWorkspace();
  ~ClusterWorkspace();
  ClusterWorkspace(const ClusterWorkspace&);
  ClusterWorkspace& operator=(const ClusterWorkspace&);
  ClusterWorkspace(ClusterWorkspace&&) noexcept;
  ClusterWorkspace& operator=(ClusterWorkspace&&) noexcept;

  // Frees the distances and buffers.
  void clear();

  struct State;
  State& state();  // made on first use

 private:
  std::unique_ptr<State> state_;
};

// One set id per shot, from 0 without gaps; shots without a pair get sets of their own after
// the sets of hashed shots.
std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold);
std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold, ClusterWorkspace& workspace);

// The set ids 0..largest in visiting order: from the largest set, always on to the nearest
// unvisited set by medoid distance. Shots past the end of `hashes` count as unhashed. Empty
// when there are no shots, or when an id lies above the shot count (such ids are refused
// rather than making a set for every number up to them). With a workspace that clustered the
// same hashes, the medoids are found from its stored distances.
std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes);
std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes,
                                          ClusterWorkspace& workspace);

}  // namespace corvane
