#include "app/persistence/job_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "snapshot_fixtures.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const JobSnapshot& s) {
  auto bytes = encode_snapshot_payload(s);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().full());
  return bytes.ok() ? *bytes : Bytes{};
}

std::string decode_error(const Bytes& bytes) {
  auto decoded = decode_snapshot_payload(bytes);
  return decoded.ok() ? "decoded" : decoded.error().full();
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void put_u64(Bytes& bytes, std::size_t at, std::uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); }

// Field offsets of the empty snapshot: edl_path tag, current_edl tag, cluster_threshold,
// then the counts of shot_values, shot_triples, hash_pairs and set_ids.
constexpr std::size_t kShotValuesCount = 6;

TEST(JobPayload, EmptySnapshotHasItsExactSixtyFourBytes) {
  const Bytes golden = cat({{0x00, 0x00, 0x32, 0x00, 0x00, 0x00}, zeros(32), {0x00, 0x00},
                            {0x01, 0x00, 0x01, 0x00, 0x00}, {0x01, 0x90, 0x00, 0x00, 0x00}, zeros(14)});
  ASSERT_EQ(golden.size(), 64u);
  EXPECT_EQ(encode(test::empty_snapshot()), golden);
  auto back = decode_snapshot_payload(golden);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, test::empty_snapshot());
}

TEST(JobPayload, MinimalSlotRecordHasItsExactHundredAndOneBytes) {
  TimelineSlotRecord slot;
  slot.id = 1;
  slot.edl.fps_num = 24;
  slot.edl.fps_den = 1;
  slot.thumb_pngs = OptionalBytesList{};
  slot.thumb_pixels = OptionalBytesList{};
  slot.thumb_width = 0;
  slot.thumb_height = 0;
  JobSnapshot s = test::empty_snapshot();
  s.timeline_slots = std::vector<TimelineSlotRecord>{slot};
  const Bytes bytes = encode(s);
  ASSERT_EQ(bytes.size(), 64u + 8u + 101u);
  const Bytes golden_slot = cat({{0x01, 0x01}, zeros(7), zeros(8), {0x18, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x00, 0x00},
                                 zeros(8), zeros(32), {0x01}, zeros(8), {0x01}, zeros(8), {0x01, 0, 0, 0, 0},
                                 {0x01, 0, 0, 0, 0}, zeros(5)});
  ASSERT_EQ(golden_slot.size(), 101u);
  // Fields 1 to 14 of the empty snapshot take 53 bytes; then the tag and the count.
  EXPECT_EQ(bytes[53], 1);
  EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 62), cat({{0x01}, zeros(7)}));
  EXPECT_EQ(Bytes(bytes.begin() + 62, bytes.begin() + 163), golden_slot);
}

TEST(JobPayload, CurrentEdlAndEventsHaveTheirExactBytes) {
  JobSnapshot s = test::empty_snapshot();
  s.current_edl = EdlData{24000, 1001, std::nullopt, 1920, std::nullopt, {}};
  const Bytes bytes = encode(s);
  const Bytes golden_edl = cat({{0x01, 0xC0, 0x5D, 0x00, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x00, 0x01, 0x80, 0x07, 0x00,
                                 0x00, 0x00},
                                zeros(8)});
  EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 1 + golden_edl.size()), golden_edl);

  const std::size_t without_events = bytes.size();
  s.current_edl->events = {EdlEvent{86400, 86424, 0, 24, std::string("ABCD")}};
  EXPECT_EQ(encode(s).size(), without_events + 45);
  s.current_edl->events = {EdlEvent{86400, 86424, 0, 24, std::nullopt}};
  const Bytes one_event = encode(s);
  EXPECT_EQ(one_event.size(), without_events + 33);
  const Bytes event_bytes = cat({{0x80, 0x51, 0x01, 0, 0, 0, 0, 0}, {0x98, 0x51, 0x01, 0, 0, 0, 0, 0}, zeros(8),
                                 {0x18, 0, 0, 0, 0, 0, 0, 0}, {0x00}});
  EXPECT_EQ(Bytes(one_event.begin() + 25, one_event.begin() + 58), event_bytes);
}

