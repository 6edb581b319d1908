#include "app/persistence/job_payload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "util/base64.h"
#include "util/utf8.h"

namespace corvane {

// Lists of u64 are copied as whole blocks, which is the stored byte order only here.
static_assert(std::endian::native == std::endian::little, "the payload codec assumes a little-endian host");

namespace {

// Bytes per element that the preallocation limit charges for each kind of sequence.
constexpr std::uint64_t kTextWeight = 1;
constexpr std::uint64_t kBoolListWeight = 1;
constexpr std::uint64_t kU64ListWeight = 8;
constexpr std::uint64_t kOptU64ListWeight = 16;
constexpr std::uint64_t kTripleListWeight = 24;
constexpr std::uint64_t kBase64ListWeight = 24;
constexpr std::uint64_t kLinkTableListWeight = 40;
constexpr std::uint64_t kHashPairListWeight = 48;
constexpr std::uint64_t kShotLinkListWeight = 48;
constexpr std::uint64_t kMapEntryWeight = 48;
constexpr std::uint64_t kEventListWeight = 56;
constexpr std::uint64_t kGroupListWeight = 56;
constexpr std::uint64_t kSlotListWeight = 400;

// The fewest bytes one element of each kind of list takes in the input.
constexpr std::uint64_t kMinOptional = 1;
constexpr std::uint64_t kMinEvent = 33;
constexpr std::uint64_t kMinShotLink = 10;
constexpr std::uint64_t kMinLinkTable = 24;
constexpr std::uint64_t kMinGroup = 24;
constexpr std::uint64_t kMinSlot = 69;

// What opens the Resolve timelines' record after the 25 fields.
constexpr std::array<std::uint8_t, 8> kResolveTimelinesMark = {'R', 'E', 'S', 'O', 'L', 'V', 'E', '1'};

bool names_resolve_timeline(const ResolveTimelineRef& ref) { return ref.unique_id || ref.from_file; }

// A `free` count for lists whose every record is bounded by the list's limit.
constexpr std::uint64_t kAllFree = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t needed_bytes(std::uint64_t count, std::uint64_t weight) noexcept {
  if (weight != 0 && count > std::numeric_limits<std::uint64_t>::max() / weight)
    return std::numeric_limits<std::uint64_t>::max();
  return count * weight;
}

Error limit_error(std::uint64_t needed) {
  return Error("Encoded sequence length exceeded preallocation limit of " +
               std::to_string(kPayloadPreallocationLimit) + " bytes (needed " + std::to_string(needed) +
               " bytes)");
}

// What a text of n bytes takes on the heap beyond its std::string (short ones are inline).
constexpr std::uint64_t text_heap_bytes(std::uint64_t n) noexcept { return n <= 15 ? 0 : (n + 16) / 16 * 16; }

// What a picture of n bytes takes once decoded: its bytes and their shared owner.
constexpr std::uint64_t picture_heap_bytes(std::uint64_t n) noexcept { return n + 64; }

// A map entry of the earlier links: the key, the list and the tree's links.
constexpr std::uint64_t kMapNodeBytes = sizeof(SavedLinksByName::value_type) + 32;

// The memory the decoder keeps for a payload, as it is charged against the budget. The
// decoder charges as it reads; the encoder makes the same charges in the same order, so that
// it refuses a snapshot whose payload would not load. Records whose number the payload's own
// counts bound are not charged: the timeline slots (bounded by the slot list's limit), the
// entries of a per-shot list up to its timeline's event count, and the links of the first
// table for each pair of timelines the payload holds, up to the Secondary's event count.
// Everything else (events, texts, pictures, ids) is charged, and none of it takes more than
// a few times its bytes in the payload.
class LoadCharge {
 public:
  std::uint64_t total() const noexcept { return total_; }
  void add(std::uint64_t bytes) noexcept { total_ = sat_add(total_, bytes); }

  // The records of a list of n elements of `size` bytes, the first `free` of them not charged.
  void records(std::uint64_t n, std::uint64_t size, std::uint64_t free) noexcept {
    add(needed_bytes(n - std::min(n, free), size));
  }

  // The event count of the timeline whose per-shot lists are read next.
  std::uint64_t shots() const noexcept { return shots_; }
  void set_shots(std::uint64_t n) noexcept { shots_ = n; }

  // A timeline the link tables may name: the slots as they come, then the working one, whose
  // id replaces a slot's of the same id.
  void slot_timeline(std::optional<std::uint64_t> id, std::uint64_t events) {
    if (id) timelines_.push_back({*id, events});
  }
  void working_timeline(std::optional<std::uint64_t> id, std::optional<std::uint64_t> events) {
    if (id && events) working_ = std::pair{*id, *events};
  }

