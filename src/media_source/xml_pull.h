// A small, tolerant XML pull reader for XMP packets. No DTD is read, and only the five
// predefined entities and numeric character references are ever decoded, so entity tricks
// cannot grow the output; malformed attributes are left out one by one instead of failing
// the tag.
//
// Character data comes as one Text event per run between two pieces of markup, with its
// references decoded and joined to the text around them ("Müller &amp; Söhne" is one text).
// A reference to any other entity, or a character reference to no valid character, stays in
// the text as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

enum class XmlEventKind {
  StartTag,
  EmptyTag,
  EndTag,
  Text,
  CData,
  Comment,
  Declaration,
  ProcessingInstruction,
  DocType,
  End,
};

struct XmlAttribute {
  std::string_view name;       // qualified name as written
  std::string_view raw_value;  // between the quotes, not unescaped; empty without a value
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  // Tags: the qualified name. Text: the run trimmed, then its references decoded (valid until
  // the next call of `next`). CDATA, comments, instructions and document types: their content.
  std::string_view text;
  std::vector<XmlAttribute> attributes;  // tags only; those that could not be read are left out
};

// The value with the predefined entities and character references replaced; an error on
// any other entity, a bad character reference or a "&" without ";".
Result<std::string> xml_unescape(std::string_view raw);

// Reads events from a document held elsewhere; views in events point into it.
class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view document) : doc_(document) {}

  // The next event; after an error or End the reader stays there.
  Result<XmlEvent> next();

 private:
  Result<XmlEvent> read_markup();
  Result<XmlEvent> read_tag();
  Result<XmlEvent> read_end_tag();
  Result<XmlEvent> read_until(XmlEventKind kind, std::size_t body_start, std::string_view close,
                              const char* what);
  Result<XmlEvent> read_doctype();
  Result<void> decode_text(std::string_view raw);

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;  // names of open elements
  std::string text_;                     // the last decoded text
  bool failed_ = false;
};

}  // namespace corvane