TEST(JobPayload, RichSnapshotsRoundTripExactly) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const JobSnapshot s = test::rich_snapshot(seed, seed % 7, seed % 5 * 9);
    auto back = decode_snapshot_payload(encode(s));
    ASSERT_TRUE(back.ok()) << seed << ": " << back.error().full();
    ASSERT_EQ(*back, s) << seed;
  }
}

TEST(JobPayload, TextsAndListsAreHeldToThePreallocationLimit) {
  JobSnapshot s = test::empty_snapshot();
  s.edl_path = std::string(4194304, 'a');
  auto at_limit = encode_snapshot_payload(s);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(decode_snapshot_payload(*at_limit)->edl_path, s.edl_path);

  s.edl_path->push_back('a');
  auto over = encode_snapshot_payload(s);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().full(),
            "Encoded sequence length exceeded preallocation limit of 4194304 bytes (needed 4194305 bytes)");

  JobSnapshot slots = test::empty_snapshot();
  slots.timeline_slots = std::vector<TimelineSlotRecord>(10485);
  EXPECT_TRUE(encode_snapshot_payload(slots).ok());
  slots.timeline_slots->emplace_back();
  auto too_many = encode_snapshot_payload(slots);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().full(),
            "Encoded sequence length exceeded preallocation limit of 4194304 bytes (needed 4194400 bytes)");
}

TEST(JobPayload, DamagedCountsAreRefusedBeforeAnythingIsReserved) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1ULL << 20, "Encoded sequence length exceeded preallocation limit of 4194304 bytes (needed 8388608 bytes)"},
      {1ULL << 61,
       "Encoded sequence length exceeded preallocation limit of 4194304 bytes (needed 18446744073709551615 bytes)"},
      {3, "Attempting to read 24 bytes"},  // within the limit, but the block is not there
  };
  const Bytes empty = encode(test::empty_snapshot());
  for (const auto& [count, text] : cases) {
    Bytes bytes(empty.begin(), empty.begin() + kShotValuesCount + 8);
    put_u64(bytes, kShotValuesCount, count);
    EXPECT_EQ(decode_error(bytes), text) << count;
  }
}

TEST(JobPayload, EveryCutShortPayloadFailsWithTheSizeItMissed) {
  const Bytes bytes = encode(test::rich_snapshot(3, 5, 10));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::string error = decode_error(Bytes(bytes.begin(), bytes.begin() + n));
    ASSERT_TRUE(error.starts_with("Attempting to read ")) << n << ": " << error;
  }
  const Bytes empty = encode(test::empty_snapshot());
  EXPECT_EQ(decode_error(Bytes(empty.begin(), empty.begin() + 2)), "Attempting to read 4 bytes");
  EXPECT_EQ(decode_error(Bytes(empty.begin(), empty.begin() + 9)), "Attempting to read 8 bytes");
  EXPECT_EQ(decode_error(Bytes(empty.begin(), empty.begin() + 63)), "Attempting to read 1 bytes");
}

TEST(JobPayload, TagAndBoolBytesMustBeZeroOrOne) {
  Bytes bad_tag = encode(test::empty_snapshot());
  bad_tag[0] = 2;
  EXPECT_EQ(decode_error(bad_tag), "Invalid tag encoding: 2");

  JobSnapshot links = test::empty_snapshot();
  links.link_tables = std::vector<LinkTableEntry>{{1, 2, {ShotLink{std::nullopt, {}, true}}}};
  Bytes bad_no_link = encode(links);
  ASSERT_EQ(bad_no_link[bad_no_link.size() - 3], 1);  // followed by the two absent group tags
  bad_no_link[bad_no_link.size() - 3] = 7;
  EXPECT_EQ(decode_error(bad_no_link), "Invalid bool encoding: 7");

  JobSnapshot marks = test::empty_snapshot();
  marks.no_link_marks = std::vector<bool>{false, true};
  Bytes bad_mark = encode(marks);
  bad_mark[bad_mark.size() - 5] = 0xFF;  // second mark, before the absent fields 22 to 25
  EXPECT_EQ(decode_error(bad_mark), "Invalid bool encoding: 255");

  JobSnapshot drop = test::empty_snapshot();
  drop.current_edl = EdlData{30000, 1001, true, std::nullopt, std::nullopt, {}};
  Bytes bad_drop = encode(drop);
  ASSERT_EQ(bad_drop[11], 1);  // path tag, edl tag, two u32, the flag's tag, then the flag
  bad_drop[11] = 5;
  EXPECT_EQ(decode_error(bad_drop), "Invalid bool encoding: 5");
}