  // The links of table (secondary, primary) that are not charged. Tables come sorted by
  // pair, so a pair that does not follow the last one granted is a repeat and gets none.
  std::uint64_t free_links(std::uint64_t secondary, std::uint64_t primary) {
    if (!sorted_) {
      std::stable_sort(timelines_.begin(), timelines_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      sorted_ = true;
    }
    const auto s = events_of(secondary);
    if (!s || !events_of(primary) || secondary == primary) return 0;
    const std::pair pair{secondary, primary};
    if (last_pair_ && pair <= *last_pair_) return 0;
    last_pair_ = pair;
    return *s;
  }

 private:
  static std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  }

  std::optional<std::uint64_t> events_of(std::uint64_t id) const {
    if (working_ && working_->first == id) return working_->second;
    const auto it = std::lower_bound(timelines_.begin(), timelines_.end(), id,
                                     [](const auto& t, std::uint64_t v) { return t.first < v; });
    if (it == timelines_.end() || it->first != id) return std::nullopt;
    return it->second;
  }

  std::uint64_t total_ = 0;
  std::uint64_t shots_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> timelines_;  // (id, events), first of an id wins
  std::optional<std::pair<std::uint64_t, std::uint64_t>> working_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_pair_;
  bool sorted_ = false;
};

// ---- writing -------------------------------------------------------------------------------

// Counts the bytes of the encoding without storing them.
struct SizeSink {
  std::uint64_t size = 0;
  void put(const void*, std::size_t n) noexcept { size += n; }
  void put_base64(std::span<const std::uint8_t> bytes) noexcept { size += base64_encoded_size(bytes.size()); }
};

// Stores the bytes into a buffer reserved to the exact size.
struct BufferSink {
  std::uint8_t* out;
  void put(const void* data, std::size_t n) noexcept {
    if (n == 0) return;
    std::memcpy(out, data, n);
    out += n;
  }
  void put_base64(std::span<const std::uint8_t> bytes) noexcept {
    base64_encode_to(bytes, reinterpret_cast<char*>(out));
    out += base64_encoded_size(bytes.size());
  }
};

// Collects the bytes in one block and hands each full block on; the first error of the
// receiver stops all further writing.
class StreamSink {
 public:
  explicit StreamSink(const PayloadBlockWriter& write) : write_(write), block_(kPayloadBlockBytes) {}

  void put(const void* data, std::size_t n) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (n > 0 && !error_) {
      const std::size_t k = std::min(n, block_.size() - used_);
      std::memcpy(block_.data() + used_, in, k);
      used_ += k;
      in += k;
      n -= k;
      if (used_ == block_.size()) flush();
    }
  }

  // Whole 3-byte groups encode on their own, so a picture is encoded piece by piece.
  void put_base64(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && !error_) {
      const std::size_t room = (block_.size() - used_) / 4 * 3;
      if (room == 0) {
        flush();
        continue;
      }
      const std::size_t k = bytes.size() <= room ? bytes.size() : room;
      base64_encode_to(bytes.first(k), reinterpret_cast<char*>(block_.data() + used_));
      used_ += base64_encoded_size(k);
      bytes = bytes.subspan(k);
    }
  }

  Result<void> finish() {
    if (!error_ && used_ > 0) flush();
    if (error_) return std::move(*error_);
    return {};
  }

 private:
  void flush() {
    if (auto r = write_(std::span<const std::uint8_t>(block_.data(), used_)); !r) error_ = std::move(r).error();
    used_ = 0;
  }

  const PayloadBlockWriter& write_;
  std::vector<std::uint8_t> block_;
  std::size_t used_ = 0;
  std::optional<Error> error_;
};

// One walk over the record serves the size pass and the writing pass, so the two can never
// disagree. The limit is checked before every length or count; the first failure is kept
// and makes the caller discard the output.
template <class Sink>
class Encoder {
 public:
  explicit Encoder(Sink& sink) : sink_(sink) {}

  std::optional<std::uint64_t> over_limit() const { return over_limit_; }
  std::uint64_t load_charge() const { return charge_.total(); }

