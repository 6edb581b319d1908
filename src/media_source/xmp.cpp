/*
 * Finds XMP packets in raw bytes and reads references to other media out of them.
 * `extract_xmp_packets_from_bytes` looks for start and end markers, strips NUL padding, converts
 * the packet lossily and adds distinct packets to `AtomWalkState` within a byte budget.
 * `parse_xmp_references` runs each packet through `PacketReader`, which turns `XmlPullReader`
 * events into ingredient rows and path and ID lists of a `MediaScan`; the results of all packets
 * are then merged. The normalizers for local names, paths, IDs and reference keys are shared by
 * both the reader and the merge.
 */
#include "media_source/xmp.h"

#include <string.h>

#include <array>

#include "media_source/xml_pull.h"
#include "util/text.h"
#include "util/unique_texts.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// The six deduplicated lists of MediaScan with their sets.
struct ReferenceLists {
  explicit ReferenceLists(MediaScan& refs)
      : refs(refs),
        paths(refs.ingredient_paths, kRule),
        instance_ids(refs.ingredient_instance_ids, kRule),
        document_ids(refs.ingredient_document_ids, kRule),
        original_document_ids(refs.ingredient_original_document_ids, kRule),
        identity_keys(refs.ingredient_identity_keys, kRule),
        referenced(refs.referenced_paths, kRule) {}

  static constexpr UniqueTextList::Rule kRule = UniqueTextList::Rule::NonEmpty;

  MediaScan& refs;
  UniqueTextList paths;
  UniqueTextList instance_ids;
  UniqueTextList document_ids;
  UniqueTextList original_document_ids;
  UniqueTextList identity_keys;
  UniqueTextList referenced;
};

// Lowercase extensions that mark a value with no slash as a media path; they are compared with the
// lowercased value.
constexpr std::array<std::string_view, 9> kMediaExtensions = {
    ".mov", ".mp4", ".mxf", ".braw", ".r3d", ".ari", ".dng", ".mkv", ".avi"};

void add_referenced_path(ReferenceLists& lists, std::string_view value, bool inside_ingredients,
                         bool is_file_path) {
  const std::string_view trimmed = trim(value);
  if (trimmed.empty()) return;
  const std::string lower = to_ascii_lower(trimmed);
  if (lower.starts_with("http://") || lower.starts_with("https://")) return;
  bool media_path = trimmed.find_first_of("/\\") != std::string_view::npos;
  // The shortest listed extension has four characters, so a shorter value cannot match any of
  // them.
  if (!media_path && trimmed.size() >= 4) {
    for (std::string_view ext : kMediaExtensions) {
      if (lower.ends_with(ext)) {
        media_path = true;
        break;
      }
    }
  }
  if (!media_path) return;
  std::string path = normalize_xmp_path(trimmed);
  if (path.empty()) return;
  if (inside_ingredients) {
    lists.paths.push(path);
    if (is_file_path) lists.referenced.push(std::move(path));
  } else {
    lists.referenced.push(std::move(path));
  }
}

// `name` is a lowercased local name. A later value for the same field replaces an earlier one on
// the ingredient.
void set_xmp_reference_field(ReferenceLists& lists, XmpIngredient& ingredient,
                             std::string_view name, std::string_view value) {
  if (name == "filepath") {
    std::string path = normalize_xmp_path(value);
    if (path.empty()) return;
    add_referenced_path(lists, path, true, true);
    // The path is kept on the ingredient even when `add_referenced_path` declines it as not
    // media-like.
    ingredient.file_path = std::move(path);
  } else if (name == "instanceid") {
    // Example: " xmp.iid:ABC-1 " becomes "abc-1".
    std::string id = to_ascii_lower(trim(value));
    std::string_view rest = id;
    if (rest.starts_with("xmp.iid:")) rest = trim(rest.substr(8));
    if (rest.empty()) return;
    ingredient.instance_id = std::string(rest);
    lists.instance_ids.push(*ingredient.instance_id);
  } else if (name == "documentid") {
    if (auto id = normalize_xmp_id(value)) {
      lists.document_ids.push(*id);
      ingredient.document_id = std::move(id);
    }
  } else if (name == "originaldocumentid") {
    if (auto id = normalize_xmp_id(value)) {
      lists.original_document_ids.push(*id);
      ingredient.original_document_id = std::move(id);
    }
  } else if (name == "frompart") {
    // Part ranges are only trimmed and keep their case; no list collects them.
    ingredient.from_part = std::string(trim(value));
  } else if (name == "topart") {
    ingredient.to_part = std::string(trim(value));
  }
}

