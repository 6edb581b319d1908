#include "similarity/cluster.h"

#include <algorithm>
#include <limits>
#include <numeric>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "similarity/hash.h"
#include "similarity/packed_pairs.h"
#include "similarity/popcount.h"

namespace corvane {

namespace {

constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kTaken = 0xffff;  // above every code: a shot already in a set

// The larger of the two cluster distances: a pair joins at a threshold at least this large.
CORVANE_ALWAYS_INLINE float join_distance(const ClusterDistance& d) {
  return d.weighted > d.maximum ? d.weighted : d.maximum;
}

// Bit counts of two hashed shots over their common lengths, for hashes of differing lengths.
struct LoosePairs {
  // Over common lengths that differ from pair to pair there is no triangle inequality.
  static constexpr bool kMetric = false;
  const HashPair* const* hashed;

  CORVANE_ALWAYS_INLINE PairBits bits(std::size_t i, std::size_t j) const {
    return {hamming_distance(hashed[i]->double_gradient_hash, hashed[j]->double_gradient_hash),
            hamming_distance(hashed[i]->gradient_hash, hashed[j]->gradient_hash)};
  }
};

CORVANE_ALWAYS_INLINE ClusterDistance distance_of(PairBits b) {
  return cluster_distance_from_bits(b.double_gradient, b.gradient);
}

// Calls `f` with the pair counter that suits the hashes: packed words when every hash of a
// kind has the same length (the zero padding then adds no differing bits), else the hashes.
template <class F>
void with_pairs(const std::vector<const HashPair*>& hashed, const HashPairTable& packed, F&& f) {
  if (!with_uniform_pairs(packed, f)) f(LoosePairs{hashed.data()});
}

// ---- the matrices -----------------------------------------------------------------------------

// Row t: the codes of the pairs (t, t+1) ... (t, n-1), one work item of the parallel build.
template <class Pairs>
CORVANE_ALWAYS_INLINE void distance_matrix_row(const Pairs& pairs, const PairCodeBook& book, std::size_t n,
                                               std::size_t t, std::uint16_t* out) {
  for (std::size_t u = t + 1; u < n; ++u) {
    const PairBits b = pairs.bits(t, u);
    *out++ = book.code(b.double_gradient, b.gradient);
  }
}

template <class Pairs>
void fill_rows(const Pairs& pairs, DistanceMatrices& m, std::size_t begin, std::size_t end) {
  std::uint16_t* codes = m.codes.data();
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    for (std::size_t t = begin; t < end; ++t)
      distance_matrix_row(pairs, m.book, m.size, t, codes + t * (2 * m.size - t - 1) / 2);
  });
}

void fill_matrices(const std::vector<const HashPair*>& hashed, const HashPairTable& packed,
                   DistanceMatrices& m, MatrixThreads threads) {
  const std::size_t n = hashed.size();
  m.size = n;
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  // A new, larger matrix is made without copying the old one, and a much smaller one gives
  // the old memory back.
  if (m.codes.capacity() < pairs || pairs < m.codes.capacity() / 2) MatrixCodes().swap(m.codes);
  m.codes.resize(pairs);
  const bool parallel =
      threads == MatrixThreads::Parallel || (threads == MatrixThreads::Auto && n >= kParallelMatrixMinShots);
  with_pairs(hashed, packed, [&](const auto& counter) {
    if (!parallel) {
      fill_rows(counter, m, 0, n);
      return;
    }
    // Each row is one work item writing only its own row. Isolated: a re-cluster runs on the
    // UI thread, which must not pick up the import pipeline's tasks while it waits here.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        fill_rows(counter, m, r.begin(), r.end());
      });
    });
  });
}

// ---- greedy complete linkage ------------------------------------------------------------------

// Both forms keep, for every later shot, the largest key over the rows of the set's members so
// far: a shot joins when that key admits it. Members are taken in shot order, so when a shot
// is tested every member before it has already added its row.

