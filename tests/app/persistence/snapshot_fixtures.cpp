/*
 * Builds job snapshots and raw job files for the persistence tests. A seeded Gen draws every
 * random value, so rich_snapshot gives the same snapshot for the same seed as long as the order of
 * draws is kept. series_snapshot builds a regular job of several timelines with no randomness, and
 * inflating_payload assembles by hand a payload that is small on disk but declares many entries.
 * write_raw_job saves a valid empty job and then overwrites its stored payload and version through
 * SQLite, so loaders can be fed payloads the saver would never write.
 */
#include "snapshot_fixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <random>

#include "app/persistence/job_file.h"
#include "util/base64.h"

namespace corvane::test {

namespace {

// Wraps one 64-bit Mersenne Twister, and each helper advances it, so inserting or reordering a
// call shifts every later value drawn for that seed.
struct Gen {
  std::mt19937_64 rng;
  std::uint64_t u64() { return rng(); }
  // Values run from 0 to 49 and serve as offsets, counts and optional numbers.
  std::uint64_t small() { return rng() % 50; }
  bool coin() { return (rng() & 1) != 0; }
  std::string name() { return "T\xC3\xA9st " + std::to_string(small()); }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  }
  // Encodes n random bytes, so 32 bytes give 44 characters of base64 text.
  std::string base64(std::size_t n) { return base64_encode(bytes(n)); }
  // The coin is drawn first and the number only when the coin says present, so an absent entry
  // uses one draw fewer.
  std::optional<std::uint64_t> opt_u64() { return coin() ? std::optional(small()) : std::nullopt; }
};

EdlData make_edl(Gen& g, std::size_t shots) {
  EdlData edl;
  edl.fps_num = 24000;
  edl.fps_den = 1001;
  // drop_frame and height each come out either absent or present, and a present height is always
  // 1080.
  edl.drop_frame = g.coin() ? std::optional(g.coin()) : std::nullopt;
  edl.width = 1920;
  edl.height = g.coin() ? std::optional(1080u) : std::nullopt;
  for (std::size_t i = 0; i < shots; ++i) {
    // Record times advance 24 frames per shot and each event lasts 24 frames, while source times
    // are random offsets; roughly half the events get a clip name.
    EdlEvent e{86400 + i * 24, 86424 + i * 24, g.small(), g.small() + 24, std::nullopt};
    if (g.coin()) e.clip_name = "clip_" + std::to_string(i) + ".mov";
    edl.events.push_back(e);
  }
  return edl;
}

std::vector<std::optional<StoredHashPair>> hash_pairs(Gen& g, std::size_t shots) {
  std::vector<std::optional<StoredHashPair>> pairs;
  for (std::size_t i = 0; i < shots; ++i) {
    // Every third pair is absent: with three shots, indexes 0 and 1 hold pairs and index 2 is
    // empty.
    if (i % 3 == 2) pairs.emplace_back();
    else pairs.push_back(StoredHashPair{g.base64(32), g.base64(18)});
  }
  return pairs;
}

OptionalBytesList thumbs(Gen& g, std::size_t shots, std::size_t bytes) {
  OptionalBytesList list;
  for (std::size_t i = 0; i < shots; ++i) {
    // A size of zero gives one absent picture per shot. Otherwise every fourth picture is absent,
    // so 400 shots of 30000 bytes give 300 pictures.
    if (bytes == 0 || i % 4 == 3) list.emplace_back();
    else list.emplace_back(g.bytes(bytes));
  }
  return list;
}

std::vector<ColorGroupMembers> groups(Gen& g) {
  // One group has two members and a random number, and the other has a non-ASCII name and no
  // members.
  return {{"Group A", {0, 2}, g.small()}, {"Gr\xC3\xBCn", {}, 0}};
}

SavedLinksByName links_by_name(Gen& g, std::size_t shots) {
  SavedLinksByName map;
  for (const char* key : {"Primary", "Other"}) {
    // operator[] creates each name's list, and each list then gets one optional link per shot.
    auto& list = map[key];
    for (std::size_t i = 0; i < shots; ++i) list.push_back(g.opt_u64());
  }
  return map;
}

std::vector<std::optional<std::uint64_t>> opt_list(Gen& g, std::size_t n) {
  std::vector<std::optional<std::uint64_t>> list;
  for (std::size_t i = 0; i < n; ++i) list.push_back(g.opt_u64());
  return list;
}

std::vector<bool> bools(Gen& g, std::size_t n) {
  std::vector<bool> list;
  for (std::size_t i = 0; i < n; ++i) list.push_back(g.coin());
  return list;
}

}  // namespace

JobSnapshot empty_snapshot() {
  JobSnapshot s;
  s.cluster_threshold = 50;
  s.thumb_width = 256;
  s.thumb_height = 144;
  return s;
}

