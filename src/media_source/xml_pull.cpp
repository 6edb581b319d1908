/*
 * Turns an XML document held in a string view into events, one per call of `next`. Character data
 * between markup is trimmed, and runs holding "&" are decoded into the reader's `text_` buffer by
 * `decode_text`. A "<" goes to `read_markup`, which hands the piece to the reader for comments and
 * CDATA, document types, instructions, end tags or start tags. `pos_` moves past each piece,
 * `open_` holds start-tag names for `read_end_tag` to match, and `failed_` latches after any
 * error. `xml_unescape` is a stricter decoder for attribute values: it fails on entities that the
 * text decoder keeps as written.
 */
#include "media_source/xml_pull.h"

#include <cstdint>
#include <optional>

#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Only the four XML whitespace characters count, so a form feed or vertical tab is part of a name
// or value.
constexpr bool is_xml_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_quote(char c) noexcept { return c == '"' || c == '\''; }

constexpr bool is_name_start(char c) noexcept {
  // Any byte of 0x80 or above may start a name, so UTF-8 names pass without being decoded; digits,
  // "-" and "." may not start one.
  return is_ascii_alpha(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Characters that end a name inside a tag.
constexpr bool ends_name(char c) noexcept {
  return is_xml_space(c) || c == '=' || c == '/' || c == '>' || c == '<' || is_quote(c);
}

// Names cut by `ends_name` cannot hold those characters already, so here the loop mainly rejects
// "&" and ";".
bool is_valid_name(std::string_view name) noexcept {
  if (name.empty() || !is_name_start(name[0])) return false;
  for (char c : name) {
    if (ends_name(c) || c == '&' || c == ';') return false;
  }
  return true;
}

// Document text goes through `utf8_lossy` before it is put into an error message.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += utf8_lossy(text);
  out += '\'';
  return out;
}

// Parses the attributes of a tag body; anything that does not read as name="value",
// name='value' or a bare name is passed over.
std::vector<XmlAttribute> parse_attributes(std::string_view body) {
  // Example: body ` a="1" b c=2 d='x'` gives a="1", a bare b with an empty value, and d="x"; c is
  // passed over because its value is unquoted.
  std::vector<XmlAttribute> out;
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    while (i < n && is_xml_space(body[i])) ++i;
    if (i >= n) break;
    if (is_quote(body[i])) {  // stray quoted text
      const std::size_t close = body.find(body[i], i + 1);
      // An unclosed stray quote swallows the rest of the body, so nothing after it is read as a
      // name.
      i = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    const std::size_t name_start = i;
    while (i < n && !ends_name(body[i])) ++i;
    const std::string_view name = body.substr(name_start, i - name_start);
    if (name.empty()) {  // "=", "/", "<" or ">" where a name should be
      // The character is one that ends a name but is neither space nor quote; stepping over it
      // keeps the loop moving.
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && is_xml_space(body[j])) ++j;
    if (j >= n || body[j] != '=') {
      // `i` stays at the end of the name, so the next pass skips the spaces and reads the
      // following word as a new name.
      if (is_valid_name(name)) out.push_back({name, {}});
      continue;
    }
    ++j;
    while (j < n && is_xml_space(body[j])) ++j;
    if (j < n && is_quote(body[j])) {
      const std::size_t close = body.find(body[j], j + 1);
      if (close == std::string_view::npos) break;  // the tag scan does not allow this
      if (is_valid_name(name)) out.push_back({name, body.substr(j + 1, close - j - 1)});
      i = close + 1;
    } else {  // unquoted value: not XML, left out
      while (j < n && !is_xml_space(body[j])) ++j;
      i = j;
    }
  }
  return out;
}

// Takes the text after "#"; only a lowercase "x" marks hex. Examples: "x41" and "65" both give 65.
std::optional<char32_t> parse_char_ref(std::string_view digits) {
  bool hex = false;
  if (!digits.empty() && digits[0] == 'x') {
    hex = true;
    digits.remove_prefix(1);
  }
  // The cap keeps the value inside 32 bits: eight hex digits reach at most 0xFFFFFFFF and eight
  // decimal digits at most 99,999,999.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t d;
    if (is_ascii_digit(c)) {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') {
      d = static_cast<std::uint32_t>(ascii_lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + d;
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

namespace {

// What a reference between "&" and ";" stands for; none for any entity but the predefined
// five and for a character reference to no valid character.
std::optional<std::string> decode_reference(std::string_view name) {
  // The five entity names are matched case-sensitively, so "&AMP;" is not decoded.
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  if (name.empty() || name[0] != '#') return std::nullopt;
  const auto cp = parse_char_ref(name.substr(1));
  if (!cp) return std::nullopt;
  std::string out;
  append_utf8(out, *cp);
  return out;
}

}  // namespace

// Every "&" must have a ";" somewhere after it, and everything between is the name, spaces
// included. Example: "a &amp; b" gives "a & b"; "&copy;" is an unknown entity error; "&#0;" is an
// invalid character reference.
Result<std::string> xml_unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return Error("unterminated entity reference");
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    const auto decoded = decode_reference(name);
    if (!decoded) {
      if (!name.empty() && name[0] == '#') return Error("invalid character reference " + quoted(name));
      return Error("unknown entity " + quoted(name));
    }
    out += *decoded;
    i = semi + 1;
  }
  return out;
}

// Decodes the references of a text run into `text_`; one without its ";" is an error.
Result<void> XmlPullReader::decode_text(std::string_view raw) {
  text_.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      text_.append(raw.substr(i));
      break;
    }
    text_.append(raw.substr(i, amp - i));
    std::size_t end = amp + 1;
    while (end < raw.size() && raw[end] != ';' && raw[end] != '&' && !is_xml_space(raw[end])) ++end;
    if (end >= raw.size() || raw[end] != ';' || end == amp + 1) {
      // `raw` is a trimmed view into `doc_`, so the pointer difference gives the byte offset in
      // the document.
      const auto at = static_cast<std::size_t>(raw.data() - doc_.data()) + amp;
      return Error("unterminated entity reference at byte " + std::to_string(at));
    }
    const std::string_view reference = raw.substr(amp, end + 1 - amp);
    const auto decoded = decode_reference(reference.substr(1, reference.size() - 2));
    text_.append(decoded ? std::string_view(*decoded) : reference);
    i = end + 1;
  }
  return {};
}

