#include "app/persistence/job_payload.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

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

// ---- writing -------------------------------------------------------------------------------

// Counts the bytes of the encoding without storing them.
struct SizeSink {
  std::uint64_t size = 0;
  void put(const void*, std::size_t n) noexcept { size += n; }
};

// Stores the bytes into a buffer reserved to the exact size.
struct BufferSink {
  std::uint8_t* out;
  void put(const void* data, std::size_t n) noexcept {
    if (n == 0) return;
    std::memcpy(out, data, n);
    out += n;
  }
};

// One walk over the record serves both the size pass and the writing pass, so the two can
// never disagree. The limit is checked before every length or count; the first failure is
// kept and makes the caller discard the output.
template <class Sink>
class Encoder {
 public:
  explicit Encoder(Sink& sink) : sink_(sink) {}

  std::optional<std::uint64_t> over_limit() const { return over_limit_; }

  void snapshot(const JobSnapshot& s) {
    opt(s.edl_path, [&](const auto& v) { text(v); });
    opt(s.current_edl, [&](const auto& v) { edl(v); });
    u32(s.cluster_threshold);
    u64_list(s.shot_values);
    triple_list(s.shot_triples);
    hash_pair_list(s.hash_pairs);
    u64_list(s.set_ids);
    opt(s.thumb_pngs, [&](const auto& v) { base64_list(v); });
    opt(s.thumb_pixels, [&](const auto& v) { base64_list(v); });
    opt(s.thumb_width, [&](auto v) { u32(v); });
    opt(s.thumb_height, [&](auto v) { u32(v); });
    opt(s.synthetic_record_in, [&](const auto& v) { opt_u64_list(v); });
    opt(s.primary_hash_pairs, [&](const auto& v) { hash_pair_list(v); });
    opt(s.primary_set_ids, [&](const auto& v) { u64_list(v); });
    opt(s.timeline_slots, [&](const auto& v) {
      list(v, kSlotListWeight, [&](const TimelineSlotRecord& r) { slot(r); });
    });
    opt(s.current_name, [&](const auto& v) { text(v); });
    opt(s.current_slot_id, [&](auto v) { u64(v); });
    opt(s.primary_name, [&](const auto& v) { text(v); });
    opt(s.primary_slot_id, [&](auto v) { u64(v); });
    opt(s.manual_links, [&](const auto& v) { opt_u64_list(v); });
    opt(s.no_link_marks, [&](const auto& v) { bool_list(v); });
    opt(s.saved_links_by_name, [&](const auto& v) { links_map(v); });
    opt(s.link_tables, [&](const auto& v) {
      list(v, kLinkTableListWeight, [&](const LinkTableEntry& e) { link_entry(e); });
    });
    opt(s.color_groups, [&](const auto& v) { group_list(v); });
    opt(s.color_groups_all, [&](const auto& v) { group_list(v); });
  }

 private:
  void slot(const TimelineSlotRecord& r) {
    opt(r.id, [&](auto v) { u64(v); });
    text(r.name);
    edl(r.edl);
    hash_pair_list(r.hash_pairs);
    u64_list(r.set_ids);
    u64_list(r.shot_values);
    triple_list(r.shot_triples);
    opt(r.thumb_pngs, [&](const auto& v) { base64_list(v); });
    opt(r.thumb_pixels, [&](const auto& v) { base64_list(v); });
    opt(r.thumb_width, [&](auto v) { u32(v); });
    opt(r.thumb_height, [&](auto v) { u32(v); });
    opt(r.color_groups, [&](const auto& v) { group_list(v); });
    opt(r.color_groups_all, [&](const auto& v) { group_list(v); });
    opt(r.manual_links, [&](const auto& v) { opt_u64_list(v); });
    opt(r.no_link_marks, [&](const auto& v) { bool_list(v); });
    opt(r.saved_links_by_name, [&](const auto& v) { links_map(v); });
  }

