/*
 * Tests the XMP layer in two stages. extract_xmp_packets_from_bytes finds packets in raw bytes and
 * stores them in an AtomWalkState, deduplicated, with bad UTF-8 repaired and under a byte budget.
 * parse_xmp_references turns packets into a MediaScan of ingredient rows, paths, ids and identity
 * keys. The cases cover attribute versus child forms, path and id normalising, references that are
 * never expanded, what counts as inside Ingredients, error recovery, and the normaliser helpers on
 * their own.
 */
#include "media_source/xmp.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::vector<std::string> packets_of(std::string_view bytes) {
  // A fresh state each call, so deduplication and the byte budget never carry over between cases.
  AtomWalkState state;
  extract_xmp_packets_from_bytes(bytes, state);
  return state.xmp_packets;
}

TEST(XmpExtract, PacketBoundaries) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> packets;
  };
  const std::string meta = "<x:xmpmeta><rdf:RDF></rdf:RDF></x:xmpmeta>";
  // An xpacket start is preferred and the packet ends at </x:xmpmeta>, so the trailing xpacket end
  // is left out. rdf:rdf in lower case also bounds a packet. Invalid bytes outside a packet are
  // dropped, while those inside become U+FFFD (EF BF BD). Identical packets are kept once.
  const Case cases[] = {
      {"xpacket_first_and_xmpmeta_end_preferred",
       "<?xpacket begin=''?>" + meta + "<?xpacket end='w'?>",
       {"<?xpacket begin=''?>" + meta}},
      {"start_without_end_moves_on", "<xmpmeta never closed", {}},
      {"two_packets", "junk<rdf:RDF a='1'></rdf:RDF>mid<rdf:rdf b='2'></rdf:rdf>",
       {"<rdf:RDF a='1'></rdf:RDF>", "<rdf:rdf b='2'></rdf:rdf>"}},
      {"invalid_utf8_around_and_inside",
       std::string("\xff\xfe<xmpmeta>\xc3(</xmpmeta>\x80"), {"<xmpmeta>\xEF\xBF\xBD(</xmpmeta>"}},
      {"same_packet_twice_kept_once", meta + "\0\0" + meta, {meta}},
      {"nothing", "plain bytes", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(packets_of(c.bytes), c.packets) << c.name;
}

TEST(XmpExtract, NeverClosingStartsStayLinear) {
  std::string bytes;
  // Each piece opens a packet that never closes, and there are 200000 of them. No packet may be
  // produced, and the scan must finish without rescanning from each start.
  for (int i = 0; i < 200000; ++i) bytes += "<x:xmpmeta<rdf:RDF";
  EXPECT_TRUE(packets_of(bytes).empty());
}

// Each packet is 9 + 1 or 2 digits + 1,048,576 + 10 bytes. Fifteen take 15,728,945 bytes. A
// sixteenth would reach 16,777,542, over the 16 MiB named in the warning, so it and the rest are
// skipped. All five skipped packets share one warning.
TEST(XmpExtract, PacketBudgetBoundsMemory) {
  AtomWalkState state;
  const std::string filler(1u << 20, 'z');
  for (int i = 0; i < 20; ++i) {
    extract_xmp_packets_from_bytes("<xmpmeta>" + std::to_string(i) + filler + "</xmpmeta>", state);
  }
  EXPECT_EQ(state.xmp_packets.size(), 15u);
  EXPECT_LE(state.packet_bytes, kXmpPacketBudget);
  EXPECT_EQ(state.warnings, std::vector<std::string>{"XMP packets beyond 16 MiB skipped"});
}

std::string wrap(std::string_view body) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description>" + std::string(body) +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Field order: instance id, document id, original document id, file path, from-part, to-part.
XmpIngredient row(std::optional<std::string> iid, std::optional<std::string> did,
                  std::optional<std::string> odid, std::optional<std::string> path,
                  std::optional<std::string> from = std::nullopt,
                  std::optional<std::string> to = std::nullopt) {
  return XmpIngredient{iid, did, odid, path, from, to};
}

// Both forms must give one identical row. The ids lose their xmp.iid: and XMP.DID: prefixes and
// are lowered, the file URL becomes a plain path, and toPart is trimmed. The identity key uses the
// instance id even though a document id is present.
TEST(XmpRefs, AttributeAndChildFormsGiveTheSameRow) {
  const auto attrs = parse_xmp_references({wrap(
      "<xmpMM:Ingredients><rdf:Bag><rdf:li stRef:instanceID='xmp.iid:ABC-1' "
      "stRef:documentID='XMP.DID:Doc1' stRef:filePath='file:///Volumes/Media/a.mov' "
      "stRef:fromPart='time:0d24' stRef:toPart=' time:0d5005f24000 '/></rdf:Bag></xmpMM:Ingredients>")});
  const auto children = parse_xmp_references({wrap(
      "<xmpMM:Ingredients><rdf:Bag><rdf:li rdf:parseType='Resource'>"
      "<stRef:instanceID>xmp.iid:ABC-1</stRef:instanceID><stRef:documentID>XMP.DID:Doc1</stRef:documentID>"
      "<stRef:filePath>file:///Volumes/Media/a.mov</stRef:filePath><stRef:fromPart>time:0d24</stRef:fromPart>"
      "<stRef:toPart>time:0d5005f24000</stRef:toPart></rdf:li></rdf:Bag></xmpMM:Ingredients>")});
  const std::vector<XmpIngredient> want = {
      row("abc-1", "doc1", std::nullopt, "/Volumes/Media/a.mov", "time:0d24", "time:0d5005f24000")};
  EXPECT_EQ(attrs.ingredient_rows, want);
  EXPECT_EQ(children.ingredient_rows, want);
  for (const auto* refs : {&attrs, &children}) {
    EXPECT_EQ(refs->ingredient_paths, std::vector<std::string>{"/Volumes/Media/a.mov"});
    EXPECT_EQ(refs->referenced_paths, std::vector<std::string>{"/Volumes/Media/a.mov"});
    EXPECT_EQ(refs->ingredient_instance_ids, std::vector<std::string>{"abc-1"});
    EXPECT_EQ(refs->ingredient_document_ids, std::vector<std::string>{"doc1"});
    EXPECT_EQ(refs->ingredient_identity_keys, std::vector<std::string>{"iid:abc-1"});
    EXPECT_TRUE(refs->warnings.empty());
  }
}

struct RefCase {
  const char* name;
  std::string packet;
  std::vector<XmpIngredient> rows;
  std::vector<std::string> ingredient_paths;
  std::vector<std::string> referenced_paths;
  std::vector<std::string> warnings;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefCase& c, std::ostream* os) { *os << c.name; }

class XmpRefsCases : public ::testing::TestWithParam<RefCase> {};

// Every output list is compared exactly and in order, including warnings.
TEST_P(XmpRefsCases, Reads) {
  const RefCase& c = GetParam();
  const MediaScan refs = parse_xmp_references({c.packet});
  EXPECT_EQ(refs.ingredient_rows, c.rows);
  EXPECT_EQ(refs.ingredient_paths, c.ingredient_paths);
  EXPECT_EQ(refs.referenced_paths, c.referenced_paths);
  EXPECT_EQ(refs.warnings, c.warnings);
}

// Rows come only from rdf:li items inside this element. File paths found elsewhere go to
// referenced_paths only.
const std::string kIng = "<xmpMM:Ingredients><rdf:Bag>";
const std::string kIngEnd = "</rdf:Bag></xmpMM:Ingredients>";

// An upper-case FILE scheme is kept. A web address fills the row but neither path list. A bare
// name joins the path lists only with a media extension, such as .braw but not .txt. A prefix-only
// instance id makes no row. xlink:href inside an item adds a path without setting the row's path.
// A nested rdf:li stays in its outer ingredient. Paths differing only in case are listed once,
// with the first spelling. A reader error commits the partial item and stops reading. Attribute
// names with NUL or bad UTF-8 are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpRefsCases,
    ::testing::Values(
        RefCase{"windows_file_url", wrap(kIng + "<rdf:li stRef:filePath='file:///C:/Media/A%20B.mov'/>" + kIngEnd),
                {row({}, {}, {}, "C:/Media/A B.mov")}, {"C:/Media/A B.mov"}, {"C:/Media/A B.mov"}, {}},
        RefCase{"upper_case_scheme_is_kept", wrap(kIng + "<rdf:li stRef:filePath='FILE:///x.mov'/>" + kIngEnd),
                {row({}, {}, {}, "FILE:///x.mov")}, {"FILE:///x.mov"}, {"FILE:///x.mov"}, {}},
        RefCase{"web_address_sets_field_only", wrap(kIng + "<rdf:li stRef:filePath='https://host/a.mov'/>" + kIngEnd),
                {row({}, {}, {}, "https://host/a.mov")}, {}, {}, {}},
        RefCase{"media_extension_without_separator",
                wrap(kIng + "<rdf:li stRef:filePath='A001.braw'/><rdf:li stRef:filePath='notes.txt'/>" + kIngEnd),
                {row({}, {}, {}, "A001.braw"), row({}, {}, {}, "notes.txt")}, {"A001.braw"}, {"A001.braw"}, {}},
        RefCase{"instance_id_prefix_only_sets_nothing",
                wrap(kIng + "<rdf:li stRef:instanceID='xmp.iid:'/>" + kIngEnd), {}, {}, {}, {}},
        RefCase{"resource_outside_and_href_inside",
                wrap("<a rdf:resource='/refs/outside.mov'/>" + kIng +
                     "<rdf:li xlink:href='/refs/inside.mov' stRef:documentID='xmp.docid:D'/>" + kIngEnd),
                {row({}, "d", {}, {})}, {"/refs/inside.mov"}, {"/refs/outside.mov"}, {}},
        RefCase{"nested_li_stays_in_one_ingredient",
                wrap(kIng + "<rdf:li><stRef:instanceID>one</stRef:instanceID><rdf:Seq><rdf:li>"
                            "<stRef:filePath>/n/inner.mov</stRef:filePath></rdf:li></rdf:Seq>"
                            "<stRef:toPart>time:1</stRef:toPart></rdf:li>"
                            "<rdf:li><stRef:instanceID>two</stRef:instanceID></rdf:li>" + kIngEnd),
                {row("one", {}, {}, "/n/inner.mov", {}, "time:1"), row("two", {}, {}, {})},
                {"/n/inner.mov"}, {"/n/inner.mov"}, {}},
        RefCase{"two_cases_of_one_path_stored_once",
                wrap(kIng + "<rdf:li stRef:filePath='/M/Clip.mov'/><rdf:li stRef:filePath='/m/clip.MOV'/>" + kIngEnd),
                {row({}, {}, {}, "/M/Clip.mov"), row({}, {}, {}, "/m/clip.MOV")}, {"/M/Clip.mov"}, {"/M/Clip.mov"}, {}},
        RefCase{"entity_in_attribute_and_in_text",
                wrap(kIng + "<rdf:li stRef:filePath='R&amp;D/a.mov'/><rdf:li><stRef:filePath>R&amp;D/b.mov</stRef:filePath></rdf:li>" + kIngEnd),
                {row({}, {}, {}, "R&D/a.mov"), row({}, {}, {}, "R&D/b.mov")}, {"R&D/a.mov", "R&D/b.mov"},
                {"R&D/a.mov", "R&D/b.mov"}, {}},
        RefCase{"predefined_entity_joins_one_path",
                wrap(kIng + "<rdf:li><stRef:filePath>/Volumes/M\xC3\xBCller &amp; S\xC3\xB6hne/a.mov</stRef:filePath>"
                            "</rdf:li><rdf:li stRef:filePath='/Volumes/M\xC3\xBCller &amp; S\xC3\xB6hne/b.mov'/>" + kIngEnd),
                {row({}, {}, {}, "/Volumes/M\xC3\xBCller & S\xC3\xB6hne/a.mov"),
                 row({}, {}, {}, "/Volumes/M\xC3\xBCller & S\xC3\xB6hne/b.mov")},
                {"/Volumes/M\xC3\xBCller & S\xC3\xB6hne/a.mov", "/Volumes/M\xC3\xBCller & S\xC3\xB6hne/b.mov"},
                {"/Volumes/M\xC3\xBCller & S\xC3\xB6hne/a.mov", "/Volumes/M\xC3\xBCller & S\xC3\xB6hne/b.mov"}, {}},
        RefCase{"character_references_in_text",
                wrap(kIng + "<rdf:li><stRef:instanceID>xmp.iid:&#x41;b&#67;</stRef:instanceID>"
                            "<stRef:filePath>/m/&#x41;001.mov</stRef:filePath></rdf:li>" + kIngEnd),
                {row("abc", {}, {}, "/m/A001.mov")}, {"/m/A001.mov"}, {"/m/A001.mov"}, {}},
        RefCase{"escaped_markup_in_text",
                wrap("<stRef:filePath>/m/&lt;tag&gt;.mov</stRef:filePath>"), {}, {}, {"/m/<tag>.mov"}, {}},
        RefCase{"unknown_entity_in_text_stays_as_written",
                wrap(kIng + "<rdf:li><stRef:filePath>/x/&bogus;.mov</stRef:filePath></rdf:li>" + kIngEnd),
                {row({}, {}, {}, "/x/&bogus;.mov")}, {"/x/&bogus;.mov"}, {"/x/&bogus;.mov"}, {}},
        RefCase{"unknown_entity_keeps_raw_value",
                wrap(kIng + "<rdf:li stRef:filePath='/x/&bogus;.mov'/>" + kIngEnd),
                {row({}, {}, {}, "/x/&bogus;.mov")}, {"/x/&bogus;.mov"}, {"/x/&bogus;.mov"}, {}},
        RefCase{"file_path_outside_ingredients",
                wrap("<xmpDM:Tracks><stRef:filePath>/o/out.mov</stRef:filePath></xmpDM:Tracks>"), {}, {},
                {"/o/out.mov"}, {}},
        RefCase{"reader_error_commits_partial_ingredient",
                wrap(kIng + "<rdf:li><stRef:instanceID>part</stRef:instanceID></rdf:Seq>" +
                     "<rdf:li stRef:filePath='/never/read.mov'/>" + kIngEnd),
                {row("part", {}, {}, {})}, {}, {},
                {"XMP parse warning: mismatched end tag: expected </rdf:li>, found </rdf:Seq>"}},
        RefCase{"unclosed_packet_commits_at_end",
                "<rdf:RDF><xmpMM:Ingredients><rdf:li><stRef:filePath>/u/open.mov</stRef:filePath>",
                {row({}, {}, {}, "/u/open.mov")}, {"/u/open.mov"}, {"/u/open.mov"}, {}},
        RefCase{"entity_definitions_are_never_expanded",
                "<!DOCTYPE x [<!ENTITY l0 'lol'><!ENTITY l1 '&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;'>"
                "<!ENTITY l2 '&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;'>]>" +
                    wrap(kIng + "<rdf:li stRef:filePath='/x/&l2;.mov'><stRef:toPart>&l2;</stRef:toPart></rdf:li>" + kIngEnd),
                {row({}, {}, {}, "/x/&l2;.mov", {}, "&l2;")}, {"/x/&l2;.mov"}, {"/x/&l2;.mov"}, {}},
        RefCase{"text_after_ingredients_is_out_of_scope",
                "<r><xmpMM:Ingredients><rdf:li><stRef:documentID>a</stRef:documentID></rdf:li>"
                "</xmpMM:Ingredients><stRef:filePath>/after/x.mov</stRef:filePath></r>",
                {row({}, "a", {}, {})}, {}, {"/after/x.mov"}, {}},
        RefCase{"names_with_nul_and_invalid_utf8",
                wrap(kIng + "<rdf:li stRef:file\xff" "Path='/bad/a.mov' st" + std::string(1, '\0') +
                     "x='1' stRef:filePath='/ok/\xc3(.mov'/>" + kIngEnd),
                {row({}, {}, {}, "/ok/\xEF\xBF\xBD(.mov")}, {"/ok/\xEF\xBF\xBD(.mov"},
                {"/ok/\xEF\xBF\xBD(.mov"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The classic billion laughs: ten levels of ten references each. Nothing is expanded, so the
// packet yields texts no longer than it is.
TEST(XmpRefs, BillionLaughsExpandsNothing) {
  // Level n is defined as ten references to level n - 1, giving ten levels in all.
  std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    dtd += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) dtd += "&lol" + std::to_string(level - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  const std::string packet = "<?xpacket begin=''?>" + dtd +
                             wrap(kIng + "<rdf:li stRef:filePath='/l/&lol9;.mov'><stRef:toPart>&lol9;</stRef:toPart>"
                                         "</rdf:li><rdf:li><stRef:filePath>/t/&lol9;&amp;.mov</stRef:filePath></rdf:li>" +
                                  kIngEnd);
  AtomWalkState state;
  // The xpacket start comes before the DTD, so the one packet holds the DTD as well.
  extract_xmp_packets_from_bytes(packet, state);
  ASSERT_EQ(state.xmp_packets.size(), 1u);
  const MediaScan refs = parse_xmp_references(state.xmp_packets);
  // The unknown reference &lol9; is kept as written, in an attribute, in text and in toPart, while
  // &amp; beside it in text still decodes to &.
  EXPECT_EQ(refs.ingredient_rows, (std::vector<XmpIngredient>{row({}, {}, {}, "/l/&lol9;.mov", {}, "&lol9;"),
                                                              row({}, {}, {}, "/t/&lol9;&.mov")}));
  EXPECT_TRUE(refs.warnings.empty());
}

TEST(XmpRefs, PacketsMergeWithoutDuplicateTexts) {
  // The blank middle packet adds nothing. /A/x.mov matches /a/X.mov when case is ignored, so only
  // the first spelling is listed, but both rows are kept. The first row has no ids, so its key is
  // the lowered path. The second has an instance id, which wins.
  const auto refs = parse_xmp_references(
      {wrap(kIng + "<rdf:li stRef:filePath='/a/X.mov'/>" + kIngEnd), "   ",
       wrap(kIng + "<rdf:li stRef:filePath='/A/x.mov' stRef:instanceID='I'/>" + kIngEnd)});
  EXPECT_EQ(refs.ingredient_paths, std::vector<std::string>{"/a/X.mov"});
  EXPECT_EQ(refs.ingredient_rows.size(), 2u);
  EXPECT_EQ(refs.ingredient_identity_keys, (std::vector<std::string>{"path:/a/x.mov", "iid:i"}));
}

TEST(XmpRefs, Normalizers) {
  EXPECT_EQ(normalize_xmp_path(" \"file:///C:/Media/A%20B.mov\" "), "C:/Media/A B.mov");
  EXPECT_EQ(normalize_xmp_path("file:///Volumes/Media/a.mov"), "/Volumes/Media/a.mov");
  EXPECT_EQ(normalize_xmp_path("/a%2Fb%20c"), "/a%2Fb c");
  // Ids are trimmed and lowered, the xmp.did: or xmp.docid: prefix is removed, and spaces after
  // the prefix are trimmed. A prefix with nothing after it, or a blank string, gives nullopt.
  EXPECT_EQ(normalize_xmp_id(" XMP.DID:ABC "), "abc");
  EXPECT_EQ(normalize_xmp_id("xmp.docid: Q "), "q");
  EXPECT_EQ(normalize_xmp_id("xmp.did:  "), std::nullopt);
  EXPECT_EQ(normalize_xmp_id("  "), std::nullopt);
  // The local name is the text after the last colon, lowered.
  EXPECT_EQ(xmp_local_name("stRef:filePath"), "filepath");
  EXPECT_EQ(xmp_local_name("FILEPATH"), "filepath");
  EXPECT_EQ(xmp_local_name("a:b:LI"), "li");
  // The document id wins over the original document id and the path. A blank instance id is
  // ignored, so the trimmed, lowered path is used. The original document id alone gives odoc:. A
  // row holding only a from-part has no key.
  EXPECT_EQ(xmp_reference_key(row({}, "abc", "o", "/p")), "doc:abc");
  EXPECT_EQ(xmp_reference_key(row(" ", {}, {}, " /P/A.mov ")), "path:/p/a.mov");
  EXPECT_EQ(xmp_reference_key(row({}, {}, "O1", {})), "odoc:o1");
  EXPECT_EQ(xmp_reference_key(row({}, {}, {}, {}, "time:1")), std::nullopt);
}

}  // namespace
}  // namespace corvane
