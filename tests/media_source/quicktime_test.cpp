/*
 * Tests the QuickTime atom scanner. Each test builds an atom tree in memory with the test builders
 * and runs it through scan_media_reader or scan_media_metadata. It then compares the MediaScan's
 * ingredient paths, data-atom type codes and warnings with what is expected. A parameterised suite
 * covers size fields, metadata box shapes, depth, deduplication and search caps. Single tests use
 * FaultyReader to fail chosen byte ranges and show how far each read error reaches. File tests
 * cover bad paths, a FIFO and a clip written to disk.
 */
#include "media_source/quicktime.h"

#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "media_source/ingredients.h"
#include "support/test_support.h"
#include "media_source/atom_builder.h"

namespace corvane {
namespace {

using test::atom;
using test::atom64;
using test::be32_bytes;
using test::concat;
using test::data_atom;
using test::keys_atom;
using test::meta_box;
using test::quicktime_meta;
using test::xmp_packet;

// Reads bytes from memory but fails every read that touches [bad_from, bad_to).
class FaultyReader final : public MediaReader {
 public:
  // The failing range is half-open, so a read that ends exactly at bad_from, or starts exactly at
  // bad_to, still succeeds.
  FaultyReader(std::string bytes, std::uint64_t bad_from, std::uint64_t bad_to)
      : bytes_(std::move(bytes)), bad_from_(bad_from), bad_to_(bad_to) {}
  Result<void> read_exact(std::uint64_t offset, char* out, std::size_t length) override {
    // Overlap test between [offset, offset+length) and [bad_from, bad_to). With bad range [16,24),
    // a read at 8 of length 8 gives 8 < 24 but 16 > 16 is false, so it succeeds. This check runs
    // before the bounds check, so a read that is both faulty and past the end reports the I/O
    // error.
    if (offset < bad_to_ && offset + length > bad_from_) return Error("Input/output error");
    // Reads past the end of the held bytes fail like a short file, so the scanner sees the same
    // error as on real truncated input.
    if (offset + length > bytes_.size()) return Error("unexpected end of file");
    std::memcpy(out, bytes_.data() + offset, length);
    return {};
  }