// From stored codes: a shot joins when the largest code lies below `bound`. Shots already in
// a set count as kTaken in every row, so the search for the next one to join is one scan.
std::uint64_t greedy_sets_from_codes(const DistanceMatrices& m, std::uint16_t bound,
                                     std::vector<std::uint16_t>& running, std::vector<std::uint16_t>& taken,
                                     std::vector<std::uint64_t>& set_of) {
  const std::size_t n = m.size;
  set_of.assign(n, kFree);
  running.resize(n);
  taken.assign(n, 0);
  std::uint16_t* run = running.data();
  std::uint16_t* out = taken.data();
  std::uint64_t next_id = 0;
  std::size_t end = n;  // shots from here on are all in sets already
  const auto join = [&](std::size_t shot) {
    set_of[shot] = next_id;
    out[shot] = kTaken;
  };
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (out[seed] == kTaken) continue;
    join(seed);
    while (end > seed + 1 && out[end - 1] == kTaken) --end;
    const std::uint16_t* first = m.row(seed);  // [k]: the pair (seed, seed + 1 + k)
    bool any = false;  // at low thresholds most seeds find no shot at all: one pass then
    for (std::size_t c = seed + 1; c < end; ++c) {
      run[c] = std::max(first[c - seed - 1], out[c]);
      any |= run[c] < bound;
    }
    for (std::size_t c = seed + 1; any; ++c) {
      // The next shot whose largest code so far is below the bound, blocks first.
      while (c + 16 <= end) {
        bool found = false;
        for (std::size_t k = 0; k < 16; ++k) found |= run[c + k] < bound;
        if (found) break;
        c += 16;
      }
      while (c < end && run[c] >= bound) ++c;
      if (c >= end) break;
      join(c);
      const std::uint16_t* row = m.row(c);
      for (std::size_t u = c + 1; u < end; ++u) run[u] = std::max(run[u], row[u - c - 1]);
    }
    ++next_id;
  }
  return next_id;
}

// Measured afresh, for hashes too long for codes: a shot joins when threshold >= the largest
// distance.
template <class Pairs>
CORVANE_ALWAYS_INLINE std::uint64_t greedy_sets_measured(const Pairs& pairs, std::size_t n, float limit,
                                                         std::vector<float>& running,
                                                         std::vector<std::uint64_t>& set_of) {
  set_of.assign(n, kFree);
  running.resize(n);
  std::uint64_t next_id = 0;
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (set_of[seed] != kFree) continue;
    set_of[seed] = next_id;
    for (std::size_t c = seed + 1; c < n; ++c) running[c] = join_distance(distance_of(pairs.bits(seed, c)));
    for (std::size_t c = seed + 1; c < n; ++c) {
      // Written as "limit >= x" so that a NaN distance keeps the shot out.
      if (set_of[c] != kFree || !(limit >= running[c])) continue;
      set_of[c] = next_id;
      for (std::size_t u = c + 1; u < n; ++u)
        running[u] = std::max(running[u], join_distance(distance_of(pairs.bits(c, u))));
    }
    ++next_id;
  }
  return next_id;
}

// ---- ordering ---------------------------------------------------------------------------------

// The member whose sum of weighted distances to the others is smallest, the earlier one on
// equal sums. Each sum adds its terms in member order, as a plain double loop would.
template <class Weight>
CORVANE_ALWAYS_INLINE std::size_t smallest_sum(std::size_t count, std::vector<float>& sums,
                                               const Weight& weight) {
  sums.assign(count, 0.0f);
  float* sum = sums.data();
  // Four members' rows at a time, so four sums grow side by side; every sum still receives
  // the same terms in the same order as row after row would give it.
  constexpr std::size_t kRows = 4;
  std::size_t a = 0;
  for (; a + kRows <= count; a += kRows) {
    for (std::size_t r = 0; r < kRows; ++r)  // the pairs within the four, row by row
      for (std::size_t b = a + r + 1; b < a + kRows; ++b) {
        const float d = weight(a + r, b);
        sum[a + r] += d;
        sum[b] += d;
      }
    float own[kRows] = {sum[a], sum[a + 1], sum[a + 2], sum[a + 3]};
    for (std::size_t b = a + kRows; b < count; ++b) {
      float to_b = sum[b];
      for (std::size_t r = 0; r < kRows; ++r) {
        const float d = weight(a + r, b);
        own[r] += d;
        to_b += d;
      }
      sum[b] = to_b;
    }
    for (std::size_t r = 0; r < kRows; ++r) sum[a + r] = own[r];
  }
  for (; a < count; ++a) {
    float own = sum[a];  // held apart from the others, which it never aliases
    for (std::size_t b = a + 1; b < count; ++b) {
      const float d = weight(a, b);
      own += d;
      sum[b] += d;
    }
    sum[a] = own;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < count; ++i)
    if (sums[i] < sums[best]) best = i;
  return best;
}