JobSnapshot rich_snapshot(std::uint32_t seed, std::size_t shots, std::size_t thumb_bytes) {
  // Seeding here makes the whole snapshot depend only on seed, shots and thumb_bytes.
  Gen g{std::mt19937_64(seed)};
  JobSnapshot s;
  s.edl_path = "/jobs/cut " + std::to_string(seed) + ".edl";
  s.current_edl = make_edl(g, shots);
  s.cluster_threshold = 50;
  for (std::size_t i = 0; i < shots; ++i) {
    s.shot_values.push_back(g.u64());
    s.shot_triples.push_back({g.u64(), g.small(), 0});
    // Set ids cycle 0, 1, 2 across the shots.
    s.set_ids.push_back(i % 3);
  }
  s.hash_pairs = hash_pairs(g, shots);
  s.thumb_pngs = thumbs(g, shots, thumb_bytes);
  // Raw pixels are half the PNG size, so with 30000 thumb bytes each present pixel entry is 15000
  // bytes.
  s.thumb_pixels = thumbs(g, shots, thumb_bytes / 2);
  s.thumb_width = 256;
  s.thumb_height = 144;
  s.synthetic_record_in = opt_list(g, shots);
  s.primary_hash_pairs = hash_pairs(g, shots);
  s.primary_set_ids = std::vector<std::uint64_t>(shots, 1);

  TimelineSlotRecord slot;
  slot.id = 2;
  slot.name = "Primary";
  slot.edl = make_edl(g, shots);
  slot.hash_pairs = hash_pairs(g, shots);
  slot.set_ids = std::vector<std::uint64_t>(shots, 0);
  slot.shot_values = std::vector<std::uint64_t>(shots, 0);
  slot.shot_triples = std::vector<ShotTriple>(shots, ShotTriple{1, 2, 3});
  slot.thumb_pngs = thumbs(g, shots, thumb_bytes);
  // The slot's pixel list is present but empty, unlike the top-level one.
  slot.thumb_pixels = OptionalBytesList{};
  slot.thumb_width = 256;
  slot.thumb_height = 144;
  slot.color_groups = groups(g);
  slot.color_groups_all = groups(g);
  slot.manual_links = opt_list(g, shots);
  slot.no_link_marks = bools(g, shots);
  slot.saved_links_by_name = links_by_name(g, shots);
  // The second slot is default-constructed, so an empty slot sits beside a full one.
  s.timeline_slots = std::vector<TimelineSlotRecord>{slot, TimelineSlotRecord{}};

  s.current_name = "Edit " + std::to_string(seed);
  s.current_slot_id = 1;
  s.primary_name = "Primary";
  s.primary_slot_id = 2;
  s.manual_links = opt_list(g, shots);
  s.no_link_marks = bools(g, shots);
  s.saved_links_by_name = links_by_name(g, shots);
  std::vector<ShotLink> links;
  for (std::size_t i = 0; i < shots; ++i) links.push_back({g.opt_u64(), {g.small(), g.small()}, g.coin()});
  // One table has a link per shot and the other has none.
  s.link_tables = std::vector<LinkTableEntry>{{1, 2, links}, {3, 2, {}}};
  s.color_groups = groups(g);
  s.color_groups_all = groups(g);
  return s;
}