  void snapshot(const JobSnapshot& s) {
    opt(s.edl_path, [&](const auto& v) { text(v); });
    opt(s.current_edl, [&](const auto& v) { edl(v); });
    const std::optional<std::uint64_t> working_events =
        s.current_edl ? std::optional<std::uint64_t>(s.current_edl->events.size()) : std::nullopt;
    charge_.set_shots(working_events.value_or(0));
    u32(s.cluster_threshold);
    u64_list(s.shot_values);
    triple_list(s.shot_triples);
    hash_pair_list(s.hash_pairs);
    u64_list(s.set_ids);
    opt(s.thumb_pngs, [&](const auto& v) { picture_list(v); });
    opt(s.thumb_pixels, [&](const auto& v) { picture_list(v); });
    opt(s.thumb_width, [&](auto v) { u32(v); });
    opt(s.thumb_height, [&](auto v) { u32(v); });
    opt(s.synthetic_record_in, [&](const auto& v) { opt_u64_list(v); });
    opt(s.primary_hash_pairs, [&](const auto& v) { hash_pair_list(v); });
    opt(s.primary_set_ids, [&](const auto& v) { u64_list(v); });
    opt(s.timeline_slots, [&](const auto& v) {
      list(v, kSlotListWeight, kAllFree, [&](const TimelineSlotRecord& r) { slot(r); });
    });
    opt(s.current_name, [&](const auto& v) { text(v); });
    opt(s.current_slot_id, [&](auto v) { u64(v); });
    charge_.working_timeline(s.current_slot_id, working_events);
    opt(s.primary_name, [&](const auto& v) { text(v); });
    opt(s.primary_slot_id, [&](auto v) { u64(v); });
    opt(s.manual_links, [&](const auto& v) { opt_u64_list(v); });
    opt(s.no_link_marks, [&](const auto& v) { bool_list(v); });
    opt(s.saved_links_by_name, [&](const auto& v) { links_map(v); });
    opt(s.link_tables, [&](const auto& v) {
      list(v, kLinkTableListWeight, 0, [&](const LinkTableEntry& e) { link_entry(e); });
    });
    opt(s.color_groups, [&](const auto& v) { group_list(v); });
    opt(s.color_groups_all, [&](const auto& v) { group_list(v); });
    resolve_timelines(s);
  }

 private:
  void resolve_timelines(const JobSnapshot& s) {
    static const std::vector<TimelineSlotRecord> kNoSlots;
    const std::vector<TimelineSlotRecord>& slots = s.timeline_slots ? *s.timeline_slots : kNoSlots;
    if (!names_resolve_timeline(s.current_resolve) &&
        std::none_of(slots.begin(), slots.end(), [](const auto& r) { return names_resolve_timeline(r.resolve); })) {
      return;
    }
    sink_.put(kResolveTimelinesMark.data(), kResolveTimelinesMark.size());
    resolve_ref(s.current_resolve);
    // The references live in the slot records: nothing is allocated for the list itself.
    if (!count(slots.size(), kSlotListWeight)) return;
    for (const TimelineSlotRecord& r : slots) resolve_ref(r.resolve);
  }

  void resolve_ref(const ResolveTimelineRef& ref) {
    opt(ref.unique_id, [&](const auto& v) { text(v); });
    u8(ref.from_file ? 1 : 0);
  }

  void slot(const TimelineSlotRecord& r) {
    const std::uint64_t working_shots = charge_.shots();
    opt(r.id, [&](auto v) { u64(v); });
    text(r.name);
    edl(r.edl);
    charge_.set_shots(r.edl.events.size());
    hash_pair_list(r.hash_pairs);
    u64_list(r.set_ids);
    u64_list(r.shot_values);
    triple_list(r.shot_triples);
    opt(r.thumb_pngs, [&](const auto& v) { picture_list(v); });
    opt(r.thumb_pixels, [&](const auto& v) { picture_list(v); });
    opt(r.thumb_width, [&](auto v) { u32(v); });
    opt(r.thumb_height, [&](auto v) { u32(v); });
    opt(r.color_groups, [&](const auto& v) { group_list(v); });
    opt(r.color_groups_all, [&](const auto& v) { group_list(v); });
    opt(r.manual_links, [&](const auto& v) { opt_u64_list(v); });
    opt(r.no_link_marks, [&](const auto& v) { bool_list(v); });
    opt(r.saved_links_by_name, [&](const auto& v) { links_map(v); });
    charge_.slot_timeline(r.id, r.edl.events.size());
    charge_.set_shots(working_shots);
  }

  void edl(const EdlData& e) {
    u32(e.fps_num);
    u32(e.fps_den);
    opt(e.drop_frame, [&](bool v) { u8(v ? 1 : 0); });
    opt(e.width, [&](auto v) { u32(v); });
    opt(e.height, [&](auto v) { u32(v); });
    list(e.events, kEventListWeight, 0, [&](const EdlEvent& ev) {
      u64(ev.rec_in);
      u64(ev.rec_out);
      u64(ev.src_in);
      u64(ev.src_out);
      opt(ev.clip_name, [&](const auto& v) { text(v); });
    });
  }

  void link_entry(const LinkTableEntry& e) {
    u64(e.secondary_slot_id);
    u64(e.primary_slot_id);
    const std::uint64_t free = charge_.free_links(e.secondary_slot_id, e.primary_slot_id);
    list(e.links, kShotLinkListWeight, free, [&](const ShotLink& l) {
      opt(l.primary, [&](auto v) { u64(v); });
      u64_list(l.options);
      u8(l.no_link ? 1 : 0);
    });
  }