// The unvisited sets that have a medoid, in id order, each with a lower bound on its medoid's
// distance from where the walk stands (see nearest_todo). A visited set is struck out; the
// list closes up once half of it is.
class WalkList {
 public:
  void start(const std::vector<std::uint32_t>& medoid_of_set) {
    set_.clear();
    medoid_.clear();
    reach_.clear();
    slot_.assign(medoid_of_set.size(), kNone);
    for (std::size_t k = 0; k < medoid_of_set.size(); ++k) {
      if (medoid_of_set[k] == kNone) continue;
      slot_[k] = static_cast<std::uint32_t>(set_.size());
      set_.push_back(static_cast<std::uint32_t>(k));
      medoid_.push_back(medoid_of_set[k]);
      reach_.push_back(0);
    }
    measure_.resize(set_.size());
    struck_ = 0;
    guess_ = kNone;
  }

  void strike(std::size_t set) {
    const std::uint32_t at = slot_[set];
    if (at == kNone || set_[at] == kNone) return;
    set_[at] = kNone;
    reach_[at] = kStruck;
    if (2 * ++struck_ > set_.size()) close_up();
  }

  std::size_t size() const { return set_.size(); }
  std::uint32_t set(std::size_t i) const { return set_[i]; }  // kNone when struck out
  std::uint32_t medoid(std::size_t i) const { return medoid_[i]; }
  std::uint64_t* reach() { return reach_.data(); }
  std::uint32_t* measure() { return measure_.data(); }
  std::uint32_t place(std::size_t set) const { return slot_[set]; }
  std::uint32_t guess() const { return guess_; }
  void set_guess(std::uint32_t set) { guess_ = set; }

  static constexpr std::uint64_t kStruck = std::numeric_limits<std::uint64_t>::max();

 private:
  void close_up() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < set_.size(); ++i) {
      if (set_[i] == kNone) continue;
      set_[kept] = set_[i];
      medoid_[kept] = medoid_[i];
      reach_[kept] = reach_[i];
      slot_[set_[kept]] = static_cast<std::uint32_t>(kept);
      ++kept;
    }
    set_.resize(kept);
    medoid_.resize(kept);
    reach_.resize(kept);
    struck_ = 0;
  }

  std::vector<std::uint32_t> set_;
  std::vector<std::uint32_t> medoid_;  // hashed index
  std::vector<std::uint64_t> reach_;   // kStruck once struck out, so never measured
  std::vector<std::uint32_t> slot_;    // per set id: its place, kNone without a medoid
  std::vector<std::uint32_t> measure_;
  std::size_t struck_ = 0;
  std::uint32_t guess_ = kNone;  // the runner-up of the last step, tried first
};

}  // namespace

// ---- matrix memory ----------------------------------------------------------------------------

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* allocate_matrix_memory(std::size_t bytes) {
  if (bytes < 2 * kHugePage) return ::operator new(bytes);
  void* p = ::operator new(bytes, std::align_val_t(kHugePage));
#if defined(__linux__)
  ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without it the pages are merely small
#endif
  return p;
}

void free_matrix_memory(void* p, std::size_t bytes) noexcept {
  if (bytes < 2 * kHugePage) {
    ::operator delete(p);
  } else {
    ::operator delete(p, std::align_val_t(kHugePage));
  }
}

// ---- code book --------------------------------------------------------------------------------