JobSnapshot series_snapshot(std::size_t timelines, std::size_t shots, bool clip_names, bool linked) {
  // Events are laid out regularly with no randomness. When requested, clip names carry the
  // timeline number, so each timeline's names differ.
  const auto edl = [&](std::size_t t) {
    EdlData e;
    e.fps_num = 24;
    e.fps_den = 1;
    for (std::size_t i = 0; i < shots; ++i) {
      EdlEvent ev{86400 + i * 24, 86424 + i * 24, i * 48, i * 48 + 24, std::nullopt};
      if (clip_names) ev.clip_name = "A" + std::to_string(t) + "_C" + std::to_string(i) + "_reel.mov";
      e.events.push_back(std::move(ev));
    }
    return e;
  };
  std::vector<std::uint64_t> set_ids(shots);
  for (std::size_t i = 0; i < shots; ++i) set_ids[i] = i;
  // One absent picture or link per shot, copied into every list that needs them.
  const OptionalBytesList no_pictures(shots);
  const std::vector<std::optional<std::uint64_t>> no_links(shots);

  JobSnapshot s = empty_snapshot();
  s.edl_path = "/jobs/series/episode 101.edl";
  s.current_edl = edl(1);
  s.shot_values.assign(shots, 7);
  s.shot_triples.assign(shots, ShotTriple{1, 2, 3});
  s.hash_pairs.resize(shots);
  s.set_ids = set_ids;
  s.thumb_pngs = no_pictures;
  s.thumb_pixels = no_pictures;
  s.synthetic_record_in = no_links;
  s.primary_hash_pairs = std::vector<std::optional<StoredHashPair>>(shots);
  s.primary_set_ids = set_ids;
  std::vector<TimelineSlotRecord> slots;
  // Slots take ids 2 to timelines. The current timeline is id 1 and lives in the snapshot's own
  // fields, so timelines below 2 gives no slots.
  for (std::size_t t = 2; t <= timelines; ++t) {
    TimelineSlotRecord r;
    r.id = t;
    r.name = "Episode 101 v" + std::to_string(t);
    r.edl = edl(t);
    r.hash_pairs.resize(shots);
    r.set_ids = set_ids;
    r.shot_values.assign(shots, 7);
    r.shot_triples.assign(shots, ShotTriple{1, 2, 3});
    r.thumb_pngs = no_pictures;
    r.thumb_pixels = no_pictures;
    r.thumb_width = 256;
    r.thumb_height = 144;
    r.manual_links = no_links;
    r.no_link_marks = std::vector<bool>(shots);
    slots.push_back(std::move(r));
  }
  s.timeline_slots = std::move(slots);
  s.current_name = "Episode 101 v1";
  s.current_slot_id = 1;
  s.primary_name = "Episode 101 v2";
  s.primary_slot_id = 2;
  s.manual_links = no_links;
  s.no_link_marks = std::vector<bool>(shots);
  std::vector<LinkTableEntry> tables;
  // There is a link table for every ordered pair of distinct timeline ids, so three timelines give
  // six tables.
  for (std::uint64_t secondary = 1; secondary <= timelines; ++secondary) {
    for (std::uint64_t primary = 1; primary <= timelines; ++primary) {
      if (primary == secondary) continue;
      std::vector<ShotLink> links(shots);
      if (linked) {
        // Linked tables map each shot to the same index on the other timeline; unlinked tables
        // keep default-constructed links.
        for (std::size_t i = 0; i < shots; ++i) links[i] = ShotLink{i, {i}, false};
      }
      tables.push_back({secondary, primary, std::move(links)});
    }
  }
  s.link_tables = std::move(tables);
  return s;
}

std::vector<std::uint8_t> inflating_payload(std::size_t slots, std::size_t entries) {
  // Starting from a real encoded empty snapshot puts the leading fields in the form the decoder
  // expects.
  const std::vector<std::uint8_t> empty = *encode_snapshot_payload(empty_snapshot());
  // Fields 1 to 14 of the empty snapshot, then the slot list, then fields 16 to 25 absent.
  std::vector<std::uint8_t> out(empty.begin(), empty.begin() + 53);
  // Appends v as eight bytes in host byte order.
  const auto put_u64 = [&](std::uint64_t v) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, &v, 8);
  };
  out.push_back(1);
  put_u64(slots);
  // Each slot takes 69 bytes plus entries, so 190 slots of 87381 entries come to 190 × 87450 =
  // 16,615,500 bytes, with the snapshot prefix and trailer on top.
  for (std::size_t i = 0; i < slots; ++i) {
    out.push_back(0);  // no id
    put_u64(0);        // empty name
    const std::uint8_t edl[] = {24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};  // 24/1, no flag, no size
    out.insert(out.end(), std::begin(edl), std::end(edl));
    put_u64(0);  // no events
    // The declared count is followed by one zero byte per entry, so the file grows by only one
    // byte for each hash pair the decoder must hold.
    put_u64(entries);
    out.insert(out.end(), entries, 0);  // every hash pair absent
    for (int list = 0; list < 3; ++list) put_u64(0);
    out.insert(out.end(), 9, 0);  // fields 8 to 16 absent
  }
  out.insert(out.end(), 10, 0);
  return out;
}

void write_raw_job(const std::filesystem::path& path, std::span<const std::uint8_t> payload, std::int64_t version) {
  // Saving an empty job first gives a file with the full schema and a row with id 1 to update.
  ASSERT_TRUE(save_project_file(path.string(), empty_snapshot()).ok());
  sqlite3* db = nullptr;
  // Failures here use ASSERT, which only returns from this function; the memory test wraps the
  // call in ASSERT_NO_FATAL_FAILURE so that the test stops too.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE project_snapshot SET schema_version = ?1, payload = ?2 WHERE id = 1", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  // A non-null pointer for an empty payload makes SQLite store a zero-length blob rather than
  // NULL.
  static const std::uint8_t kEmpty = 0;
  sqlite3_bind_int64(stmt, 1, version);
  // SQLITE_STATIC means SQLite does not copy the bytes, so payload must stay alive until the step
  // below has run.
  sqlite3_bind_blob64(stmt, 2, payload.empty() ? &kEmpty : payload.data(), payload.size(), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace corvane::test