  void group_list(const std::vector<ColorGroupMembers>& groups) {
    list(groups, kGroupListWeight, 0, [&](const ColorGroupMembers& g) {
      text(g.name);
      u64_list(g.members);
      u64(g.item_count);
    });
  }

  void hash_pair_list(const std::vector<std::optional<StoredHashPair>>& pairs) {
    list(pairs, kHashPairListWeight, charge_.shots(), [&](const std::optional<StoredHashPair>& p) {
      opt(p, [&](const StoredHashPair& v) {
        text(v.gradient);
        text(v.double_gradient);
      });
    });
  }

  // Each picture is written as the Base64 text of its bytes.
  void picture_list(const OptionalBytesList& pictures) {
    if (!count(pictures.size(), kBase64ListWeight)) return;
    charge_.records(pictures.size(), sizeof(SharedBytes), charge_.shots());
    for (const SharedBytes& picture : pictures) {
      u8(picture.has_value() ? 1 : 0);
      if (!picture) continue;
      if (!count(base64_encoded_size(picture->size()), kTextWeight)) continue;
      charge_.add(picture_heap_bytes(picture->size()));
      sink_.put_base64(*picture);
    }
  }

  // Per-shot indices; those of the earlier links map are charged whole (free = 0).
  void opt_u64_list(const std::vector<std::optional<std::uint64_t>>& values, bool per_shot = true) {
    list(values, kOptU64ListWeight, per_shot ? charge_.shots() : 0, [&](const std::optional<std::uint64_t>& v) {
      opt(v, [&](auto x) { u64(x); });
    });
  }

  void links_map(const SavedLinksByName& map) {
    if (!count(map.size(), kMapEntryWeight)) return;
    for (const auto& [key, values] : map) {
      text(key);
      opt_u64_list(values, false);
      charge_.add(kMapNodeBytes);
    }
  }

  void bool_list(const std::vector<bool>& values) {
    if (!count(values.size(), kBoolListWeight)) return;
    charge_.add((values.size() + 63) / 64 * 8);
    for (bool v : values) u8(v ? 1 : 0);
  }

  void u64_list(const std::vector<std::uint64_t>& values) {
    if (!count(values.size(), kU64ListWeight)) return;
    charge_.add(values.size() * 8);
    sink_.put(values.data(), values.size() * 8);
  }

  void triple_list(const std::vector<ShotTriple>& values) {
    static_assert(sizeof(ShotTriple) == 24);
    if (!count(values.size(), kTripleListWeight)) return;
    charge_.add(values.size() * 24);
    sink_.put(values.data(), values.size() * 24);
  }

  template <class T, class F>
  void list(const std::vector<T>& values, std::uint64_t weight, std::uint64_t free, F&& element) {
    if (!count(values.size(), weight)) return;
    charge_.records(values.size(), sizeof(T), free);
    for (const T& v : values) element(v);
  }

  template <class T, class F>
  void opt(const std::optional<T>& value, F&& present) {
    u8(value.has_value() ? 1 : 0);
    if (value) present(*value);
  }

  // Names come from file systems and from Resolve; an ill-formed one is written with U+FFFD
  // so that the payload always reads back.
  void text(const std::string& value) {
    if (!is_valid_utf8(value)) {
      const std::string repaired = utf8_lossy(value);
      if (!count(repaired.size(), kTextWeight)) return;
      charge_.add(text_heap_bytes(repaired.size()));
      sink_.put(repaired.data(), repaired.size());
      return;
    }
    if (!count(value.size(), kTextWeight)) return;
    charge_.add(text_heap_bytes(value.size()));
    sink_.put(value.data(), value.size());
  }

  // Writes a length or count after checking it; false when it is over the limit.
  bool count(std::uint64_t n, std::uint64_t weight) {
    const std::uint64_t needed = needed_bytes(n, weight);
    if (needed > kPayloadPreallocationLimit) {
      if (!over_limit_) over_limit_ = needed;
      return false;
    }
    u64(n);
    return true;
  }

  void u8(std::uint8_t v) { sink_.put(&v, 1); }
  void u32(std::uint32_t v) { sink_.put(&v, 4); }
  void u64(std::uint64_t v) { sink_.put(&v, 8); }

  Sink& sink_;
  std::optional<std::uint64_t> over_limit_;
  LoadCharge charge_;
};

// ---- reading -------------------------------------------------------------------------------

Error invalid_utf8(std::size_t length, std::size_t index) {
  return Error("invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
               std::to_string(index));
}

Error incomplete_utf8(std::size_t index) {
  return Error("incomplete utf-8 byte sequence from index " + std::to_string(index));
}