std::optional<PairCodeBook> PairCodeBook::make(std::uint64_t max_double_gradient_bits,
                                               std::uint64_t max_gradient_bits) {
  if (max_double_gradient_bits >= kTaken || max_gradient_bits >= kTaken ||
      (max_double_gradient_bits + 1) * (max_gradient_bits + 1) > kTaken) {
    return std::nullopt;
  }
  PairCodeBook book;
  book.max_double_gradient_bits = static_cast<std::uint32_t>(max_double_gradient_bits);
  book.max_gradient_bits = static_cast<std::uint32_t>(max_gradient_bits);
  const std::size_t count =
      static_cast<std::size_t>((max_double_gradient_bits + 1) * (max_gradient_bits + 1));

  // The lowest whole threshold that lets each pair of counts join: threshold >= both distances,
  // compared in floats, holds exactly from the distance rounded up (thresholds are whole and
  // the distances far below 2^24, where floats hold every whole number).
  std::vector<std::uint32_t> admission(count);
  std::uint32_t highest = 0;
  for (std::uint32_t dg = 0; dg <= book.max_double_gradient_bits; ++dg)
    for (std::uint32_t g = 0; g <= book.max_gradient_bits; ++g) {
      const float need = join_distance(cluster_distance_from_bits(dg, g));
      std::uint32_t a = static_cast<std::uint32_t>(need);
      if (static_cast<float>(a) < need) ++a;
      admission[dg * (book.max_gradient_bits + 1) + g] = a;
      highest = std::max(highest, a);
    }
  // Codes in order of admission: counting sort.
  book.admitted_below.assign(std::size_t{highest} + 1, 0);
  for (std::uint32_t a : admission) ++book.admitted_below[a];
  std::vector<std::uint32_t> next(book.admitted_below.size(), 0);
  std::uint32_t running = 0;
  for (std::size_t a = 0; a < book.admitted_below.size(); ++a) {
    next[a] = running;
    running += book.admitted_below[a];
    book.admitted_below[a] = running;
  }
  book.code_of.resize(count);
  book.weighted.resize(count);
  book.maximum.resize(count);
  for (std::uint32_t dg = 0; dg <= book.max_double_gradient_bits; ++dg)
    for (std::uint32_t g = 0; g <= book.max_gradient_bits; ++g) {
      const std::size_t index = dg * (book.max_gradient_bits + 1) + g;
      const std::uint32_t code = next[admission[index]]++;
      const ClusterDistance d = cluster_distance_from_bits(dg, g);
      book.code_of[index] = static_cast<std::uint16_t>(code);
      book.weighted[code] = d.weighted;
      book.maximum[code] = d.maximum;
    }
  return book;
}

std::uint16_t PairCodeBook::join_bound(std::uint32_t threshold) const {
  if (threshold >= admitted_below.size()) return static_cast<std::uint16_t>(code_of.size());
  return static_cast<std::uint16_t>(admitted_below[threshold]);
}

namespace {

// The code book for these hashes into `book`, kept when it fits already; false when the hashes
// are too long for codes.
bool ensure_code_book(const std::vector<const HashPair*>& hashed, PairCodeBook& book) {
  std::uint64_t dg_bytes = 0;
  std::uint64_t g_bytes = 0;
  for (const HashPair* p : hashed) {
    dg_bytes = std::max<std::uint64_t>(dg_bytes, p->double_gradient_hash.size());
    g_bytes = std::max<std::uint64_t>(g_bytes, p->gradient_hash.size());
  }
  if (!book.code_of.empty() && book.max_double_gradient_bits == 8 * dg_bytes &&
      book.max_gradient_bits == 8 * g_bytes) {
    return true;
  }
  std::optional<PairCodeBook> made = PairCodeBook::make(8 * dg_bytes, 8 * g_bytes);
  if (!made) {
    book = PairCodeBook{};
    return false;
  }
  book = std::move(*made);
  return true;
}

}  // namespace

bool build_distance_matrices(const std::vector<const HashPair*>& hashed, DistanceMatrices& into,
                             MatrixThreads threads) {
  if (!ensure_code_book(hashed, into.book)) {
    into = DistanceMatrices{};
    return false;
  }
  const HashPairTable packed(hashed);
  fill_matrices(hashed, packed, into, threads);
  return true;
}

std::optional<DistanceMatrices> build_distance_matrices(const std::vector<const HashPair*>& hashed,
                                                        MatrixThreads threads) {
  DistanceMatrices m;
  if (!build_distance_matrices(hashed, m, threads)) return std::nullopt;
  return m;
}

// ---- workspace --------------------------------------------------------------------------------

struct ClusterWorkspace::State {
  // The hashes everything below was made from.
  bool prepared = false;
  std::vector<std::optional<HashPair>> hashes;
  std::vector<const HashPair*> hashed;      // into `hashes`
  std::vector<std::size_t> shot_of;         // per hashed shot
  std::vector<std::uint32_t> hashed_index;  // per shot, kNone when unhashed
  HashPairTable packed;
  bool has_book = false;
  bool matrices_ready = false;
  DistanceMatrices matrices;