TEST(JobPayload, TextsMustBeUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"a\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 1"},
      {"0123456789\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 10"},
      {"0123456789abcdef\xE2\x82\xAC ok", "decoded"},
  };
  for (const auto& [text, expected] : cases) {
    // The encoder never writes such bytes: put them in place of a text of the same length.
    JobSnapshot s = test::empty_snapshot();
    s.edl_path = std::string(text.size(), 'x');
    Bytes bytes = encode(s);
    std::memcpy(bytes.data() + 9, text.data(), text.size());  // after the tag and the length
    EXPECT_EQ(decode_error(bytes), expected);
  }
}

// Names from file systems and Resolve need not be UTF-8; what is saved must still load.
TEST(JobPayload, TextsAreWrittenAsValidUtf8) {
  JobSnapshot s = test::empty_snapshot();
  s.current_name = "Caf\xE9 cr\xE8me";  // Latin-1
  s.current_edl = EdlData{24, 1, false, std::nullopt, std::nullopt, {{0, 24, 0, 24, std::string("A\xFF\xFE.mov")}}};
  auto back = decode_snapshot_payload(encode(s));
  ASSERT_TRUE(back.ok()) << back.error().full();
  EXPECT_EQ(back->current_name, "Caf\xEF\xBF\xBD cr\xEF\xBF\xBDme");
  EXPECT_EQ(back->current_edl->events[0].clip_name, "A\xEF\xBF\xBD\xEF\xBF\xBD.mov");
  EXPECT_EQ(snapshot_payload_size(s).value(), encode(s).size());
}