Error budget_error(std::uint64_t budget, std::uint64_t size) {
  return Error("Payload would take more than " + std::to_string(budget) + " bytes of memory, more than its " +
               std::to_string(size) + " bytes can hold");
}

// Validates UTF-8; an error names the maximal ill-formed subpart (its length and index).
std::optional<Error> check_utf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c == 0xE0) {
      len = 3;
      lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      len = 3;
    } else if (c == 0xED) {
      len = 3;
      hi = 0x9F;
    } else if (c == 0xF0) {
      len = 4;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      len = 4;
    } else if (c == 0xF4) {
      len = 4;
      hi = 0x8F;
    } else {
      return invalid_utf8(1, i);
    }
    if (i + 1 >= n) return incomplete_utf8(i);
    if (s[i + 1] < lo || s[i + 1] > hi) return invalid_utf8(1, i);
    for (std::size_t k = 2; k < len; ++k) {
      if (i + k >= n) return incomplete_utf8(i);
      if ((s[i + k] & 0xC0) != 0x80) return invalid_utf8(k, i);
    }
    i += len;
  }
  return std::nullopt;
}

// The input seen through a window: the whole input when it is in memory, else a buffer of the
// reader's window that `reader` refills in order. Every item is made contiguous before it is
// read; an item longer than the window widens it (no item is larger than the preallocation
// limit, which the default window holds).
class Window {
 public:
  explicit Window(std::span<const std::uint8_t> bytes)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), size_(bytes.size()) {}
  explicit Window(const PayloadReader& reader) : reader_(&reader), size_(reader.size) {
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, std::max<std::size_t>(reader.window, 1))));
    begin_ = p_ = end_ = buffer_.data();
  }

  std::uint64_t size() const noexcept { return size_; }
  std::uint64_t remaining() const noexcept { return size_ - start_ - static_cast<std::uint64_t>(p_ - begin_); }
  const std::uint8_t* data() const noexcept { return p_; }
  void advance(std::size_t n) noexcept { p_ += n; }

  // Makes the next n bytes (no more than remain) contiguous at data().
  Result<void> ensure(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) >= n) return {};
    const std::size_t kept = static_cast<std::size_t>(end_ - p_);
    start_ += static_cast<std::uint64_t>(p_ - begin_);
    std::memmove(buffer_.data(), p_, kept);
    if (buffer_.size() < n) buffer_.resize(n);
    const std::uint64_t left = size_ - start_ - kept;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - kept, left));
    begin_ = p_ = buffer_.data();
    end_ = buffer_.data() + kept;
    if (auto r = reader_->read(start_ + kept, std::span<std::uint8_t>(buffer_.data() + kept, want)); !r) return r;
    end_ += want;
    return {};
  }

 private:
  const PayloadReader* reader_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* begin_ = nullptr;  // where the window starts: payload offset start_
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
};

// Reads items in order; the first failure stops everything and keeps its text.
class Decoder {
 public:
  explicit Decoder(Window& in)
      : in_(in), budget_(in.size() * kPayloadMemoryFactor + kPayloadMemorySlack) {}

  std::optional<Error>& error() { return error_; }