  // Buffers of the greedy pass.
  std::vector<std::uint16_t> running_codes;
  std::vector<std::uint16_t> taken;
  std::vector<float> running_distances;
  std::vector<std::uint64_t> set_of;

  // Buffers of the ordering.
  std::vector<std::size_t> set_size;
  std::vector<std::size_t> member_start;
  std::vector<std::uint32_t> members;  // hashed indices, set by set, in shot order
  std::vector<std::uint32_t> medoid;   // per set, kNone without a hashed member
  std::vector<float> sums;
  std::vector<std::uint32_t> by_size;
  std::vector<char> visited;
  WalkList walk;

  // Takes these hashes as the ones to work on; what was made from other hashes is dropped.
  void prepare(const std::vector<std::optional<HashPair>>& input) {
    if (prepared && input == hashes) return;
    prepared = true;
    matrices_ready = false;
    hashes = input;
    hashed.clear();
    shot_of.clear();
    hashed_index.assign(hashes.size(), kNone);
    for (std::size_t s = 0; s < hashes.size(); ++s)
      if (hashes[s].has_value()) {
        hashed_index[s] = static_cast<std::uint32_t>(hashed.size());
        hashed.push_back(&*hashes[s]);
        shot_of.push_back(s);
      }
    packed = HashPairTable(hashed);
    has_book = ensure_code_book(hashed, matrices.book);
    if (!has_book) matrices = DistanceMatrices{};
  }

  void ensure_matrices() {
    if (matrices_ready || !has_book) return;
    fill_matrices(hashed, packed, matrices, MatrixThreads::Auto);
    matrices_ready = true;
  }
};

ClusterWorkspace::ClusterWorkspace() = default;
ClusterWorkspace::~ClusterWorkspace() = default;
ClusterWorkspace::ClusterWorkspace(const ClusterWorkspace&) {}
ClusterWorkspace& ClusterWorkspace::operator=(const ClusterWorkspace& other) {
  if (this != &other) clear();
  return *this;
}
ClusterWorkspace::ClusterWorkspace(ClusterWorkspace&&) noexcept = default;
ClusterWorkspace& ClusterWorkspace::operator=(ClusterWorkspace&&) noexcept = default;

void ClusterWorkspace::clear() { state_.reset(); }

ClusterWorkspace::State& ClusterWorkspace::state() {
  if (!state_) state_ = std::make_unique<State>();
  return *state_;
}

// ---- clustering -------------------------------------------------------------------------------

std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold) {
  ClusterWorkspace workspace;
  return cluster_shots(hashes, threshold, workspace);
}

std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold, ClusterWorkspace& workspace) {
  ClusterWorkspace::State& s = workspace.state();
  s.prepare(hashes);
  s.ensure_matrices();
  std::uint64_t next_id = 0;
  if (s.matrices_ready) {
    next_id = greedy_sets_from_codes(s.matrices, s.matrices.book.join_bound(threshold), s.running_codes,
                                     s.taken, s.set_of);
  } else {
    with_pairs(s.hashed, s.packed, [&](const auto& pairs) {
      with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
        next_id = greedy_sets_measured(pairs, s.hashed.size(), static_cast<float>(threshold),
                                       s.running_distances, s.set_of);
      });
    });
  }

  std::vector<std::uint64_t> ids(hashes.size(), 0);
  for (std::size_t k = 0; k < s.shot_of.size(); ++k) ids[s.shot_of[k]] = s.set_of[k];
  for (std::size_t shot = 0; shot < hashes.size(); ++shot)
    if (!hashes[shot].has_value()) ids[shot] = next_id++;
  return ids;
}

// ---- ordering ---------------------------------------------------------------------------------

