/*
 * Tests XmlPullReader by turning each document's events into one text line per event and comparing
 * those lines with an expected list. The cases cover text trimming, reference decoding, each
 * markup kind, recovery from bad attributes, and error messages with byte offsets. xml_unescape is
 * checked on its own, and 200000 unclosed start tags check that very deep nesting still parses.
 */
#include "media_source/xml_pull.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Renders the events of a document as one line per event, e.g. "start a [b=1]".
std::vector<std::string> events_of(std::string_view doc) {
  std::vector<std::string> out;
  XmlPullReader reader(doc);
  // The 1000-event guard stops a reader that never reports End; "no end" then marks the failure in
  // the compared list.
  for (int guard = 0; guard < 1000; ++guard) {
    auto event = reader.next();
    // The first error ends the list with its full message, so events after an error are never
    // compared.
    if (!event) {
      out.push_back("error " + event.error().full());
      return out;
    }
    std::string line;
    switch (event->kind) {
      case XmlEventKind::StartTag: line = "start "; break;
      case XmlEventKind::EmptyTag: line = "empty "; break;
      case XmlEventKind::EndTag: line = "end "; break;
      case XmlEventKind::Text: line = "text "; break;
      case XmlEventKind::CData: line = "cdata "; break;
      case XmlEventKind::Comment: line = "comment "; break;
      case XmlEventKind::Declaration: line = "decl "; break;
      case XmlEventKind::ProcessingInstruction: line = "pi "; break;
      case XmlEventKind::DocType: line = "doctype "; break;
      case XmlEventKind::End: out.push_back("eof"); return out;
    }
    // Attributes are shown as name=raw_value without their quotes, so any decoding of attribute
    // values is not visible here.
    line += std::string(event->text);
    if (!event->attributes.empty()) {
      line += " [";
      for (std::size_t i = 0; i < event->attributes.size(); ++i) {
        if (i > 0) line += ' ';
        line += std::string(event->attributes[i].name) + "=" + std::string(event->attributes[i].raw_value);
      }
      line += "]";
    }
    out.push_back(line);
  }
  out.push_back("no end");
  return out;
}

struct PullCase {
  const char* name;
  const char* doc;
  std::vector<std::string> events;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }

class XmlPull : public ::testing::TestWithParam<PullCase> {};

TEST_P(XmlPull, Events) { EXPECT_EQ(events_of(GetParam().doc), GetParam().events); }

