// Every result and tie order pinned: digests of the set ids, orders and matrices that the plain
// full-matrix computation gives, over timelines of 127, 128, 300 and 3,000 shots, at thresholds
// across the whole slider.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "similarity/cluster.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using Hashes = std::vector<std::optional<HashPair>>;

// Picks the generator in make_input: Standard has 32- and 18-byte hashes, MixedLengths has the
// same hashes with every fifth gradient hash a byte short, Long has 64- and 40-byte hashes, and
// Ties has a few prefix patterns that give many equal distances.
enum class Input { Standard, MixedLengths, Long, Ties };

// About ten shots per scene, each some flipped bits off its scene; every 37th shot unhashed.
// `mixed` shortens every fifth gradient hash by a byte.
Hashes scene_hashes(std::size_t n, unsigned seed, std::size_t g_len, std::size_t dg_len, bool mixed) {
  // std::mt19937 gives the same sequence for a seed on every standard library, so the same input
  // is rebuilt on each run and the pinned digests stay valid.
  std::mt19937 rng(seed);
  // One scene per ten shots, and at least one so that the modulo below never divides by zero for
  // fewer than ten shots; for example, 127 shots give 12 scenes and 3,000 give 300.
  std::vector<HashPair> scenes(std::max<std::size_t>(1, n / 10));
  for (auto& s : scenes) {
    s.gradient_hash.resize(g_len);
    s.double_gradient_hash.resize(dg_len);
    for (auto& b : s.gradient_hash) b = std::uint8_t(rng());
    for (auto& b : s.double_gradient_hash) b = std::uint8_t(rng());
  }
  Hashes out;
  for (std::size_t i = 0; i < n; ++i) {
    // This is a copy, so the flips below change only this shot and never the scene that later
    // shots are drawn from.
    HashPair p = scenes[rng() % scenes.size()];
    // Makes 0 to 29 flips, each toggling one bit of one of the two hashes; a bit flipped twice
    // returns to its value, so a shot is at most that many bits from its scene.
    for (int f = int(rng() % 30); f > 0; --f) {
      if (rng() % 2) p.gradient_hash[rng() % g_len] ^= std::uint8_t(1u << (rng() % 8));
      else p.double_gradient_hash[rng() % dg_len] ^= std::uint8_t(1u << (rng() % 8));
    }
    // Trimming draws no random numbers, so MixedLengths sees the very same scenes and flips as
    // Standard with its seed and differs only in the bytes removed here, at shots 0, 5, 10 and so
    // on.
    if (mixed && i % 5 == 0) p.gradient_hash.pop_back();
    // The unhashed shot has already used its draws, so dropping it does not shift the hashes of
    // later shots; shots 36, 73, 110 and so on are left out, which is 81 of 3,000.
    if (i % 37 == 36) out.emplace_back();
    else out.push_back(std::move(p));
  }
  return out;
}

// Few distinct patterns of a handful of bits each: many equal distances and equal sums.
Hashes tie_hashes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Hashes out;
  for (std::size_t i = 0; i < n; ++i) {
    // Every tie shot starts from zeroed 32- and 18-byte hashes, so only the prefix lengths below
    // tell shots apart.
    HashPair p{std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(18, 0)};
    // g is 0, 8, 16, 24 or 32 bits and dg is 0, 4 or 8 bits, which makes only 15 distinct
    // patterns; two patterns differ by |g1 - g2| and |dg1 - dg2| bits.
    const int g = int(rng() % 5) * 8, dg = int(rng() % 3) * 4;
    // k >> 3 selects the byte and k & 7 the bit, so g = 16 sets bytes 0 and 1 to 0xff.
    for (int k = 0; k < g; ++k) p.gradient_hash[k >> 3] |= std::uint8_t(1u << (k & 7));
    for (int k = 0; k < dg; ++k) p.double_gradient_hash[k >> 3] |= std::uint8_t(1u << (k & 7));
    // Shots 10, 21, 32 and so on are unhashed, after both counts were drawn, so later shots keep
    // their draws.
    if (i % 11 == 10) out.emplace_back();
    else out.push_back(std::move(p));
  }
  return out;
}