namespace {

// Sizes, hashed members and medoid of every set.
void find_medoids(ClusterWorkspace::State& s, const std::vector<std::uint64_t>& set_ids, std::size_t sets) {
  const std::size_t n = set_ids.size();
  s.set_size.assign(sets, 0);
  s.member_start.assign(sets + 1, 0);
  for (std::size_t shot = 0; shot < n; ++shot) {
    ++s.set_size[set_ids[shot]];
    if (shot < s.hashed_index.size() && s.hashed_index[shot] != kNone) ++s.member_start[set_ids[shot] + 1];
  }
  std::partial_sum(s.member_start.begin(), s.member_start.end(), s.member_start.begin());
  s.members.resize(s.member_start[sets]);
  {
    std::vector<std::size_t>& fill = s.member_start;  // advanced while filling, then restored
    for (std::size_t shot = 0; shot < n; ++shot)
      if (shot < s.hashed_index.size() && s.hashed_index[shot] != kNone)
        s.members[fill[set_ids[shot]]++] = s.hashed_index[shot];
    for (std::size_t k = sets; k > 0; --k) fill[k] = fill[k - 1];
    fill[0] = 0;
  }

  s.medoid.assign(sets, kNone);
  for (std::size_t k = 0; k < sets; ++k) {
    const std::uint32_t* mem = s.members.data() + s.member_start[k];
    const std::size_t count = s.member_start[k + 1] - s.member_start[k];
    if (count == 0) continue;
    std::size_t best = 0;
    if (count > 1 && s.matrices_ready) {
      const DistanceMatrices& m = s.matrices;
      const float* weighted = m.book.weighted.data();
      best = smallest_sum(count, s.sums, [&](std::size_t a, std::size_t b) CORVANE_ALWAYS_INLINE_LAMBDA {
        return weighted[m.row(mem[a])[mem[b] - mem[a] - 1]];
      });
    } else if (count > 1) {
      with_pairs(s.hashed, s.packed, [&](const auto& pairs) {
        with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
          best = smallest_sum(count, s.sums, [&](std::size_t a, std::size_t b) CORVANE_ALWAYS_INLINE_LAMBDA {
            return distance_of(pairs.bits(mem[a], mem[b])).weighted;
          });
        });
      });
    }
    s.medoid[k] = mem[best];
  }
}

// The weighted distance in exact whole units: 0.7f and 0.3f are 23488102 and 10066330 units
// of 2^-25, so this is 2^25 times the real value that the float distance rounds. Sums and
// differences of these are exact, so they obey the triangle inequality where the floats do
// not quite.
constexpr std::uint64_t kDoubleGradientUnits = 23488102;
constexpr std::uint64_t kGradientUnits = 10066330;
static_assert(double(0.7f) * 33554432.0 == double(kDoubleGradientUnits));
static_assert(double(0.3f) * 33554432.0 == double(kGradientUnits));

CORVANE_ALWAYS_INLINE std::uint64_t exact_units(PairBits b) {
  return kDoubleGradientUnits * b.double_gradient + kGradientUnits * b.gradient;
}

// How far above `best` (in units) a distance must be for its float to be certainly larger:
// each float distance lies within a factor 1 +- 2^-22 of its real value (two products and a
// sum, each rounded to nearest), so 2^-20 of the value is room enough.
CORVANE_ALWAYS_INLINE std::uint64_t certainly_above(std::uint64_t best) { return best + (best >> 20) + 1; }