// The pending ingredient is moved out and cleared even when empty, so a second call does nothing.
// Its key is the first field present among instance, document, original document and path.
void commit_xmp_ingredient(ReferenceLists& lists, std::optional<XmpIngredient>& current) {
  if (!current) return;
  XmpIngredient ingredient = std::move(*current);
  current.reset();
  if (ingredient.empty()) return;
  if (ingredient.file_path) add_referenced_path(lists, *ingredient.file_path, true, true);
  if (ingredient.instance_id) lists.instance_ids.push(*ingredient.instance_id);
  if (ingredient.document_id) lists.document_ids.push(*ingredient.document_id);
  if (ingredient.original_document_id) {
    lists.original_document_ids.push(*ingredient.original_document_id);
  }
  if (auto key = xmp_reference_key(ingredient)) lists.identity_keys.push(std::move(*key));
  lists.refs.ingredient_rows.push_back(std::move(ingredient));
}

// The per-packet state of the reference reader.
class PacketReader {
 public:
  explicit PacketReader(ReferenceLists& lists) : lists_(lists) {}

  void read(std::string_view packet) {
    XmlPullReader reader(packet);
    for (;;) {
      auto event = reader.next();
      if (!event) {
        // Whatever the packet gave before the error is kept, including a pending ingredient, and
        // only this packet stops.
        lists_.refs.warnings.push_back("XMP parse warning: " + event.error().full());
        commit_xmp_ingredient(lists_, current_);
        return;
      }
      switch (event->kind) {
        case XmlEventKind::StartTag: start_tag(*event); break;
        case XmlEventKind::EmptyTag: empty_tag(*event); break;
        case XmlEventKind::EndTag: end_tag(*event); break;
        case XmlEventKind::Text:
        case XmlEventKind::CData: text(event->text); break;
        case XmlEventKind::End:
          commit_xmp_ingredient(lists_, current_);
          return;
        // Comments, declarations, instructions and document types carry no references.
        default: break;
      }
    }
  }

 private:
  // The tag itself or an open element is the ingredients list.
  bool in_scope(std::string_view local) const { return local == "ingredients" || ingredients_open_ > 0; }

  void start_tag(const XmlEvent& tag) {
    std::string local = xmp_local_name(tag.text);
    // A "li" inside an open ingredient does not start a new one, so its attributes fill the outer
    // ingredient.
    if (in_scope(local) && local == "li" && !current_) {
      current_.emplace();
      li_open_ = true;
      // The stack size once "li" is pushed. Example: with five open elements the "li" is at depth
      // 6, and `end_tag` sees six before popping.
      li_depth_ = stack_.size() + 1;
    }
    // Attributes are applied before the counter rises, but `in_scope` already matches the
    // "ingredients" tag by name.
    apply_xmp_attributes(tag, local, current_);
    if (local == "ingredients") ++ingredients_open_;
    stack_.push_back(std::move(local));
  }

  void empty_tag(const XmlEvent& tag) {
    const std::string local = xmp_local_name(tag.text);
    if (in_scope(local) && local == "li") {
      // A self-closing "li" is a whole ingredient, committed at once without touching the pending
      // one or the stack.
      std::optional<XmpIngredient> fresh(std::in_place);
      apply_xmp_attributes(tag, local, fresh);
      commit_xmp_ingredient(lists_, fresh);
    } else {
      apply_xmp_attributes(tag, local, current_);
    }
  }

  void end_tag(const XmlEvent& tag) {
    const std::string local = xmp_local_name(tag.text);
    // Must run before the pop, because `li_depth_` counts the "li" still on the stack.
    if (local == "li" && li_open_ && li_depth_ == stack_.size()) {
      commit_xmp_ingredient(lists_, current_);
      li_open_ = false;
    }
    if (!stack_.empty()) {
      // The pull reader only accepts end tags that match the open element, so the top of the stack
      // is this tag's local name.
      if (stack_.back() == "ingredients") --ingredients_open_;
      stack_.pop_back();
    }
    if (local == "ingredients") {
      // Commits anything still pending so no ingredient carries past the end of its list.
      commit_xmp_ingredient(lists_, current_);
      li_open_ = false;
    }
  }

  // Text belongs to the innermost open element. Inside ingredients it fills a field of the pending
  // ingredient, for example "/a.mov" in a filePath element; with none pending only file paths
  // count. Outside ingredients only file paths are kept, as referenced paths.
  void text(std::string_view raw) {
    if (stack_.empty()) return;
    const std::string& element = stack_.back();
    const std::string value = utf8_lossy(raw);
    if (ingredients_open_ > 0) {
      if (current_) {
        set_xmp_reference_field(lists_, *current_, element, value);
      } else if (element == "filepath") {
        add_referenced_path(lists_, value, true, true);
      }
    } else if (element == "filepath") {
      add_referenced_path(lists_, value, false, true);
    }
  }