Result<XmlEvent> XmlPullReader::next() {
  // Once an error is returned, every later call fails too, so callers cannot resume from a broken
  // position.
  if (failed_) return Error("reader stopped after an error");
  while (pos_ < doc_.size()) {
    if (doc_[pos_] == '<') {
      auto event = read_markup();
      if (!event) failed_ = true;
      return event;
    }
    std::size_t end = doc_.find('<', pos_);
    if (end == std::string_view::npos) end = doc_.size();
    // Whitespace-only runs, such as indentation between tags, trim to empty and produce no event.
    const std::string_view raw = trim(doc_.substr(pos_, end - pos_));
    pos_ = end;
    if (raw.empty()) continue;
    XmlEvent event;
    event.kind = XmlEventKind::Text;
    if (raw.find('&') == std::string_view::npos) {
      // Without references the event views `doc_` directly; otherwise it views `text_`, which the
      // next decode overwrites.
      event.text = raw;
    } else {
      if (auto decoded = decode_text(raw); !decoded) {
        failed_ = true;
        return std::move(decoded).error();
      }
      event.text = text_;
    }
    return event;
  }
  // `pos_` stays at the end, so every later call returns End again.
  XmlEvent end_event;
  end_event.kind = XmlEventKind::End;
  return end_event;
}

Result<XmlEvent> XmlPullReader::read_until(XmlEventKind kind, std::size_t body_start,
                                           std::string_view close, const char* what) {
  // The first occurrence of the closer ends the piece; there is no nesting, so "<!-- a <!-- b -->"
  // ends at the first "-->".
  const std::size_t end = doc_.find(close, body_start);
  if (end == std::string_view::npos) {
    return Error(std::string("unterminated ") + what + " at byte " + std::to_string(pos_));
  }
  XmlEvent event;
  event.kind = kind;
  event.text = doc_.substr(body_start, end - body_start);
  pos_ = end + close.size();
  return event;
}

Result<XmlEvent> XmlPullReader::read_doctype() {
  // A document type may hold an internal subset in brackets, with quoted texts inside.
  const std::size_t start = pos_;
  // Skips the nine characters of "<!DOCTYPE".
  std::size_t i = pos_ + 9;
  int brackets = 0;
  // Quoted texts are jumped over, and a ">" inside brackets is ignored. In `<!DOCTYPE x [<!ENTITY
  // a "b>">]>`, neither the quoted ">" nor the one closing the ENTITY ends the piece; only the
  // last one does. A stray "]" is ignored, and an unclosed quote makes the piece unterminated.
  while (i < doc_.size()) {
    const char c = doc_[i];
    if (is_quote(c)) {
      const std::size_t close = doc_.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      XmlEvent event;
      event.kind = XmlEventKind::DocType;
      event.text = trim(doc_.substr(start + 9, i - start - 9));
      pos_ = i + 1;
      return event;
    }
    ++i;
  }
  return Error("unterminated document type at byte " + std::to_string(start));
}