// The unvisited set nearest to the medoid `from` of the set `at`, which leaves the list; `at`
// itself when none is left. Strictly smaller wins, so among equal distances the lowest id
// stays.
//
// Where the distances are true distances, only sets that may beat a first guess are measured:
// `reach` minus `walked` is a lower bound on a set's distance from here. It is the set's exact
// distance from where it was last measured plus the walk's length up to there, and the walk
// has since moved at most `walked` minus that length away. A set above the guess by more than
// rounding could not have won, so the answer is the same as measuring all.
template <class Pairs>
CORVANE_ALWAYS_INLINE std::size_t nearest_todo(const Pairs& pairs, std::uint32_t from, std::size_t at,
                                               std::uint64_t walked, const std::vector<char>& visited,
                                               WalkList& w, std::uint64_t& step) {
  w.strike(at);
  const std::size_t count = w.size();
  std::size_t next = at;
  float best = std::numeric_limits<float>::infinity();
  if constexpr (!Pairs::kMetric) {
    for (std::size_t i = 0; i < count; ++i) {
      if (w.set(i) == kNone) continue;
      const float d = distance_of(pairs.bits(from, w.medoid(i))).weighted;
      if (d < best) {
        best = d;
        next = w.set(i);
      }
    }
    return next;
  } else {
    std::size_t guess = w.guess() != kNone && visited[w.guess()] == 0 ? w.place(w.guess()) : kNone;
    for (std::size_t i = 0; guess == kNone && i < count; ++i)
      if (w.set(i) != kNone) guess = i;
    if (guess == kNone) return at;  // none left
    std::uint64_t* reach = w.reach();
    std::uint32_t* measure = w.measure();
    const std::uint64_t skip_above = walked + certainly_above(exact_units(pairs.bits(from, w.medoid(guess))));
    std::size_t to_measure = 0;
    for (std::size_t i = 0; i < count; ++i) {
      measure[to_measure] = static_cast<std::uint32_t>(i);
      to_measure += reach[i] <= skip_above ? 1 : 0;
    }
    std::uint32_t runner_up = kNone;
    float runner_up_distance = best;
    std::uint64_t best_units = 0;
    for (std::size_t j = 0; j < to_measure; ++j) {
      const std::size_t i = measure[j];
      const PairBits b = pairs.bits(from, w.medoid(i));
      const float d = distance_of(b).weighted;
      reach[i] = exact_units(b) + walked;
      if (d < best) {  // in id order, so the lowest id among equals stays
        runner_up = static_cast<std::uint32_t>(next);
        runner_up_distance = best;
        best = d;
        next = w.set(i);
        best_units = exact_units(b);
      } else if (d < runner_up_distance) {
        runner_up = w.set(i);
        runner_up_distance = d;
      }
    }
    w.set_guess(runner_up != at ? runner_up : kNone);
    step = best_units;
    return next;
  }
}

// The nearest-neighbour walk over the sets from the largest one.
template <class Pairs>
CORVANE_ALWAYS_INLINE void walk_sets(ClusterWorkspace::State& s, const Pairs& pairs, std::size_t sets,
                                     std::vector<std::uint64_t>& order) {
  // Sets by size, largest first and the lowest id among equals: the first unvisited one is
  // where the walk goes when no unvisited set has a distance.
  s.by_size.resize(sets);
  std::iota(s.by_size.begin(), s.by_size.end(), 0u);
  std::stable_sort(s.by_size.begin(), s.by_size.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return s.set_size[a] > s.set_size[b]; });
  std::size_t by_size_at = 0;
  s.visited.assign(sets, 0);
  const auto largest_unvisited = [&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    while (s.visited[s.by_size[by_size_at]] != 0) ++by_size_at;
    return static_cast<std::size_t>(s.by_size[by_size_at]);
  };
  WalkList& w = s.walk;
  w.start(s.medoid);

  const Pairs local = pairs;
  // The walk's length so far in exact units; a move by the size rule counts as the farthest
  // any two hashes can be, so every bound then starts over.
  std::uint64_t walked = 0;
  std::uint64_t farthest = 0;
  if constexpr (Pairs::kMetric) {
    farthest = exact_units(PairBits{local.most_double_gradient_bits(), local.most_gradient_bits()});
  }
  std::size_t at = largest_unvisited();
  for (;;) {
    s.visited[at] = 1;
    order.push_back(at);
    if (order.size() == sets) break;
    std::size_t next = sets;
    if (s.medoid[at] != kNone) {
      std::uint64_t step = 0;
      const std::size_t nearest = nearest_todo(local, s.medoid[at], at, walked, s.visited, w, step);
      if (nearest != at) {
        next = nearest;
        walked += step;
      }
    }
    if (next == sets) {
      next = largest_unvisited();
      walked += farthest;
    }
    at = next;
  }
}

}  // namespace

std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes) {
  ClusterWorkspace workspace;
  return order_clusters(set_ids, hashes, workspace);
}

std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes,
                                          ClusterWorkspace& workspace) {
  const std::size_t n = set_ids.size();
  if (n == 0) return {};
  const std::uint64_t largest = *std::max_element(set_ids.begin(), set_ids.end());
  if (largest > n) return {};
  const std::size_t sets = static_cast<std::size_t>(largest) + 1;

  ClusterWorkspace::State& s = workspace.state();
  s.prepare(hashes);
  find_medoids(s, set_ids, sets);
  std::vector<std::uint64_t> order;
  order.reserve(sets);
  with_pairs(s.hashed, s.packed, [&](const auto& pairs) {
    with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA { walk_sets(s, pairs, sets, order); });
  });
  return order;
}

}  // namespace corvane