 private:
  std::string bytes_;
  std::uint64_t bad_from_;
  std::uint64_t bad_to_;
};

// The declared length is passed apart from the buffer so a case could claim a length other than
// the real size. The name "m.mov" is the one that appears in expected warning texts.
MediaScan scan_bytes(const std::string& bytes, std::uint64_t length) {
  MemoryMediaReader reader(bytes);
  return scan_media_reader(reader, length, "m.mov");
}
// Normal case: the declared length is the real buffer size.
MediaScan scan_bytes(const std::string& bytes) { return scan_bytes(bytes, bytes.size()); }

// Wraps inner in levels atoms, alternating trak and mdia from the inside out. nested(2, x) gives
// atom("mdia", atom("trak", x)), so inner sits at nesting depth levels.
std::string nested(int levels, const std::string& inner) {
  std::string out = inner;
  for (int i = 0; i < levels; ++i) out = atom(i % 2 == 0 ? "trak" : "mdia", out);
  return out;
}

// One table row for AtomWalk: the input bytes and every output the walk must produce. Empty
// vectors mean nothing of that kind may appear.
struct WalkCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> paths;  // ingredient paths expected, in order
  // Expected qt_data_flags: the type codes of data atoms in the order the walk meets them.
  std::vector<std::uint32_t> flags;
  std::vector<std::string> warnings;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class AtomWalk : public ::testing::TestWithParam<WalkCase> {};

// All three outputs are compared exactly, so an extra warning or a reordered flag fails a case as
// surely as a missing path.
TEST_P(AtomWalk, FindsWhatTheTreeHolds) {
  const WalkCase& c = GetParam();
  const MediaScan scan = scan_bytes(c.bytes);
  EXPECT_EQ(scan.ingredient_paths, c.paths);
  EXPECT_EQ(scan.qt_data_flags, c.flags);
  EXPECT_EQ(scan.warnings, c.warnings);
}

// 3 << 20 = 3,145,728 spaces. Appended after a packet, they push anything placed after them past
// the first 2 MiB that the last case's name refers to, and make a generic atom large.
const std::string kMiB3(3u << 20, ' ');

// Size 0 runs to the end of input. Size 1 needs an 8-byte extended size and is dropped when it is
// cut short. A size of 5000 past the end, or 4 below the 8-byte header, ends the walk while
// keeping earlier finds. Data atoms holding atoms are descended into, giving {1,28,1}. ilst
// children named by big-endian key indices 1 and 2 refer to the keys list. A meta of 4 to 7 bytes
// is quietly skipped, while a 2-byte one warns and the walk goes on. mdat is never searched.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomWalk,
    ::testing::Values(
        WalkCase{"size_zero_runs_to_end",
                 be32_bytes(0) + "XMP_" + xmp_packet("/a/zero.mov"), {"/a/zero.mov"}, {}, {}},
        WalkCase{"eight_byte_size_zero_atom", be32_bytes(0) + "free", {}, {}, {}},
        WalkCase{"truncated_64bit_header", be32_bytes(1) + "XMP_" + "abcd", {}, {}, {}},
        WalkCase{"64bit_size", atom64("XMP_", xmp_packet("/a/big.mov")), {"/a/big.mov"}, {}, {}},
        WalkCase{"oversized_atom_keeps_earlier",
                 atom("XMP_", xmp_packet("/a/first.mov")) + be32_bytes(5000) + "XMP_" +
                     xmp_packet("/a/second.mov"),
                 {"/a/first.mov"}, {}, {}},
        WalkCase{"size_below_header_stops",
                 be32_bytes(4) + "free" + atom("XMP_", xmp_packet("/a/after.mov")), {}, {}, {}},
        WalkCase{"metadata_tree_with_nested_value",
                 atom("moov", atom("udta", meta_box(atom(
                                               "ilst", atom("\xa9nam", data_atom(1, "Day1")) +
                                                           atom("item", data_atom(28, atom("innr", "") + data_atom(1, "x"))))))),
                 {}, {1, 28, 1}, {}},
        WalkCase{"quicktime_form_meta_with_keys",
                 atom("moov", quicktime_meta(keys_atom({"com.apple.quicktime.title", "com.apple.quicktime.xmp"}) +
                                             atom("ilst", atom(be32_bytes(1), data_atom(1, "Day1")) +
                                                              atom(be32_bytes(2), data_atom(1, xmp_packet("/a/keyed.mov")))))),
                 {"/a/keyed.mov"}, {1, 1}, {}},
        WalkCase{"full_box_meta_with_a_handler_first",
                 atom("moov", meta_box(atom("hdlr", std::string(8, '\0') + "mdir" + std::string(13, '\0')) +
                                       atom("ilst", atom("\xa9too", data_atom(1, "Lavf"))))),
                 {}, {1}, {}},
        WalkCase{"meta_of_four_to_seven_bytes_is_a_full_box", atom("meta", "abcd") + atom("meta", "abcdhdl"), {}, {}, {}},
        WalkCase{"data_value_carries_xmp",
                 atom("ilst", atom("\xa9xmp", data_atom(1, xmp_packet("/a/data.mov")))),
                 {"/a/data.mov"}, {1}, {}},
        WalkCase{"short_meta_warns_and_goes_on",
                 atom("meta", "ab") + atom("XMP_", xmp_packet("/a/next.mov")), {"/a/next.mov"}, {},
                 {"QuickTime atom 'meta' too small for fullbox metadata"}},
        WalkCase{"depth_16_is_walked", nested(16, atom("XMP_", xmp_packet("/a/deep.mov"))),
                 {"/a/deep.mov"}, {}, {}},
        WalkCase{"depth_17_is_not", nested(17, atom("XMP_", xmp_packet("/a/deeper.mov"))), {}, {}, {}},
        WalkCase{"same_packet_twice_is_read_once",
                 atom("uuid", test::xmp_uuid_bytes() + xmp_packet("/a/twice.mov")) +
                     atom("moov", atom("udta", atom("XMP_", xmp_packet("/a/twice.mov")))),
                 {"/a/twice.mov"}, {}, {}},
        WalkCase{"other_uuid_offers_whole_payload",
                 atom("uuid", std::string(16, 'u') + xmp_packet("/a/uuid.mov")), {"/a/uuid.mov"}, {}, {}},
        WalkCase{"mdat_is_never_searched", atom("mdat", xmp_packet("/a/mdat.mov")), {}, {}, {}},
        WalkCase{"small_generic_atom_is_searched", atom("free", xmp_packet("/a/free.mov")),
                 {"/a/free.mov"}, {}, {}},
        WalkCase{"large_generic_atom_is_not",
                 atom("free", xmp_packet("/a/large.mov") + kMiB3), {}, {}, {}},
        WalkCase{"large_xmp_atom_searched_in_first_2mib",
                 atom("XMP_", xmp_packet("/a/head.mov") + kMiB3 + xmp_packet("/a/tail.mov")),
                 {"/a/head.mov"}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read error while reading a uuid atom's identifier ends the whole top-level walk. Finds made
// before it are kept, the atom after it is lost, and exactly one warning naming the file is added.
TEST(AtomWalk, UuidReadErrorEndsTheTopLevelWalk) {
  const std::string good = atom("XMP_", xmp_packet("/a/kept.mov"));
  const std::string bad = atom("uuid", std::string(32, 'u'));
  const std::string later = atom("XMP_", xmp_packet("/a/lost.mov"));
  const std::string bytes = good + bad + later;
  // The bad range covers the 16 bytes after the uuid atom's 8-byte header, where its identifier
  // lies.
  FaultyReader reader(bytes, good.size() + 8, good.size() + 24);
  const MediaScan scan = scan_media_reader(reader, bytes.size(), "m.mov");
  EXPECT_EQ(scan.ingredient_paths, std::vector<std::string>{"/a/kept.mov"});
  EXPECT_EQ(scan.warnings,
            std::vector<std::string>{"QuickTime atom parse warning for 'm.mov': Input/output error"});
}

// A failing read of one data atom drops only that atom's type code. The sibling that follows is
// still recorded, and the failure adds no warning.
TEST(AtomWalk, DataReadErrorSkipsOnlyThatAtom) {
  const std::string first = data_atom(1, "abc");
  const std::string bytes = atom("ilst", first + data_atom(2, "def"));
  // ilst header is [0,8) and the first data atom's header is [8,16), so [16,24) holds the fields
  // read for its type code.
  FaultyReader reader(bytes, 8 + 8, 8 + 16);  // the first data atom's type and locale
  const MediaScan scan = scan_media_reader(reader, bytes.size(), "m.mov");
  EXPECT_EQ(scan.qt_data_flags, std::vector<std::uint32_t>{2});
  EXPECT_TRUE(scan.warnings.empty());
}

// An atom64 header takes 16 bytes (size 1, type, then the 64-bit size). Every byte after that, up
// to the end of mdat, fails. A clean result with the moov packet found shows the walk reads only
// the mdat header and seeks past its payload.
TEST(AtomWalk, MediaDataIsNeverRead) {
  const std::string head = atom("ftyp", "qt  ");
  const std::string mdat = atom64("mdat", std::string(100000, 'm'));
  const std::string bytes = head + mdat + atom("moov", atom("udta", atom("XMP_", xmp_packet("/a/moov.mov"))));
  FaultyReader reader(bytes, head.size() + 16, head.size() + mdat.size());
  const MediaScan scan = scan_media_reader(reader, bytes.size(), "m.mov");
  EXPECT_EQ(scan.ingredient_paths, std::vector<std::string>{"/a/moov.mov"});
  EXPECT_TRUE(scan.warnings.empty());
}

// Offsets: moov header [0,8), udta header [8,16), uuid header [16,24). The bad range [24,40) is
// the uuid's identifier. The error stops only the walk inside udta, the XMP_ after moov is still
// found, and no warning is added for the nested failure.
TEST(AtomWalk, NestedReadErrorEndsOnlyItsLevel) {
  const std::string inner = atom("udta", atom("uuid", std::string(20, 'u')));
  const std::string bytes = atom("moov", inner) + atom("XMP_", xmp_packet("/a/after.mov"));
  FaultyReader reader(bytes, 8 + 8 + 8, 8 + 8 + 8 + 16);
  const MediaScan scan = scan_media_reader(reader, bytes.size(), "m.mov");
  EXPECT_EQ(scan.ingredient_paths, std::vector<std::string>{"/a/after.mov"});
  EXPECT_TRUE(scan.warnings.empty());
}

// kAtomBudget - 1 empty free atoms plus the XMP_ atom make exactly kAtomBudget atoms, all walked.
// One extra free atom makes XMP_ the (kAtomBudget + 1)th, so it is never reached and the stop
// warning is added.
TEST(AtomWalk, StopsAfterTheAtomBudget) {
  std::string bytes;
  for (std::uint64_t i = 0; i < kAtomBudget - 1; ++i) bytes += be32_bytes(8) + "free";
  const std::string tail = atom("XMP_", xmp_packet("/a/last.mov"));
  const MediaScan within = scan_bytes(bytes + tail);
  EXPECT_EQ(within.ingredient_paths, std::vector<std::string>{"/a/last.mov"});
  EXPECT_TRUE(within.warnings.empty());
  const MediaScan beyond = scan_bytes(bytes + atom("free", "") + tail);
  EXPECT_TRUE(beyond.ingredient_paths.empty());
  EXPECT_EQ(beyond.warnings,
            std::vector<std::string>{"QuickTime atom scan of 'm.mov' stopped after 1000000 atoms"});
}

// Argument order as used here is reader, offset, payload length, cap. A zero-length read at offset
// 5 would fail this reader's overlap check (5 < 100 and 5 > 0), so an ok empty result shows no
// read was issued.
TEST(AtomWalk, ReadPayloadIsCappedAndZeroLengthTouchesNothing) {
  FaultyReader reader("0123456789", 0, 100);
  auto none = read_atom_payload(reader, 5, 0, 16);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  MemoryMediaReader memory("0123456789");
  // Length 100 is capped to 4, so bytes 2 to 5 are read and the input's 10-byte end is never hit.
  auto capped = read_atom_payload(memory, 2, 100, 4);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(*capped, "2345");
  // Offset 8 plus length 4 passes the 10-byte end, and the cap of 16 does not shorten it, so the
  // read fails.
  EXPECT_FALSE(read_atom_payload(memory, 8, 4, 16).ok());
}

// Container codes are matched byte for byte. "MOOV" in upper case is rejected, and free is not a
// container even though a small free atom's payload is searched as generic bytes.
TEST(AtomWalk, ContainerTypes) {
  for (const char* type : {"dinf", "edts", "iinf", "ilst", "ipco", "iprp", "keys", "mdia", "meta",
                           "mfra", "minf", "moof", "moov", "schi", "sinf", "skip", "stbl", "traf",
                           "trak", "tref", "udta", "wave"}) {
    EXPECT_TRUE(is_container_atom({type[0], type[1], type[2], type[3]})) << type;
  }
  for (const char* type : {"mdat", "MOOV", "free", "data", "uuid", "XMP_"}) {
    EXPECT_FALSE(is_container_atom({type[0], type[1], type[2], type[3]})) << type;
  }
}

// Each bad path gives exactly one warning and no rows or flags. A blank path counts as empty after
// trimming. Surrounding spaces are trimmed before lookup, since the warning names the trimmed
// path. An embedded NUL makes the path not found and is kept in the message. A 7-byte file is
// shorter than one 8-byte atom header. A directory reports the system's error text.
TEST(MediaScanFile, PathProblemsGiveOneWarning) {
  test::TempDir dir;
  const auto small = dir.write("small.mov", "1234567");
  const auto missing = (dir.path() / "missing.mov").string();
  struct Case {
    std::string path;
    std::string warning;
  };
  const Case cases[] = {
      {"", "Empty file path for source scan"},
      {"  \t ", "Empty file path for source scan"},
      {" " + missing + " ", "Source path not found while scanning metadata: " + missing},
      {small.string() + std::string(1, '\0') + "x",
       "Source path not found while scanning metadata: " + small.string() + std::string(1, '\0') + "x"},
      {small.string(), "Media '" + small.string() + "' too small for QuickTime atom scan"},
      {dir.path().string(),
       "QuickTime atom parse warning for '" + dir.path().string() + "': Is a directory"},
  };
  for (const Case& c : cases) {
    const MediaScan scan = scan_media_metadata(c.path);
    EXPECT_EQ(scan.warnings, std::vector<std::string>{c.warning}) << c.path;
    EXPECT_TRUE(scan.qt_data_flags.empty());
    EXPECT_TRUE(scan.ingredient_rows.empty());
  }
}

// A FIFO with no writer must not hang the scan; it is reported with the same too-small warning as
// a short file.
TEST(MediaScanFile, FifoDoesNotBlock) {
  test::TempDir dir;
  const auto fifo = (dir.path() / "pipe.mov").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const MediaScan scan = scan_media_metadata(fifo);
  EXPECT_EQ(scan.warnings, std::vector<std::string>{"Media '" + fifo + "' too small for QuickTime atom scan"});
}

// The packet's file URL loses its scheme and has %20 decoded before it is stored. The summary
// counts one path, one identity key and one referenced path from that single ingredient.
TEST(MediaScanFile, ScansAFileFromDisk) {
  test::TempDir dir;
  const auto path = dir.write(
      "clip.mov", atom("ftyp", "qt  ") + atom("mdat", std::string(1000, 'm')) +
                      atom("moov", atom("udta", atom("XMP_", xmp_packet("file:///C:/Media/A%20B.mov")) +
                                                    meta_box(atom("ilst", atom("\xa9nam", data_atom(1, "x")))))));
  const MediaScan scan = scan_media_metadata(path.string());
  EXPECT_EQ(scan.ingredient_paths, std::vector<std::string>{"C:/Media/A B.mov"});
  EXPECT_EQ(scan.qt_data_flags, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(scan.warnings.empty());
  EXPECT_EQ(format_ingredient_summary(scan),
            "ingredient_rows=1, ingredient_paths=1, ingredient_instance_ids=0, "
            "ingredient_document_ids=0, ingredient_original_document_ids=0, "
            "ingredient_identity_keys=1, referenced_paths=1, qt_data_flags=[1], warnings=0");
}

}  // namespace
}  // namespace corvane