TEST(JobPayload, BytesAfterTheLastFieldAreIgnored) {
  const JobSnapshot s = test::rich_snapshot(9);
  Bytes bytes = encode(s);
  bytes.insert(bytes.end(), {2, 0xFF, 7});
  auto back = decode_snapshot_payload(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

// Which Resolve timeline each timeline is follows the 25 fields: the bytes before it are those
// a job without it has, so earlier versions read the same job from them, and a job of an
// earlier version (nothing after the fields) loads with no timeline known in Resolve.
TEST(JobPayload, ResolveTimelinesFollowTheFieldsThatEarlierVersionsRead) {
  const JobSnapshot plain = test::rich_snapshot(9);
  ASSERT_TRUE(plain.timeline_slots && plain.timeline_slots->size() >= 2);
  JobSnapshot s = plain;
  s.current_resolve = {"tl-edit", false};
  (*s.timeline_slots)[1].resolve = {std::nullopt, true};
  const Bytes bytes = encode(s);
  const Bytes fields = encode(plain);
  ASSERT_GT(bytes.size(), fields.size());
  EXPECT_TRUE(std::equal(fields.begin(), fields.end(), bytes.begin()));
  EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(fields.size()),
                        bytes.begin() + static_cast<std::ptrdiff_t>(fields.size()) + 8),
            "RESOLVE1");
  EXPECT_EQ(snapshot_payload_size(s).value(), bytes.size());
  EXPECT_EQ(*decode_snapshot_payload(bytes), s);
  EXPECT_EQ(*decode_snapshot_payload(fields), plain);

  // A record that does not decode leaves every timeline unknown in Resolve and says why; bytes
  // that do not begin with the mark are a later version's and are passed over.
  const auto with_tail = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes out = fields;
    const std::string mark = "RESOLVE1";
    out.insert(out.end(), mark.begin(), mark.end());
    out.insert(out.end(), tail);
    return out;
  };
  const std::uint64_t slots = plain.timeline_slots->size();
  const struct {
    const char* name;
    Bytes payload;
    std::optional<std::string> unreadable;
  } others[] = {
      {"the record cut short", Bytes(bytes.begin(), bytes.end() - 1), "Attempting to read 1 bytes"},
      {"the mark cut short", cat({fields, {'R', 'E', 'S', 'O'}}), "Attempting to read 8 bytes"},
      {"a slot list of another length", with_tail({0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       "references for 1 timeline slots, not " + std::to_string(slots)},
      {"a bad tag", with_tail({7, 0}), "Invalid tag encoding: 7"},
      {"an id that is not UTF-8", with_tail({1, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0}),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"another mark", cat({fields, {'R', 'E', 'S', 'O', 'L', 'V', 'E', '2', 0, 0}}), std::nullopt},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    auto back = decode_snapshot_payload(other.payload);
    ASSERT_TRUE(back.ok()) << back.error().full();
    JobSnapshot expected = plain;
    expected.resolve_timelines_unreadable = other.unreadable;
    EXPECT_EQ(*back, expected);
  }
  Bytes all_absent = with_tail({0, 1});
  all_absent.resize(all_absent.size() + 8);
  put_u64(all_absent, all_absent.size() - 8, slots);
  for (std::uint64_t i = 0; i < slots; ++i) all_absent.insert(all_absent.end(), {0, 0});
  JobSnapshot from_file = plain;
  from_file.current_resolve.from_file = true;
  EXPECT_EQ(*decode_snapshot_payload(all_absent), from_file);
}

TEST(JobPayload, RepeatedMapKeyKeepsTheLaterValue) {
  JobSnapshot s = test::empty_snapshot();
  s.saved_links_by_name = SavedLinksByName{{"a", {1}}, {"b", {std::nullopt, 2}}};
  Bytes bytes = encode(s);
  // The map is written in key order: rename "b" to "a".
  const auto key_b = std::find(bytes.begin() + 60, bytes.end(), std::uint8_t{'b'});
  ASSERT_NE(key_b, bytes.end());
  *key_b = 'a';
  auto back = decode_snapshot_payload(bytes);
  ASSERT_TRUE(back.ok());
  const SavedLinksByName expected{{"a", {std::nullopt, 2}}};
  EXPECT_EQ(back->saved_links_by_name, expected);
}

TEST(JobPayload, ReencodingADecodedPayloadGivesTheSameBytes) {
  const Bytes bytes = encode(test::rich_snapshot(11, 40, 300));
  auto decoded = decode_snapshot_payload(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(encode(*decoded), bytes);
}

// Payloads written before pictures were shared buffers: the bytes must never change.
TEST(JobPayload, PayloadBytesAreThoseOfEarlierVersions) {
  struct Case {
    std::uint32_t seed;
    std::size_t shots, thumb_bytes;
  };
  for (const Case c : {Case{1, 4, 12}, Case{7, 30, 300}, Case{12, 3, 0}}) {
    const std::string name = "payload_" + std::to_string(c.seed) + "_" + std::to_string(c.shots) + "_" +
                             std::to_string(c.thumb_bytes) + ".bin";
    const std::string golden = test::read_file(test::source_dir() / "tests/app/persistence/golden" / name);
    ASSERT_FALSE(golden.empty()) << name;
    const JobSnapshot s = test::rich_snapshot(c.seed, c.shots, c.thumb_bytes);
    EXPECT_EQ(encode(s), Bytes(golden.begin(), golden.end())) << name;

    std::vector<std::uint8_t> streamed;
    auto written = encode_snapshot_payload(s, [&](std::span<const std::uint8_t> block) -> Result<void> {
      streamed.insert(streamed.end(), block.begin(), block.end());
      return {};
    });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(streamed, Bytes(golden.begin(), golden.end())) << name;
    EXPECT_EQ(*decode_snapshot_payload(streamed), s);
  }
}

// A reader over bytes in memory that records what it was asked for.
struct PieceReader {
  const Bytes& bytes;
  std::optional<std::uint64_t> fail_at;
  std::uint64_t next = 0;
  std::size_t largest = 0;
  PayloadReader reader() {
    return PayloadReader{bytes.size(), [this](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<void> {
                           EXPECT_EQ(offset, next);  // in order, each byte once
                           if (fail_at && offset + out.size() > *fail_at) return Error("disk unplugged");
                           std::memcpy(out.data(), bytes.data() + offset, out.size());
                           next = offset + out.size();
                           largest = std::max(largest, out.size());
                           return {};
                         }};
  }
};

// A payload many blocks long streams out and in to the same bytes and record, pictures split
// across blocks included, and a failing reader or writer stops it with its own text.
TEST(JobPayload, StreamedPayloadsMatchTheWholeOnes) {
  const JobSnapshot s = test::rich_snapshot(31, 12, 600001);
  const Bytes whole = encode(s);
  ASSERT_GT(whole.size(), 4 * kPayloadBlockBytes);

  Bytes streamed;
  std::size_t blocks = 0;
  auto written = encode_snapshot_payload(s, [&](std::span<const std::uint8_t> block) -> Result<void> {
    EXPECT_LE(block.size(), kPayloadBlockBytes);
    streamed.insert(streamed.end(), block.begin(), block.end());
    ++blocks;
    return {};
  });
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(streamed, whole);
  EXPECT_GT(blocks, 4u);

  PieceReader pieces{whole, std::nullopt};
  auto read = decode_snapshot_payload(pieces.reader());
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_EQ(*read, s);
  EXPECT_LE(pieces.largest, kPayloadPreallocationLimit + 4096);

  PieceReader failing{whole, whole.size() / 2};
  auto unplugged = decode_snapshot_payload(failing.reader());
  ASSERT_FALSE(unplugged.ok());
  EXPECT_EQ(unplugged.error().full(), "disk unplugged");

  int calls = 0;
  auto stopped = encode_snapshot_payload(s, [&](std::span<const std::uint8_t>) -> Result<void> {
    if (++calls == 2) return Error("disk full");
    return {};
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().full(), "disk full");
  EXPECT_EQ(calls, 2);
}

// The Resolve timelines of the working timeline and of both slots of rich_snapshot, with ids
// as long as Resolve's.
JobSnapshot with_resolve_timelines(JobSnapshot s) {
  s.current_resolve = {"2f1c9a4e-7d3b-4c8e-9a61-5b0e3d7f2a18", false};
  (*s.timeline_slots)[0].resolve = {"8c4e1b7a-0f2d-4a39-b6c5-e1d0a9f34b72", false};
  (*s.timeline_slots)[1].resolve = {std::nullopt, true};
  return s;
}

// A read that fails inside the Resolve timelines' record fails the payload, as a failed read
// anywhere does: whichever byte of the record it reaches, read in small pieces, and in a job
// whose fields fill the reader's first window exactly, so that the record has a fetch of its own.
TEST(JobPayload, AFailedReadInTheResolveTimelinesFailsThePayload) {
  const JobSnapshot small = test::rich_snapshot(9);
  JobSnapshot large = test::rich_snapshot(3, 4, 200000);
  large.edl_path = "";
  large.edl_path = std::string(kPayloadWindowBytes - encode(large).size(), 'x');
  ASSERT_EQ(encode(large).size(), kPayloadWindowBytes);

  const struct {
    const char* name;
    const JobSnapshot& fields;
    std::size_t window;
    std::uint64_t stride;  // between the bytes of the record that a failing read reaches first
  } cases[] = {
      {"one byte at a time", small, 1, 1},
      {"in pieces of 7 bytes", small, 7, 1},
      {"in pieces of 64 bytes", small, 64, 1},
      {"past the first window of a large job", large, kPayloadWindowBytes, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t record = encode(c.fields).size();
    const Bytes bytes = encode(with_resolve_timelines(c.fields));
    ASSERT_GT(bytes.size(), record + 100);

    PieceReader whole{bytes, std::nullopt};
    PayloadReader reader = whole.reader();
    reader.window = c.window;
    auto read = decode_snapshot_payload(reader);
    ASSERT_TRUE(read.ok()) << read.error().full();
    EXPECT_EQ(*read, with_resolve_timelines(c.fields));

    for (std::uint64_t at = record; at < bytes.size(); at += c.stride) {
      SCOPED_TRACE(at);
      PieceReader failing{bytes, at};
      reader = failing.reader();
      reader.window = c.window;
      auto unplugged = decode_snapshot_payload(reader);
      EXPECT_EQ(unplugged.ok() ? "loaded" : unplugged.error().full(), "disk unplugged");
    }
  }
}

// A picture whose text is not Base64 loads as no picture; one that is not UTF-8 is an error
// of the whole payload, as for every text.
TEST(JobPayload, PictureTextsThatDoNotDecode) {
  JobSnapshot s = test::empty_snapshot();
  s.thumb_pngs = OptionalBytesList{Bytes{1, 2, 3}, Bytes{4, 5, 6}};
  Bytes bytes = encode(s);
  // Field 8 starts after 38 bytes: its tag, count, then per entry a tag, a length, 4 chars.
  const std::size_t first_text = 38 + 1 + 8 + 1 + 8;
  ASSERT_EQ(std::string(bytes.begin() + first_text, bytes.begin() + first_text + 4), "AQID");
  bytes[first_text] = '!';
  auto back = decode_snapshot_payload(bytes);
  ASSERT_TRUE(back.ok()) << back.error().full();
  EXPECT_EQ(*back->thumb_pngs, (OptionalBytesList{SharedBytes{}, Bytes{4, 5, 6}}));
  bytes[first_text] = 0xC3;
  EXPECT_EQ(decode_error(bytes), "invalid utf-8 sequence of 1 bytes from index 0");
}

// Bytes that decode into records many times their size are refused; a dense job as the
// program writes it, with a link table of mostly empty links for every pair, is not.
TEST(JobPayload, TheDecoderHoldsAMemoryBudget) {
  const Bytes inflating = test::inflating_payload(3, 87381);
  const std::string error = decode_error(inflating);
  EXPECT_EQ(error, "Payload would take more than " + std::to_string(inflating.size() * 3 + (1 << 20)) +
                       " bytes of memory, more than its " + std::to_string(inflating.size()) + " bytes can hold");

  JobSnapshot dense = test::rich_snapshot(40, 3000, 0);
  std::vector<LinkTableEntry> tables;
  for (std::uint64_t p = 2; p < 12; ++p) tables.push_back({1, p, std::vector<ShotLink>(3000)});
  dense.link_tables = tables;
  dense.timeline_slots->resize(1);
  auto back = decode_snapshot_payload(encode(dense));
  ASSERT_TRUE(back.ok()) << back.error().full();
  EXPECT_EQ(*back, dense);
}

// The encoder charges what the decoder will: a snapshot whose payload would be refused on
// loading is refused on saving, with the same text, and every one it writes loads.
TEST(JobPayload, WhatWouldNotLoadIsNotWritten) {
  JobSnapshot inflating = test::empty_snapshot();
  TimelineSlotRecord slot;
  slot.hash_pairs.resize(60000);  // absent hashes for shots the slot does not have
  inflating.timeline_slots = std::vector<TimelineSlotRecord>(3, slot);
  auto size = snapshot_payload_size(inflating);
  ASSERT_FALSE(size.ok());
  const std::string text = size.error().full();
  EXPECT_TRUE(text.starts_with("Payload would take more than ")) << text;
  EXPECT_FALSE(encode_snapshot_payload(inflating).ok());
  EXPECT_FALSE(encode_snapshot_payload(inflating, [](std::span<const std::uint8_t>) { return Result<void>{}; }).ok());

  // The same lists on timelines that have as many shots are bounded by their events.
  for (TimelineSlotRecord& r : *inflating.timeline_slots) r.edl.events.resize(r.hash_pairs.size());
  auto bytes = encode_snapshot_payload(inflating);
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  EXPECT_EQ(*decode_snapshot_payload(*bytes), inflating);
}

// The earlier links map has a bound on its entries when read; the writer keeps to it. Long keys
// keep the memory budget from refusing the map first.
TEST(JobPayload, ALinksMapTooLongToLoadIsNotWritten) {
  JobSnapshot job = test::empty_snapshot();
  job.saved_links_by_name.emplace();
  const std::string tail(120, 'k');
  for (int i = 0; i < 90000; ++i) (*job.saved_links_by_name)[std::to_string(i) + tail] = {};
  const auto size = snapshot_payload_size(job);
  ASSERT_FALSE(size.ok());
  EXPECT_TRUE(size.error().full().starts_with("Encoded sequence length exceeded preallocation limit"))
      << size.error().full();
  job.saved_links_by_name->erase(job.saved_links_by_name->begin(), std::next(job.saved_links_by_name->begin(), 89000));
  auto bytes = encode_snapshot_payload(job);
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  EXPECT_EQ(*decode_snapshot_payload(*bytes), job);
}

}  // namespace
}  // namespace corvane