  void edl(const EdlData& e) {
    u32(e.fps_num);
    u32(e.fps_den);
    opt(e.drop_frame, [&](bool v) { u8(v ? 1 : 0); });
    opt(e.width, [&](auto v) { u32(v); });
    opt(e.height, [&](auto v) { u32(v); });
    list(e.events, kEventListWeight, [&](const EdlEvent& ev) {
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
    list(e.links, kShotLinkListWeight, [&](const ShotLink& l) {
      opt(l.primary, [&](auto v) { u64(v); });
      u64_list(l.options);
      u8(l.no_link ? 1 : 0);
    });
  }

  void group_list(const std::vector<ColorGroupMembers>& groups) {
    list(groups, kGroupListWeight, [&](const ColorGroupMembers& g) {
      text(g.name);
      u64_list(g.members);
      u64(g.item_count);
    });
  }

  void hash_pair_list(const std::vector<std::optional<StoredHashPair>>& pairs) {
    list(pairs, kHashPairListWeight, [&](const std::optional<StoredHashPair>& p) {
      opt(p, [&](const StoredHashPair& v) {
        text(v.gradient);
        text(v.double_gradient);
      });
    });
  }

  void base64_list(const Base64List& texts) {
    list(texts, kBase64ListWeight, [&](const std::optional<std::string>& t) {
      opt(t, [&](const auto& v) { text(v); });
    });
  }

  void opt_u64_list(const std::vector<std::optional<std::uint64_t>>& values) {
    list(values, kOptU64ListWeight, [&](const std::optional<std::uint64_t>& v) {
      opt(v, [&](auto x) { u64(x); });
    });
  }

  // The writer does not bound the number of entries, only their keys and values.
  void links_map(const SavedLinksByName& map) {
    u64(map.size());
    for (const auto& [key, values] : map) {
      text(key);
      opt_u64_list(values);
    }
  }

  void bool_list(const std::vector<bool>& values) {
    if (!count(values.size(), kBoolListWeight)) return;
    for (bool v : values) u8(v ? 1 : 0);
  }

  void u64_list(const std::vector<std::uint64_t>& values) {
    if (!count(values.size(), kU64ListWeight)) return;
    sink_.put(values.data(), values.size() * 8);
  }

  void triple_list(const std::vector<ShotTriple>& values) {
    static_assert(sizeof(ShotTriple) == 24);
    if (!count(values.size(), kTripleListWeight)) return;
    sink_.put(values.data(), values.size() * 24);
  }

  template <class T, class F>
  void list(const std::vector<T>& values, std::uint64_t weight, F&& element) {
    if (!count(values.size(), weight)) return;
    for (const T& v : values) element(v);
  }

  template <class T, class F>
  void opt(const std::optional<T>& value, F&& present) {
    u8(value.has_value() ? 1 : 0);
    if (value) present(*value);
  }

  void text(const std::string& value) {
    if (!count(value.size(), kTextWeight)) return;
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
};

// ---- reading -------------------------------------------------------------------------------

Error invalid_utf8(std::size_t length, std::size_t index) {
  return Error("invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
               std::to_string(index));
}

Error incomplete_utf8(std::size_t index) {
  return Error("incomplete utf-8 byte sequence from index " + std::to_string(index));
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

// Reads items in order; the first failure stops everything and keeps its text.
class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::optional<Error>& error() { return error_; }

  bool snapshot(JobSnapshot& s) {
    return opt(s.edl_path, [&](auto& v) { return text(v); }) &&
           opt(s.current_edl, [&](auto& v) { return edl(v); }) && u32(s.cluster_threshold) &&
           u64_list(s.shot_values) && triple_list(s.shot_triples) && hash_pair_list(s.hash_pairs) &&
           u64_list(s.set_ids) && opt(s.thumb_pngs, [&](auto& v) { return base64_list(v); }) &&
           opt(s.thumb_pixels, [&](auto& v) { return base64_list(v); }) &&
           opt(s.thumb_width, [&](auto& v) { return u32(v); }) &&
           opt(s.thumb_height, [&](auto& v) { return u32(v); }) &&
           opt(s.synthetic_record_in, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(s.primary_hash_pairs, [&](auto& v) { return hash_pair_list(v); }) &&
           opt(s.primary_set_ids, [&](auto& v) { return u64_list(v); }) &&
           opt(s.timeline_slots,
               [&](auto& v) { return list(v, kSlotListWeight, [&](TimelineSlotRecord& r) { return slot(r); }); }) &&
           opt(s.current_name, [&](auto& v) { return text(v); }) &&
           opt(s.current_slot_id, [&](auto& v) { return u64(v); }) &&
           opt(s.primary_name, [&](auto& v) { return text(v); }) &&
           opt(s.primary_slot_id, [&](auto& v) { return u64(v); }) &&
           opt(s.manual_links, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(s.no_link_marks, [&](auto& v) { return bool_list(v); }) &&
           opt(s.saved_links_by_name, [&](auto& v) { return links_map(v); }) &&
           opt(s.link_tables,
               [&](auto& v) { return list(v, kLinkTableListWeight, [&](LinkTableEntry& e) { return link_entry(e); }); }) &&
           opt(s.color_groups, [&](auto& v) { return group_list(v); }) &&
           opt(s.color_groups_all, [&](auto& v) { return group_list(v); });
  }

 private:
  bool slot(TimelineSlotRecord& r) {
    return opt(r.id, [&](auto& v) { return u64(v); }) && text(r.name) && edl(r.edl) &&
           hash_pair_list(r.hash_pairs) && u64_list(r.set_ids) && u64_list(r.shot_values) &&
           triple_list(r.shot_triples) && opt(r.thumb_pngs, [&](auto& v) { return base64_list(v); }) &&
           opt(r.thumb_pixels, [&](auto& v) { return base64_list(v); }) &&
           opt(r.thumb_width, [&](auto& v) { return u32(v); }) &&
           opt(r.thumb_height, [&](auto& v) { return u32(v); }) &&
           opt(r.color_groups, [&](auto& v) { return group_list(v); }) &&
           opt(r.color_groups_all, [&](auto& v) { return group_list(v); }) &&
           opt(r.manual_links, [&](auto& v) { return opt_u64_list(v); }) &&
           opt(r.no_link_marks, [&](auto& v) { return bool_list(v); }) &&
           opt(r.saved_links_by_name, [&](auto& v) { return links_map(v); });
  }

  bool edl(EdlData& e) {
    return u32(e.fps_num) && u32(e.fps_den) && opt(e.drop_frame, [&](auto& v) { return boolean(v); }) &&
           opt(e.width, [&](auto& v) { return u32(v); }) && opt(e.height, [&](auto& v) { return u32(v); }) &&
           list(e.events, kEventListWeight, [&](EdlEvent& ev) {
             return u64(ev.rec_in) && u64(ev.rec_out) && u64(ev.src_in) && u64(ev.src_out) &&
                    opt(ev.clip_name, [&](auto& v) { return text(v); });
           });
  }

  bool link_entry(LinkTableEntry& e) {
    return u64(e.secondary_slot_id) && u64(e.primary_slot_id) &&
           list(e.links, kShotLinkListWeight, [&](ShotLink& l) {
             return opt(l.primary, [&](auto& v) { return u64(v); }) && u64_list(l.options) && boolean(l.no_link);
           });
  }

  bool group_list(std::vector<ColorGroupMembers>& groups) {
    return list(groups, kGroupListWeight, [&](ColorGroupMembers& g) {
      return text(g.name) && u64_list(g.members) && u64(g.item_count);
    });
  }

  bool hash_pair_list(std::vector<std::optional<StoredHashPair>>& pairs) {
    return list(pairs, kHashPairListWeight, [&](std::optional<StoredHashPair>& p) {
      return opt(p, [&](StoredHashPair& v) { return text(v.gradient) && text(v.double_gradient); });
    });
  }

  bool base64_list(Base64List& texts) {
    return list(texts, kBase64ListWeight,
                [&](std::optional<std::string>& t) { return opt(t, [&](auto& v) { return text(v); }); });
  }

  bool opt_u64_list(std::vector<std::optional<std::uint64_t>>& values) {
    return list(values, kOptU64ListWeight,
                [&](std::optional<std::uint64_t>& v) { return opt(v, [&](auto& x) { return u64(x); }); });
  }

  // A key that occurs again replaces the earlier entry.
  bool links_map(SavedLinksByName& map) {
    std::uint64_t n = 0;
    if (!count(n, kMapEntryWeight)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string key;
      std::vector<std::optional<std::uint64_t>> values;
      if (!text(key) || !opt_u64_list(values)) return false;
      map.insert_or_assign(std::move(key), std::move(values));
    }
    return true;
  }

  bool bool_list(std::vector<bool>& values) {
    std::uint64_t n = 0;
    if (!count(n, kBoolListWeight) || !need(n)) return false;
    values.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t b = p_[i];
      if (b > 1) return fail(Error("Invalid bool encoding: " + std::to_string(b)));
      values.push_back(b == 1);
    }
    p_ += n;
    return true;
  }

  bool u64_list(std::vector<std::uint64_t>& values) {
    std::uint64_t n = 0;
    if (!count(n, kU64ListWeight) || !need(n * 8)) return false;
    values.resize(n);
    if (n > 0) std::memcpy(values.data(), p_, n * 8);
    p_ += n * 8;
    return true;
  }

  bool triple_list(std::vector<ShotTriple>& values) {
    std::uint64_t n = 0;
    if (!count(n, kTripleListWeight) || !need(n * 24)) return false;
    values.resize(n);
    if (n > 0) std::memcpy(values.data(), p_, n * 24);
    p_ += n * 24;
    return true;
  }

  // Space is reserved only after the count passed the limit, and exactly for count elements.
  template <class T, class F>
  bool list(std::vector<T>& values, std::uint64_t weight, F&& element) {
    std::uint64_t n = 0;
    if (!count(n, weight)) return false;
    values.clear();
    values.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      values.emplace_back();
      if (!element(values.back())) return false;
    }
    return true;
  }

  template <class T, class F>
  bool opt(std::optional<T>& value, F&& present) {
    std::uint8_t tag = 0;
    if (!u8(tag)) return false;
    if (tag > 1) return fail(Error("Invalid tag encoding: " + std::to_string(tag)));
    if (tag == 0) {
      value.reset();
      return true;
    }
    value.emplace();
    return present(*value);
  }

  bool text(std::string& value) {
    std::uint64_t n = 0;
    if (!count(n, kTextWeight) || !need(n)) return false;
    if (auto bad = check_utf8(p_, n)) return fail(std::move(*bad));
    value.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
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
    if (!need(width)) return false;
    std::memcpy(out, p_, width);
    p_ += width;
    return true;
  }

  bool need(std::uint64_t n) {
    if (static_cast<std::uint64_t>(end_ - p_) < n) return fail(Error("Attempting to read " + std::to_string(n) + " bytes"));
    return true;
  }

  bool fail(Error e) {
    error_ = std::move(e);
    return false;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::optional<Error> error_;
};

}  // namespace

Result<std::vector<std::uint8_t>> encode_snapshot_payload(const JobSnapshot& snapshot) {
  SizeSink size;
  Encoder sizing(size);
  sizing.snapshot(snapshot);
  if (auto needed = sizing.over_limit()) return limit_error(*needed);
  std::vector<std::uint8_t> bytes(size.size);
  BufferSink buffer{bytes.data()};
  Encoder writing(buffer);
  writing.snapshot(snapshot);
  return bytes;
}

Result<JobSnapshot> decode_snapshot_payload(std::span<const std::uint8_t> bytes) {
  Decoder decoder(bytes);
  JobSnapshot snapshot;
  if (!decoder.snapshot(snapshot)) return std::move(*decoder.error());
  return snapshot;
}

}  // namespace corvane