  void apply_xmp_attributes(const XmlEvent& tag, std::string_view tag_local,
                            std::optional<XmpIngredient>& current) {
    const bool scope = in_scope(tag_local);
    for (const XmlAttribute& attribute : tag.attributes) {
      // A value that fails to unescape is used as written rather than dropped.
      auto unescaped = xml_unescape(attribute.raw_value);
      const std::string value = utf8_lossy(unescaped ? std::string_view(*unescaped) : attribute.raw_value);
      if (is_blank(value)) continue;
      const std::string name = xmp_local_name(attribute.name);
      // Link-like attributes never count as file paths, so inside ingredients they reach only the
      // ingredient paths.
      if (name == "href" || name == "resource") {
        add_referenced_path(lists_, value, scope, false);
      } else if (name == "filepath") {
        add_referenced_path(lists_, value, scope, true);
      }
      // Fields are set only in scope and while an ingredient is pending; a tag such as `<rdf:li
      // stRef:instanceID="xmp.iid:1"/>` qualifies.
      if (scope && current &&
          (name == "instanceid" || name == "documentid" || name == "originaldocumentid" ||
           name == "frompart" || name == "topart" || name == "filepath")) {
        set_xmp_reference_field(lists_, *current, name, value);
      }
    }
  }

  ReferenceLists& lists_;
  std::vector<std::string> stack_;
  std::size_t ingredients_open_ = 0;  // "ingredients" names on the stack
  std::optional<XmpIngredient> current_;
  bool li_open_ = false;
  // Stack size at which the pending "li" sits.
  std::size_t li_depth_ = 0;
};

// Next occurrence of a marker at or after a growing position, remembered between calls so
// a long carrier is searched once per marker.
class MarkerFinder {
 public:
  explicit MarkerFinder(std::string_view marker) : marker_(marker) {}
  // The cached result is reused when it is still at or after `from`, or when nothing was found;
  // callers must pass the same bytes with `from` never decreasing. Example: a hit at 100 serves
  // calls from 0 and 50, and a call from 120 searches again.
  std::size_t find(std::string_view bytes, std::size_t from) {
    if (known_ && (found_ == std::string_view::npos || found_ >= from)) return found_;
    known_ = true;
    found_ = std::string_view::npos;
    if (from < bytes.size()) {
      // `memmem` comes from string.h as a GNU and BSD extension.
      const void* hit = memmem(bytes.data() + from, bytes.size() - from, marker_.data(),
                               marker_.size());
      if (hit != nullptr) found_ = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    }
    return found_;
  }
  std::size_t size() const { return marker_.size(); }

 private:
  std::string_view marker_;
  bool known_ = false;
  std::size_t found_ = std::string_view::npos;
};

void add_packet(std::string packet, AtomWalkState& state) {
  // Duplicates are dropped before the budget check, so repeats use no budget.
  if (state.packet_set.contains(packet)) return;
  // The check is per packet: with 15 MiB used, a 2 MiB packet is skipped but a later 0.5 MiB one
  // is kept. Only the first skip warns.
  if (state.packet_bytes + packet.size() > kXmpPacketBudget) {
    if (!state.packet_budget_warned) {
      state.packet_budget_warned = true;
      state.warnings.push_back("XMP packets beyond 16 MiB skipped");
    }
    return;
  }
  state.packet_bytes += packet.size();
  state.packet_set.insert(packet);
  state.xmp_packets.push_back(std::move(packet));
}

}  // namespace

void extract_xmp_packets_from_bytes(std::string_view bytes, AtomWalkState& state) {
  // The markers are ASCII and replacement of ill-formed UTF-8 never swallows an ASCII byte,
  // so searching the raw bytes finds the same packets as searching the decoded text.
  std::array<MarkerFinder, 5> starts = {MarkerFinder("<x:xmpmeta"), MarkerFinder("<xmpmeta"),
                                        MarkerFinder("<?xpacket"), MarkerFinder("<rdf:rdf"),
                                        MarkerFinder("<rdf:RDF")};
  std::array<MarkerFinder, 4> ends = {MarkerFinder("</x:xmpmeta>"), MarkerFinder("</xmpmeta>"),
                                      MarkerFinder("</rdf:RDF>"), MarkerFinder("</rdf:rdf>")};
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = std::string_view::npos;
    for (auto& marker : starts) start = std::min(start, marker.find(bytes, pos));
    if (start == std::string_view::npos) return;
    std::size_t end = std::string_view::npos;
    // End markers are tried in list order, not by position, so a closing x:xmpmeta is preferred to
    // an earlier closing rdf:RDF and the wrapper stays in the packet.
    for (auto& marker : ends) {
      const std::size_t at = marker.find(bytes, start);
      if (at != std::string_view::npos) {
        end = at + marker.size();
        break;
      }
    }
    // Without an end marker after this start there is none after any later start either.
    if (end == std::string_view::npos) return;
    std::string_view raw = bytes.substr(start, end - start);
    while (!raw.empty() && raw.front() == '\0') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
    const std::string text = utf8_lossy(raw);
    const std::string_view packet = trim(text);
    if (packet.size() >= 17) add_packet(std::string(packet), state);
    pos = end;
  }
}