Hashes make_input(Input input, std::size_t n) {
  // The seed follows the shot count, so each size gets its own hashes; Standard and MixedLengths
  // share seed + 32, which is why they match apart from the trimmed bytes.
  const unsigned seed = unsigned(n) * 3;
  switch (input) {
    case Input::Standard: return scene_hashes(n, seed + 32, 32, 18, false);
    case Input::MixedLengths: return scene_hashes(n, seed + 32, 32, 18, true);
    case Input::Long: return scene_hashes(n, seed + 64, 64, 40, false);  // too long for codes
    case Input::Ties: return tie_hashes(n, unsigned(n));
  }
  // This return is reached only for a value that names no enumerator, and it gives no shots.
  return {};
}

const char* input_name(Input input) {
  switch (input) {
    case Input::Standard: return "standard";
    case Input::MixedLengths: return "mixed lengths";
    case Input::Long: return "long";
    case Input::Ties: return "ties";
  }
  return "";
}

// The shifts take the bytes low byte first whatever the host's byte order, so a digest is the same
// on every platform.
std::uint64_t digest(const std::vector<std::uint64_t>& values) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the count and the values' bytes
  const auto mix = [&](std::uint64_t x) {
    for (int k = 0; k < 8; ++k) {
      h ^= (x >> (8 * k)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  // The count goes in first, so lists of different lengths also mix a different first word.
  mix(values.size());
  for (std::uint64_t v : values) mix(v);
  return h;
}

// One expected row for a timeline at one threshold.
struct ClusterDigest {
  Input input;
  std::size_t shots;
  std::uint32_t threshold;
  std::uint64_t ids;    // cluster_shots
  std::uint64_t order;  // order_clusters of those ids
};

// order_clusters of given ids: one set of all shots, a set per shot, ids spread over a third.
struct OrderDigest {
  Input input;
  std::size_t shots;
  std::uint64_t one_set;
  std::uint64_t set_per_shot;
  std::uint64_t spread;
};

// Both full matrices, entry by entry: the weighted distance's bits above the maximum's.
struct MatrixDigest {
  Input input;
  // The shot count passed to make_input; the matrices cover only the hashed shots among them, so
  // unhashed ones shrink n.
  std::size_t hashed_shots_of;
  std::uint64_t entries;
};

// Rows with the same input and shot count sit next to each other with rising thresholds. The test
// rebuilds hashes only when that pair changes, and the shared workspace moves through the
// thresholds in this order.
const ClusterDigest kClusterDigests[] = {
    {Input::Standard, 127, 0, 0xb65e7cf7e3379f54ull, 0x19c78f35e0e00a1cull},
    {Input::Standard, 127, 5, 0xd99828cc45f7563dull, 0xab1f39916dfa3e02ull},
    {Input::Standard, 127, 12, 0xd8c103eb5edafc19ull, 0x4a3e5d5bb5ca3ce2ull},
    {Input::Standard, 127, 20, 0xedcf4e0178478d94ull, 0x56f17849d0f36430ull},
    {Input::Standard, 127, 35, 0x9720f66278facc1aull, 0x6ea5f1d21daf3fe3ull},
    {Input::Standard, 127, 50, 0x9720f66278facc1aull, 0x6ea5f1d21daf3fe3ull},
    {Input::Standard, 127, 80, 0x9720f66278facc1aull, 0x6ea5f1d21daf3fe3ull},
    {Input::Standard, 127, 100, 0x9720f66278facc1aull, 0x6ea5f1d21daf3fe3ull},
    {Input::Standard, 127, 120, 0x45d4421a23be2393ull, 0x822e6011fad57913ull},
    {Input::Standard, 127, 130, 0x28bc554ec7a61551ull, 0x2cfad4ead6af0e03ull},
    {Input::Standard, 127, 140, 0xce19499b8b08d878ull, 0xe15bfbbf358e11a3ull},
    {Input::Standard, 127, 256, 0x2ef0331dc808f27cull, 0x43cb46b969d63167ull},
    {Input::Standard, 128, 0, 0x3710ebb596991622ull, 0xec09e046c819b3fcull},
    {Input::Standard, 128, 5, 0xd08920371531b9ccull, 0x976cd326ced65cb7ull},
    {Input::Standard, 128, 12, 0xf7ded3ea7e8c0caeull, 0xabc1ac050c686442ull},
    {Input::Standard, 128, 20, 0xe2e58fa9bb90d646ull, 0xc14d3f303d1f9703ull},
    {Input::Standard, 128, 35, 0xdb045ad91fc5286cull, 0x0bc44498916b7023ull},
    {Input::Standard, 128, 50, 0xdb045ad91fc5286cull, 0x0bc44498916b7023ull},
    {Input::Standard, 128, 80, 0xdb045ad91fc5286cull, 0x0bc44498916b7023ull},
    {Input::Standard, 128, 100, 0xdb045ad91fc5286cull, 0x0bc44498916b7023ull},
    {Input::Standard, 128, 120, 0x49d88c5a6183a6a2ull, 0xe1de342bcf95ab10ull},
    {Input::Standard, 128, 130, 0x68fe79d7e3784a0dull, 0x6d20a7dca5cc8c2full},
    {Input::Standard, 128, 140, 0xafb04a819a4c6384ull, 0x2c24de68f8e1800bull},
    {Input::Standard, 128, 256, 0x3998f07df79872e3ull, 0x43cb46b969d63167ull},
    {Input::Standard, 300, 0, 0x40fade85f3da07c0ull, 0xeeda9b08255a06f0ull},
    {Input::Standard, 300, 5, 0x128641856b2f9b9aull, 0xb335e44336322b4bull},
    {Input::Standard, 300, 12, 0xf9b9f682c1ef2c74ull, 0x7ab15ad976366543ull},
    {Input::Standard, 300, 20, 0xda57b32b058e3decull, 0x2699d21a0c0bd682ull},
    {Input::Standard, 300, 35, 0x19fca1e8f9f4028cull, 0x8b3e5380c8d1fa84ull},
    {Input::Standard, 300, 50, 0x19fca1e8f9f4028cull, 0x8b3e5380c8d1fa84ull},
    {Input::Standard, 300, 80, 0x19fca1e8f9f4028cull, 0x8b3e5380c8d1fa84ull},
    {Input::Standard, 300, 100, 0x19fca1e8f9f4028cull, 0x8b3e5380c8d1fa84ull},
    {Input::Standard, 300, 120, 0xccdd35070c50e7eaull, 0xec4e2bf42d4d6922ull},
    {Input::Standard, 300, 130, 0xa28f31c383dd519full, 0xf430a949d7100ea3ull},
    {Input::Standard, 300, 140, 0xc2f19ef9bb0e29dcull, 0x5c7a14a4b634cb03ull},
    {Input::Standard, 300, 256, 0xa19249ca4e9757bcull, 0x0553bd1ddf15c802ull},
    {Input::Standard, 3000, 0, 0x1d93fd82ce28b683ull, 0x0aa476efb61e883aull},
    {Input::Standard, 3000, 5, 0x2a6da3ec5db5f303ull, 0xb91a38c5b7dab236ull},
    {Input::Standard, 3000, 12, 0x5f050af95b2c0244ull, 0x4bc01f08f60da41dull},
    {Input::Standard, 3000, 20, 0x36440fee157882faull, 0x4ce427c5fbd0c5b4ull},
    {Input::Standard, 3000, 35, 0xe61e926bae05123cull, 0x1dec798c8bd0e32full},
    {Input::Standard, 3000, 50, 0xd62e4f3850051b20ull, 0xebf99ed019466122ull},
    {Input::Standard, 3000, 80, 0xd62e4f3850051b20ull, 0xebf99ed019466122ull},
    {Input::Standard, 3000, 100, 0x5355f5f5c360894aull, 0x63b6dd03a590f51full},
    {Input::Standard, 3000, 120, 0x5316e3527a5322e3ull, 0xb4fed8f903c4fc18ull},
    {Input::Standard, 3000, 130, 0xe95f728ef9ca2b0aull, 0xab96255cda089887ull},
    {Input::Standard, 3000, 140, 0xb0af6104a517a39aull, 0x68a2249b68caa9ccull},
    {Input::Standard, 3000, 256, 0x2c1ebc60442af34full, 0xe1db428fea74ed90ull},
    {Input::MixedLengths, 300, 0, 0x40fade85f3da07c0ull, 0xe6e14a6811a448f0ull},
    {Input::MixedLengths, 300, 5, 0xa764e5c54a2224b7ull, 0x4c367a59a76dfd6eull},
    {Input::MixedLengths, 300, 12, 0x9284631d8ed5f9d3ull, 0x429cc02111fde0c3ull},
    {Input::MixedLengths, 300, 20, 0xeb74718e5fa9f827ull, 0xea68459e44a3dc8bull},
    {Input::MixedLengths, 300, 35, 0x19fca1e8f9f4028cull, 0xa3ef73894fcc33a4ull},
    {Input::MixedLengths, 300, 50, 0x19fca1e8f9f4028cull, 0xa3ef73894fcc33a4ull},
    {Input::MixedLengths, 300, 80, 0x19fca1e8f9f4028cull, 0xa3ef73894fcc33a4ull},
    {Input::MixedLengths, 300, 100, 0x19fca1e8f9f4028cull, 0xa3ef73894fcc33a4ull},
    {Input::MixedLengths, 300, 120, 0x50f0085bdf16afddull, 0x3c7c3ffe7bcb18afull},
    {Input::MixedLengths, 300, 130, 0x1d3af99f309b2dacull, 0xe5f7d51c570267f8ull},
    {Input::MixedLengths, 300, 140, 0x0ce78ff34ee8477cull, 0xe3d70a7078945ac3ull},
    {Input::MixedLengths, 300, 256, 0xa19249ca4e9757bcull, 0x0553bd1ddf15c802ull},
    {Input::Long, 300, 0, 0xfc814c3ec524aca1ull, 0x95c0e2c6e4c49fb3ull},
    {Input::Long, 300, 5, 0xf88abf12682db4edull, 0xca108714f82a5163ull},
    {Input::Long, 300, 12, 0xf7bba799af6be546ull, 0x89109f95150b1d1full},
    {Input::Long, 300, 20, 0x16f2de3447b676bcull, 0x3dd45e72a112a962ull},
    {Input::Long, 300, 35, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 50, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 80, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 100, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 120, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 130, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 140, 0xff6b7b645c516d33ull, 0x55fd6565e870f444ull},
    {Input::Long, 300, 256, 0x9f902ccd3987d33full, 0x28a8d280a7c2aeb8ull},
    {Input::Ties, 300, 0, 0xfdf1d980caafad7bull, 0xc79b8b0f85ed55e8ull},
    {Input::Ties, 300, 5, 0x8ad2e087163dae17ull, 0x29d6b40b712b3a42ull},
    {Input::Ties, 300, 12, 0x985b10e12d1f4cd7ull, 0x5ab3e11da13d2dbcull},
    {Input::Ties, 300, 20, 0x5fcd151bcd950a28ull, 0xdb5e68b4ba9e1f82ull},
    {Input::Ties, 300, 35, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 50, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 80, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 100, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 120, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 130, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 140, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 300, 256, 0xcb95040dd99cc234ull, 0xd076a3ccbc945d7full},
    {Input::Ties, 3000, 0, 0x3955557590c42736ull, 0x116c6acf62066023ull},
    {Input::Ties, 3000, 5, 0x65ab76dab9702df2ull, 0xce9c987bc1f5051bull},
    {Input::Ties, 3000, 12, 0x108d8fa81729a15eull, 0xfddf9550b7a53aefull},
    {Input::Ties, 3000, 20, 0xd99fda92395ea6dfull, 0x0b3280b5ad17933bull},
    {Input::Ties, 3000, 35, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 50, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 80, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 100, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 120, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 130, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 140, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
    {Input::Ties, 3000, 256, 0xda04e3ad3629dc09ull, 0x3a23cb615f09f172ull},
};

// one_set is the same in every row, because ids that are all 0 give a single set, which can only
// be walked as itself whatever the hashes.
const OrderDigest kOrderDigests[] = {
    {Input::Standard, 127, 0x5420115802dc1402ull, 0x3e9c98adae819d63ull, 0x7a0c3f6a4e6b2603ull},
    {Input::Standard, 128, 0x5420115802dc1402ull, 0xd8dfab1a95eb6463ull, 0x959124e4124796c3ull},
    {Input::Standard, 300, 0x5420115802dc1402ull, 0xd0ecbbf3b9257f70ull, 0x84413e8434fc98c2ull},
    {Input::Standard, 3000, 0x5420115802dc1402ull, 0x17be58610bf50b5aull, 0xc2ff02277fcd6612ull},
    {Input::MixedLengths, 300, 0x5420115802dc1402ull, 0x92ed5760b55c2decull, 0x950b6bb41cdf9522ull},
    {Input::Long, 300, 0x5420115802dc1402ull, 0x2945165f3607f588ull, 0xb87bb260976962c2ull},
    {Input::Ties, 300, 0x5420115802dc1402ull, 0x0970872c649cc1b4ull, 0x700d1bdcecea68c2ull},
    {Input::Ties, 3000, 0x5420115802dc1402ull, 0x7c1d5b8039bf0932ull, 0x0e8e96d46ba44cfeull},
};

// One row per input and size, matching the rows of the other two tables.
const MatrixDigest kMatrixDigests[] = {
    {Input::Standard, 127, 0xcd16e509fc08e06full},
    {Input::Standard, 128, 0x544521955a5f1a31ull},
    {Input::Standard, 300, 0x041cbf3b5214e415ull},
    {Input::Standard, 3000, 0xcee26b6f9f7afeb5ull},
    {Input::MixedLengths, 300, 0x048c85b31aaf4071ull},
    {Input::Long, 300, 0xc011786b739abaf5ull},
    {Input::Ties, 300, 0x8a66787af9eb9f36ull},
    {Input::Ties, 3000, 0x1ce11b5ccc132054ull},
};

// The pointers point into hashes and stay valid only while it lives unchanged. Position i in the
// result is the i-th hashed shot, not shot i.
std::vector<const HashPair*> hashed_of(const Hashes& hashes) {
  std::vector<const HashPair*> out;
  for (const auto& h : hashes)
    if (h) out.push_back(&*h);
  return out;
}

// Comparing raw bits makes the checks exact: it tells -0.0 from +0.0 and makes a NaN equal to a
// NaN with the same bits, which == would not.
std::uint64_t bits_of(float f) {
  std::uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(ClusterGolden, SetsAndOrdersAcrossTheSlider) {
  // No row has 0 shots, so the first row always builds its hashes.
  Input last_input = Input::Long;
  std::size_t last_shots = 0;
  Hashes hashes;
  ClusterWorkspace slider;  // one workspace for every threshold of a timeline, as the App keeps it
  for (const ClusterDigest& g : kClusterDigests) {
    if (g.input != last_input || g.shots != last_shots) {
      // The workspace is not cleared here, so each new timeline also checks that it notices hashes
      // different from those it last saw.
      hashes = make_input(g.input, g.shots);
      last_input = g.input;
      last_shots = g.shots;
    }
    // At each threshold the workspace left by the lower thresholds before it is reused, as a
    // slider would drag it.
    const auto ids = cluster_shots(hashes, g.threshold, slider);
    EXPECT_EQ(digest(ids), g.ids) << input_name(g.input) << " " << g.shots << " at " << g.threshold;
    // Orders the ids just computed, using the same workspace that computed them.
    EXPECT_EQ(digest(order_clusters(ids, hashes, slider)), g.order)
        << input_name(g.input) << " " << g.shots << " at " << g.threshold;
    if (g.shots <= 300) {  // the one-off forms, which measure the medoids' pairs afresh
      // The one-off form must reach the very same pinned digest, so the two forms have to agree
      // exactly, not just closely.
      EXPECT_EQ(digest(cluster_shots(hashes, g.threshold)), g.ids);
      EXPECT_EQ(digest(order_clusters(ids, hashes)), g.order);
    }
  }
}

TEST(ClusterGolden, OrdersOfGivenIds) {
  for (const OrderDigest& g : kOrderDigests) {
    const Hashes hashes = make_input(g.input, g.shots);
    // one puts every shot in set 0 and each gives every shot its own id, unhashed shots included;
    // spread is filled below.
    std::vector<std::uint64_t> one(hashes.size(), 0), each(hashes.size()), spread(hashes.size());
    std::mt19937 rng(7);
    for (std::size_t s = 0; s < hashes.size(); ++s) {
      each[s] = s;
      // Ids fall in 0 to size / 3, so 300 shots give ids 0 to 100 with some ids unused; seed 7
      // gives every row the same draws.
      spread[s] = rng() % (hashes.size() / 3 + 1);
    }
    ClusterWorkspace clustered;  // holding the stored distances of these hashes
    // Runs only to fill the workspace; threshold 50 and the returned ids play no part in the
    // orders checked below.
    cluster_shots(hashes, 50, clustered);
    // The same three checks run once with the filled workspace and once with a null pointer, which
    // selects the one-off form; both must give the pinned digests.
    for (ClusterWorkspace* ws : {&clustered, static_cast<ClusterWorkspace*>(nullptr)}) {
      const auto order = [&](const std::vector<std::uint64_t>& ids) {
        return ws != nullptr ? order_clusters(ids, hashes, *ws) : order_clusters(ids, hashes);
      };
      const char* how = ws != nullptr ? "stored" : "measured";
      EXPECT_EQ(digest(order(one)), g.one_set) << input_name(g.input) << " " << g.shots << " " << how;
      EXPECT_EQ(digest(order(each)), g.set_per_shot) << input_name(g.input) << " " << g.shots << " " << how;
      EXPECT_EQ(digest(order(spread)), g.spread) << input_name(g.input) << " " << g.shots << " " << how;
    }
  }
}

TEST(ClusterGolden, DistanceMatrices) {
  for (const MatrixDigest& g : kMatrixDigests) {
    const Hashes hashes = make_input(g.input, g.hashed_shots_of);
    const auto hashed = hashed_of(hashes);
    const std::size_t n = hashed.size();
    // Uses the default threading, whose output the ParallelAndSequentialMatricesAreEqual test
    // checks against both explicit modes.
    const auto stored = build_distance_matrices(hashed);
    // Long must be refused and every other input accepted; ASSERT ends this test on a mismatch,
    // because stored would otherwise be read wrongly.
    ASSERT_EQ(stored.has_value(), g.input != Input::Long) << input_name(g.input);
    std::vector<std::uint64_t> entries;
    // This can be large: Standard with 3,000 shots has 2,919 hashed shots, about 8.5 million
    // entries of 8 bytes or roughly 68 MB.
    entries.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        // The diagonal is a default ClusterDistance rather than a measured one, both in this check
        // and in the pinned digest.
        const ClusterDistance d = i == j ? ClusterDistance{} : cluster_distance(*hashed[i], *hashed[j]);
        if (stored) {
          // Every ordered pair is read from the stored matrix, both halves, and must match the
          // direct distance bit for bit.
          ASSERT_EQ(bits_of(stored->weighted(i, j)), bits_of(d.weighted)) << i << "," << j;
          ASSERT_EQ(bits_of(stored->maximum(i, j)), bits_of(d.maximum)) << i << "," << j;
        }
        // The weighted distance's bits fill the high 32 bits and the maximum's the low 32, so one
        // value holds both floats.
        entries.push_back(bits_of(d.weighted) << 32 | bits_of(d.maximum));
      }
    EXPECT_EQ(digest(entries), g.entries) << input_name(g.input) << " " << g.hashed_shots_of;
  }
}

}  // namespace
}  // namespace corvane