  bool snapshot(JobSnapshot& s) {
    return opt(s.edl_path, [&](auto& v) { return text(v); }) &&
           opt(s.current_edl, [&](auto& v) { return edl(v); }) &&
           step([&] { charge_.set_shots(s.current_edl ? s.current_edl->events.size() : 0); }) &&
           u32(s.cluster_threshold) &&
           u64_list(s.shot_values) && triple_list(s.shot_triples) && hash_pair_list(s.hash_pairs) &&
           u64_list(s.set_ids) && opt(s.thumb_pngs, [&](auto& v) { return picture_list(v); }) &&
           opt(s.thumb_pixels, [&](auto& v) { return picture_list(v); }) &&
           opt(s.thumb_width, [&](auto& v) { return u32(v); }) &&
           opt(s.thumb_height, [&](auto& v) { return u32(v); }) &&
           opt(s.synthetic_record_in, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(s.primary_hash_pairs, [&](auto& v) { return hash_pair_list(v); }) &&
           opt(s.primary_set_ids, [&](auto& v) { return u64_list(v); }) &&
           opt(s.timeline_slots,
               [&](auto& v) {
                 return list(v, kSlotListWeight, kMinSlot, kAllFree, [&](TimelineSlotRecord& r) { return slot(r); });
               }) &&
           opt(s.current_name, [&](auto& v) { return text(v); }) &&
           opt(s.current_slot_id, [&](auto& v) { return u64(v); }) && step([&] {
             charge_.working_timeline(s.current_slot_id, s.current_edl ? std::optional<std::uint64_t>(
                                                                             s.current_edl->events.size())
                                                                       : std::nullopt);
           }) &&
           opt(s.primary_name, [&](auto& v) { return text(v); }) &&
           opt(s.primary_slot_id, [&](auto& v) { return u64(v); }) &&
           opt(s.manual_links, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(s.no_link_marks, [&](auto& v) { return bool_list(v); }) &&
           opt(s.saved_links_by_name, [&](auto& v) { return links_map(v); }) &&
           opt(s.link_tables,
               [&](auto& v) {
                 return list(v, kLinkTableListWeight, kMinLinkTable, 0, [&](LinkTableEntry& e) { return link_entry(e); });
               }) &&
           opt(s.color_groups, [&](auto& v) { return group_list(v); }) &&
           opt(s.color_groups_all, [&](auto& v) { return group_list(v); }) && resolve_timelines(s);
  }

 private:
  bool slot(TimelineSlotRecord& r) {
    const std::uint64_t working_shots = charge_.shots();
    return opt(r.id, [&](auto& v) { return u64(v); }) && text(r.name) && edl(r.edl) &&
           step([&] { charge_.set_shots(r.edl.events.size()); }) && hash_pair_list(r.hash_pairs) && u64_list(r.set_ids) && u64_list(r.shot_values) &&
           triple_list(r.shot_triples) && opt(r.thumb_pngs, [&](auto& v) { return picture_list(v); }) &&
           opt(r.thumb_pixels, [&](auto& v) { return picture_list(v); }) &&
           opt(r.thumb_width, [&](auto& v) { return u32(v); }) &&
           opt(r.thumb_height, [&](auto& v) { return u32(v); }) &&
           opt(r.color_groups, [&](auto& v) { return group_list(v); }) &&
           opt(r.color_groups_all, [&](auto& v) { return group_list(v); }) &&
           opt(r.manual_links, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(r.no_link_marks, [&](auto& v) { return bool_list(v); }) &&
           opt(r.saved_links_by_name, [&](auto& v) { return links_map(v); }) && step([&] {
             charge_.slot_timeline(r.id, r.edl.events.size());
             charge_.set_shots(working_shots);
           });
  }

  // Only after the 25 fields have read whole. Bytes after them that do not begin with the mark
  // are a later version's and are passed over. A record that does not decode leaves every
  // timeline without a reference and says why in the snapshot; a read of the input that fails
  // fails the whole payload, as anywhere else.
  bool resolve_timelines(JobSnapshot& s) {
    const std::size_t head =
        static_cast<std::size_t>(std::min<std::uint64_t>(in_.remaining(), kResolveTimelinesMark.size()));
    if (head == 0) return true;
    if (!contiguous(head)) return false;
    if (std::memcmp(in_.data(), kResolveTimelinesMark.data(), head) != 0) return true;
    std::vector<TimelineSlotRecord>* slots = s.timeline_slots ? &*s.timeline_slots : nullptr;
    std::uint64_t n = 0;
    bool whole = contiguous(kResolveTimelinesMark.size()) && step([&] { in_.advance(kResolveTimelinesMark.size()); }) &&
                 resolve_ref(s.current_resolve) && count(n, kSlotListWeight);
    if (whole && n != (slots ? slots->size() : 0)) {
      whole = fail(Error("references for " + std::to_string(n) + " timeline slots, not " +
                         std::to_string(slots ? slots->size() : 0)));
    }
    for (std::uint64_t i = 0; whole && i < n; ++i) whole = resolve_ref((*slots)[static_cast<std::size_t>(i)].resolve);
    if (whole) return true;
    if (read_failed_) return false;
    s.resolve_timelines_unreadable = error_->full();
    error_.reset();
    s.current_resolve = {};
    if (slots) {
      for (TimelineSlotRecord& r : *slots) r.resolve = {};
    }
    return true;
  }

  bool resolve_ref(ResolveTimelineRef& ref) {
    return opt(ref.unique_id, [&](auto& v) { return text(v); }) && boolean(ref.from_file);
  }

  bool edl(EdlData& e) {
    return u32(e.fps_num) && u32(e.fps_den) && opt(e.drop_frame, [&](auto& v) { return boolean(v); }) &&
           opt(e.width, [&](auto& v) { return u32(v); }) && opt(e.height, [&](auto& v) { return u32(v); }) &&
           list(e.events, kEventListWeight, kMinEvent, 0, [&](EdlEvent& ev) {
             return u64(ev.rec_in) && u64(ev.rec_out) && u64(ev.src_in) && u64(ev.src_out) &&
                    opt(ev.clip_name, [&](auto& v) { return text(v); });
           });
  }

  bool link_entry(LinkTableEntry& e) {
    return u64(e.secondary_slot_id) && u64(e.primary_slot_id) &&
           list(e.links, kShotLinkListWeight, kMinShotLink, charge_.free_links(e.secondary_slot_id, e.primary_slot_id),
                [&](ShotLink& l) {
             return opt(l.primary, [&](auto& v) { return u64(v); }) && u64_list(l.options) && boolean(l.no_link);
           });
  }

  bool group_list(std::vector<ColorGroupMembers>& groups) {
    return list(groups, kGroupListWeight, kMinGroup, 0, [&](ColorGroupMembers& g) {
      return text(g.name) && u64_list(g.members) && u64(g.item_count);
    });
  }

  bool hash_pair_list(std::vector<std::optional<StoredHashPair>>& pairs) {
    return list(pairs, kHashPairListWeight, kMinOptional, charge_.shots(), [&](std::optional<StoredHashPair>& p) {
      return opt(p, [&](StoredHashPair& v) { return text(v.gradient) && text(v.double_gradient); });
    });
  }

  // A picture's text that is valid UTF-8 but not Base64 gives an absent picture.
  bool picture_list(OptionalBytesList& pictures) {
    return list(pictures, kBase64ListWeight, kMinOptional, charge_.shots(), [&](SharedBytes& picture) {
      std::uint8_t tag = 0;
      if (!tag_byte(tag)) return false;
      if (tag == 0) return true;
      std::uint64_t n = 0;
      if (!count(n, kTextWeight) || !contiguous(n)) return false;
      const std::string_view text(reinterpret_cast<const char*>(in_.data()), static_cast<std::size_t>(n));
      if (auto bytes = base64_decode(text)) {
        if (!charge(picture_heap_bytes(bytes->size()))) return false;
        picture = SharedBytes(std::move(*bytes));
      } else if (auto bad = check_utf8(in_.data(), static_cast<std::size_t>(n))) {
        return fail(std::move(*bad));
      }
      in_.advance(static_cast<std::size_t>(n));
      return true;
    });
  }

  bool opt_u64_list(std::vector<std::optional<std::uint64_t>>& values, bool per_shot = true) {
    return list(values, kOptU64ListWeight, kMinOptional, per_shot ? charge_.shots() : 0,
                [&](std::optional<std::uint64_t>& v) { return opt(v, [&](auto& x) { return u64(x); }); });
  }

  // A key that occurs again replaces the earlier entry.
  bool links_map(SavedLinksByName& map) {
    std::uint64_t n = 0;
    if (!count(n, kMapEntryWeight)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string key;
      std::vector<std::optional<std::uint64_t>> values;
      if (!text(key) || !opt_u64_list(values, false) || !charge(kMapNodeBytes)) return false;
      map.insert_or_assign(std::move(key), std::move(values));
    }
    return true;
  }

  bool bool_list(std::vector<bool>& values) {
    std::uint64_t n = 0;
    if (!count(n, kBoolListWeight) || !contiguous(n) || !charge((n + 63) / 64 * 8)) return false;
    const std::uint8_t* p = in_.data();
    values.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t b = p[i];
      if (b > 1) return fail(Error("Invalid bool encoding: " + std::to_string(b)));
      values.push_back(b == 1);
    }
    in_.advance(static_cast<std::size_t>(n));
    return true;
  }

  bool u64_list(std::vector<std::uint64_t>& values) { return block_list(values, kU64ListWeight); }
  bool triple_list(std::vector<ShotTriple>& values) { return block_list(values, kTripleListWeight); }

  // Lists of fixed-width records stored as one block of count x width bytes.
  template <class T>
  bool block_list(std::vector<T>& values, std::uint64_t width) {
    std::uint64_t n = 0;
    if (!count(n, width) || !contiguous(n * width) || !charge(n * width)) return false;
    values.resize(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(values.data(), in_.data(), static_cast<std::size_t>(n * width));
    in_.advance(static_cast<std::size_t>(n * width));
    return true;
  }

  // Space is reserved only after the count passed the limit, never for more elements than
  // the rest of the input can hold, and only within the memory budget; the first `free`
  // records are not charged (see LoadCharge).
  template <class T, class F>
  bool list(std::vector<T>& values, std::uint64_t weight, std::uint64_t min_bytes, std::uint64_t free, F&& element) {
    std::uint64_t n = 0;
    if (!count(n, weight)) return false;
    const std::uint64_t room = std::min<std::uint64_t>(n, in_.remaining() / min_bytes);
    charge_.records(room, sizeof(T), free);
    if (!within_budget()) return false;
    values.clear();
    values.reserve(static_cast<std::size_t>(room));
    for (std::uint64_t i = 0; i < n; ++i) {
      if (values.size() == values.capacity() && !charge(sizeof(T))) return false;
      values.emplace_back();
      if (!element(values.back())) return false;
    }
    return true;
  }

  template <class T, class F>
  bool opt(std::optional<T>& value, F&& present) {
    std::uint8_t tag = 0;
    if (!tag_byte(tag)) return false;
    if (tag == 0) {
      value.reset();
      return true;
    }
    value.emplace();
    return present(*value);
  }

  bool tag_byte(std::uint8_t& tag) {
    if (!u8(tag)) return false;
    if (tag > 1) return fail(Error("Invalid tag encoding: " + std::to_string(tag)));
    return true;
  }

  bool text(std::string& value) {
    std::uint64_t n = 0;
    if (!count(n, kTextWeight) || !contiguous(n)) return false;
    if (auto bad = check_utf8(in_.data(), static_cast<std::size_t>(n))) return fail(std::move(*bad));
    if (!charge(text_heap_bytes(n))) return false;
    value.assign(reinterpret_cast<const char*>(in_.data()), static_cast<std::size_t>(n));
    in_.advance(static_cast<std::size_t>(n));
    return true;
  }

  bool boolean(bool& value) {
    std::uint8_t b = 0;
    if (!u8(b)) return false;
    if (b > 1) return fail(Error("Invalid bool encoding: " + std::to_string(b)));
    value = b == 1;
    return true;
  }

  bool count(std::uint64_t& n, std::uint64_t weight) {
    if (!u64(n)) return false;
    const std::uint64_t needed = needed_bytes(n, weight);
    if (needed > kPayloadPreallocationLimit) return fail(limit_error(needed));
    return true;
  }

  bool u8(std::uint8_t& v) { return fixed(&v, 1); }
  bool u32(std::uint32_t& v) { return fixed(&v, 4); }
  bool u64(std::uint64_t& v) { return fixed(&v, 8); }

  bool fixed(void* out, std::size_t width) {
    if (!contiguous(width)) return false;
    std::memcpy(out, in_.data(), width);
    in_.advance(width);
    return true;
  }

  // The next n bytes, which must be there, made readable at in_.data().
  bool contiguous(std::uint64_t n) {
    if (in_.remaining() < n) return fail(Error("Attempting to read " + std::to_string(n) + " bytes"));
    if (auto r = in_.ensure(static_cast<std::size_t>(n)); !r) {
      read_failed_ = true;
      return fail(std::move(r).error());
    }
    return true;
  }

  bool charge(std::uint64_t bytes) {
    charge_.add(bytes);
    return within_budget();
  }

  bool within_budget() {
    if (charge_.total() > budget_) return fail(budget_error(budget_, in_.size()));
    return true;
  }

  // A bookkeeping step between reads.
  template <class F>
  static bool step(F&& f) {
    f();
    return true;
  }

  bool fail(Error e) {
    error_ = std::move(e);
    return false;
  }

  Window& in_;
  std::uint64_t budget_;
  LoadCharge charge_;
  std::optional<Error> error_;
  bool read_failed_ = false;  // the error is the reader's, not the content's
};

Result<JobSnapshot> decode_from(Window& window) {
  Decoder decoder(window);
  JobSnapshot snapshot;
  if (!decoder.snapshot(snapshot)) return std::move(*decoder.error());
  return snapshot;
}

}  // namespace

Result<std::uint64_t> snapshot_payload_size(const JobSnapshot& snapshot) {
  SizeSink size;
  Encoder sizing(size);
  sizing.snapshot(snapshot);
  if (auto needed = sizing.over_limit()) return limit_error(*needed);
  // What would not load again is not written.
  const std::uint64_t budget = size.size * kPayloadMemoryFactor + kPayloadMemorySlack;
  if (sizing.load_charge() > budget) return budget_error(budget, size.size);
  return size.size;
}

Result<std::vector<std::uint8_t>> encode_snapshot_payload(const JobSnapshot& snapshot) {
  auto size = snapshot_payload_size(snapshot);
  if (!size) return std::move(size).error();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  BufferSink buffer{bytes.data()};
  Encoder writing(buffer);
  writing.snapshot(snapshot);
  return bytes;
}

Result<void> encode_snapshot_payload(const JobSnapshot& snapshot, const PayloadBlockWriter& write) {
  // The size pass finds a list over the limit before a single byte is handed on.
  if (auto size = snapshot_payload_size(snapshot); !size) return std::move(size).error();
  StreamSink stream(write);
  Encoder writing(stream);
  writing.snapshot(snapshot);
  return stream.finish();
}

Result<JobSnapshot> decode_snapshot_payload(std::span<const std::uint8_t> bytes) {
  Window window(bytes);
  return decode_from(window);
}

Result<JobSnapshot> decode_snapshot_payload(const PayloadReader& reader) {
  Window window(reader);
  return decode_from(window);
}

}  // namespace corvane