// Text is trimmed before references are decoded, so &#x20; survives as a space. Unknown, NUL,
// surrogate and out-of-range references stay as written in text. A DOCTYPE subset is returned
// verbatim and never expanded. Bad attributes are dropped one at a time, and a bare name gets an
// empty value. Unclosed elements at input end give eof, not an error. Error offsets point at the
// construct's first byte: in "<a>x & y" the '&' is at byte 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlPull,
    ::testing::Values(
        PullCase{"tags_and_trimmed_text", "<a x='1' y=\"2\">  hi there \n</a>",
                 {"start a [x=1 y=2]", "text hi there", "end a", "eof"}},
        PullCase{"white_space_text_gives_nothing", "<a>\n  <b/>\n</a>",
                 {"start a", "empty b", "end a", "eof"}},
        PullCase{"references_join_the_text_around_them", "<p>R&amp;D/a.mov</p>",
                 {"start p", "text R&D/a.mov", "end p", "eof"}},
        PullCase{"predefined_entity_between_words", "<p> M\xC3\xBCller &amp; S\xC3\xB6hne </p>",
                 {"start p", "text M\xC3\xBCller & S\xC3\xB6hne", "end p", "eof"}},
        PullCase{"char_references", "<p>&#x41;&#65;x&#x263A;</p>",
                 {"start p", "text AAx\xE2\x98\xBA", "end p", "eof"}},
        PullCase{"escaped_markup_stays_text", "<p>&lt;tag&gt; &quot;q&quot; &apos;</p>",
                 {"start p", "text <tag> \"q\" '", "end p", "eof"}},
        PullCase{"trimmed_before_decoding", "<p>\n  &#x20;x&#32;  </p>", {"start p", "text  x ", "end p", "eof"}},
        PullCase{"other_references_stay_as_written", "<p>a&nbsp;b&#0;c&#xD800;d&#x110000;</p>",
                 {"start p", "text a&nbsp;b&#0;c&#xD800;d&#x110000;", "end p", "eof"}},
        PullCase{"cdata_comment_pi_decl",
                 "<?xml version='1.0'?><?xpacket begin=''?><!-- c --><r><![CDATA[ <raw> ]]></r>",
                 {"decl xml version='1.0'", "pi xpacket begin=''", "comment  c ", "start r",
                  "cdata  <raw> ", "end r", "eof"}},
        PullCase{"doctype_with_internal_subset_is_not_expanded",
                 "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>",
                 {"doctype r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]", "start r", "text &b;",
                  "end r", "eof"}},
        PullCase{"bad_attributes_are_skipped_one_by_one",
                 "<a good='1' bad=unquoted 9bad='x' =\"y\" \"stray\" flag other=\"2\"/>",
                 {"empty a [good=1 flag= other=2]", "eof"}},
        PullCase{"quoted_gt_inside_attribute", "<a b='x>y'/>", {"empty a [b=x>y]", "eof"}},
        PullCase{"prefixed_names", "<rdf:li stRef:filePath='/a.mov'></rdf:li>",
                 {"start rdf:li [stRef:filePath=/a.mov]", "end rdf:li", "eof"}},
        PullCase{"unclosed_elements_at_end_are_fine", "<a><b>text", {"start a", "start b", "text text", "eof"}},
        PullCase{"mismatched_end_tag", "<a><b></a>",
                 {"start a", "start b", "error mismatched end tag: expected </b>, found </a>"}},
        PullCase{"stray_end_tag", "</a>", {"error unexpected end tag </a>"}},
        PullCase{"unterminated_comment", "<a><!-- never", {"start a", "error unterminated comment at byte 3"}},
        PullCase{"unterminated_cdata", "<![CDATA[x", {"error unterminated CDATA section at byte 0"}},
        PullCase{"unterminated_tag", "<a b='1", {"error unterminated tag at byte 0"}},
        PullCase{"invalid_tag_name", "<a>< b</a>", {"start a", "error invalid tag name at byte 3"}},
        PullCase{"unterminated_reference", "<a>x & y</a>",
                 {"start a", "error unterminated entity reference at byte 5"}},
        PullCase{"empty_reference", "<a>x&;</a>", {"start a", "error unterminated entity reference at byte 4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the pull reader's text, xml_unescape rejects every reference it cannot decode: unknown
// names, &#0;, a surrogate, code points above U+10FFFF, a bare & and a missing semicolon.
TEST(XmlUnescape, PredefinedAndCharacterReferences) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: an error
  };
  const Case cases[] = {
      {"R&amp;D/a.mov", "R&D/a.mov"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#65;&#x42;&#x263A;", "AB\xE2\x98\xBA"},
      {"plain", "plain"},
      {"&nbsp;", nullptr},
      {"&#0;", nullptr},
      {"&#xD800;", nullptr},
      {"&#x110000;", nullptr},
      {"a & b", nullptr},
      {"&amp", nullptr},
  };
  for (const Case& c : cases) {
    auto got = xml_unescape(c.raw);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok()) << c.raw;
    } else {
      ASSERT_TRUE(got.ok()) << c.raw;
      EXPECT_EQ(*got, c.want);
    }
  }
}

// 200000 start tags are never closed. Every event must succeed, and exactly one start per tag must
// come before End, so nesting depth must not grow the call stack.
TEST(XmlPull, DeepNestingIsIterative) {
  std::string doc;
  for (int i = 0; i < 200000; ++i) doc += "<a>";
  XmlPullReader reader(doc);
  int starts = 0;
  for (;;) {
    auto event = reader.next();
    ASSERT_TRUE(event.ok());
    if (event->kind == XmlEventKind::End) break;
    ++starts;
  }
  EXPECT_EQ(starts, 200000);
}

}  // namespace
}  // namespace corvane