Result<void> extract_xmp_packet(MediaReader& file, std::uint64_t offset, std::uint64_t length,
                                AtomWalkState& state) {
  // Only the first `kXmpCarrierCap` bytes are searched, so a packet past that point in a large
  // atom is missed; a read error leaves `state` untouched.
  auto bytes = read_atom_payload(file, offset, length, kXmpCarrierCap);
  if (!bytes) return std::move(bytes).error();
  extract_xmp_packets_from_bytes(*bytes, state);
  return {};
}

// Each packet is read into its own `MediaScan`, so one packet's stack and pending ingredient never
// carry into the next. Merging through `merged` removes duplicates across packets; rows and
// warnings are appended as they are.
MediaScan parse_xmp_references(const std::vector<std::string>& packets) {
  MediaScan result;
  ReferenceLists merged(result);
  for (const std::string& packet : packets) {
    if (is_blank(packet)) continue;
    MediaScan one;
    {
      ReferenceLists lists(one);
      PacketReader(lists).read(packet);
    }
    for (auto& text : one.ingredient_paths) merged.paths.push(std::move(text));
    for (auto& text : one.ingredient_instance_ids) merged.instance_ids.push(std::move(text));
    for (auto& text : one.ingredient_document_ids) merged.document_ids.push(std::move(text));
    for (auto& text : one.ingredient_original_document_ids) {
      merged.original_document_ids.push(std::move(text));
    }
    for (auto& text : one.ingredient_identity_keys) merged.identity_keys.push(std::move(text));
    for (auto& text : one.referenced_paths) merged.referenced.push(std::move(text));
    for (auto& row : one.ingredient_rows) result.ingredient_rows.push_back(std::move(row));
    for (auto& warning : one.warnings) result.warnings.push_back(std::move(warning));
  }
  return result;
}

// Example: "stRef:filePath" becomes "filepath", so names match whatever their prefix or case.
std::string xmp_local_name(std::string_view qualified_name) {
  std::string name = utf8_lossy(qualified_name);
  const std::size_t colon = name.rfind(':');
  if (colon != std::string::npos) name.erase(0, colon + 1);
  for (char& c : name) c = ascii_lower(c);
  return name;
}

std::string normalize_xmp_path(std::string_view value) {
  std::string_view text = trim(value);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (text.starts_with("file://")) {
    text.remove_prefix(7);
    if (text.size() > 2 && text[0] == '/' && text[2] == ':') text.remove_prefix(1);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Example: "XMP.DID:AB12" gives "ab12". A value without a known prefix is kept, lowercased, and an
// empty result is none.
std::optional<std::string> normalize_xmp_id(std::string_view value) {
  const std::string_view trimmed = trim(value);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = to_ascii_lower(trimmed);
  std::string_view id = lower;
  if (id.starts_with("xmp.did:")) {
    id = trim(id.substr(8));
  } else if (id.starts_with("xmp.docid:")) {
    id = trim(id.substr(10));
  }
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

// The prefixes keep kinds apart, so the instance ID "abc" gives "iid:abc" and never matches a
// document ID "abc". Paths are lowercased too, so paths that differ only in case share a key.
std::optional<std::string> xmp_reference_key(const XmpIngredient& ingredient) {
  const std::pair<const std::optional<std::string>*, std::string_view> fields[] = {
      {&ingredient.instance_id, "iid:"},
      {&ingredient.document_id, "doc:"},
      {&ingredient.original_document_id, "odoc:"},
      {&ingredient.file_path, "path:"}};
  for (const auto& [field, prefix] : fields) {
    if (!*field) continue;
    const std::string_view trimmed = trim(**field);
    if (trimmed.empty()) continue;
    return std::string(prefix) + to_ascii_lower(trimmed);
  }
  return std::nullopt;
}

}  // namespace corvane