Result<XmlEvent> XmlPullReader::read_markup() {
  const std::string_view rest = doc_.substr(pos_);
  // Comments and CDATA must be checked before the general "<!" case, which is an error; DOCTYPE is
  // matched in any case.
  if (rest.starts_with("<!--")) return read_until(XmlEventKind::Comment, pos_ + 4, "-->", "comment");
  if (rest.starts_with("<![CDATA[")) {
    return read_until(XmlEventKind::CData, pos_ + 9, "]]>", "CDATA section");
  }
  if (starts_with_ignore_ascii_case(rest, "<!DOCTYPE")) return read_doctype();
  if (rest.starts_with("<!")) return Error("invalid markup at byte " + std::to_string(pos_));
  if (rest.starts_with("<?")) {
    auto event = read_until(XmlEventKind::ProcessingInstruction, pos_ + 2, "?>",
                            "processing instruction");
    if (event) {
      const std::string_view body = event->text;
      // "<?xml" followed by whitespace or the end of the body is the declaration, while
      // "<?xml-stylesheet" stays an instruction.
      if (body.starts_with("xml") && (body.size() == 3 || is_xml_space(body[3]))) {
        event->kind = XmlEventKind::Declaration;
      }
    }
    return event;
  }
  if (rest.starts_with("</")) return read_end_tag();
  return read_tag();
}

Result<XmlEvent> XmlPullReader::read_end_tag() {
  const std::size_t start = pos_;
  std::size_t i = pos_ + 2;
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  const std::string_view name = doc_.substr(pos_ + 2, i - pos_ - 2);
  while (i < doc_.size() && is_xml_space(doc_[i])) ++i;
  if (i >= doc_.size()) return Error("unterminated end tag at byte " + std::to_string(start));
  // Whitespace is allowed before ">", but anything else after the name is rejected.
  if (doc_[i] != '>' || !is_valid_name(name)) {
    return Error("invalid end tag at byte " + std::to_string(start));
  }
  if (open_.empty()) return Error("unexpected end tag </" + utf8_lossy(name) + ">");
  // The names must be equal byte for byte, prefix and case included.
  if (open_.back() != name) {
    return Error("mismatched end tag: expected </" + utf8_lossy(open_.back()) + ">, found </" +
                 utf8_lossy(name) + ">");
  }
  open_.pop_back();
  XmlEvent event;
  event.kind = XmlEventKind::EndTag;
  event.text = name;
  pos_ = i + 1;
  return event;
}

Result<XmlEvent> XmlPullReader::read_tag() {
  const std::size_t start = pos_;
  std::size_t i = pos_ + 1;
  // Only the first character is checked here; attribute names get the full `is_valid_name` check.
  if (i >= doc_.size() || !is_name_start(doc_[i])) {
    return Error("invalid tag name at byte " + std::to_string(start));
  }
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  const std::string_view name = doc_.substr(pos_ + 1, i - pos_ - 1);
  const std::size_t body_start = i;
  // The tag ends at the first ">" outside quotes.
  while (i < doc_.size() && doc_[i] != '>') {
    if (is_quote(doc_[i])) {
      const std::size_t close = doc_.find(doc_[i], i + 1);
      if (close == std::string_view::npos) {
        i = doc_.size();
        break;
      }
      // `i` lands on the closing quote and the `++i` below moves past it.
      i = close;
    }
    ++i;
  }
  if (i >= doc_.size()) return Error("unterminated tag at byte " + std::to_string(start));
  std::size_t body_end = i;
  // For "<a/>" the name stops at "/", so `body_start` points at it and the tag is empty; for "<a>"
  // both ends are equal and the tag is a start tag.
  const bool empty = body_end > body_start && doc_[body_end - 1] == '/';
  if (empty) --body_end;
  XmlEvent event;
  event.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag;
  event.text = name;
  event.attributes = parse_attributes(doc_.substr(body_start, body_end - body_start));
  // Only start tags are pushed, as views into the document, so they stay valid while the document
  // does.
  if (!empty) open_.push_back(name);
  pos_ = i + 1;
  return event;
}

}  // namespace corvane
