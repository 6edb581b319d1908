/*
 * Tests infer_media_source, which scores each starter-map rule against the clip name, file path
 * and scan evidence. It returns the ranked candidates, a confidence, an ambiguity flag, the chosen
 * transform and messages. The table cases fit this scoring: an exact word match gives 5 and a
 * compact-substring match gives 3, plus the evidence weight (file name 2, clip name 1, XMP
 * reference 0), summed over a rule's matched tokens. The ACES workflow picks a rule's aces_idt and
 * RCM v2 picks its managed_input_space. The last tests cover evidence dedup, the text normalizers
 * and the full rule table.
 */
#include "media_source/infer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Scores = std::vector<std::pair<std::string, std::uint32_t>>;

// Flattens the candidates to key and score pairs, so one comparison checks the whole ranking.
Scores scores_of(const SourceInference& inference) {
  Scores out;
  for (const auto& c : inference.candidates) out.emplace_back(c.key, c.score);
  return out;
}

// Builds a scan that has only ingredient and referenced paths, leaving every other field at its
// default.
MediaScan scan_with(std::vector<std::string> ingredient_paths, std::vector<std::string> referenced) {
  MediaScan scan;
  scan.ingredient_paths = std::move(ingredient_paths);
  scan.referenced_paths = std::move(referenced);
  return scan;
}

// One table row: the inputs to infer_media_source followed by every output the test checks.
struct InferCase {
  const char* name;
  std::optional<std::string> clip;
  std::optional<std::string> path;
  std::optional<MediaScan> scan;
  ColorWorkflow workflow;
  Scores scores;  // every candidate in order
  float confidence;
  bool ambiguous;
  std::optional<std::string> transform;
  std::vector<std::string> messages;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InferCase& c, std::ostream* os) { *os << c.name; }

class SourceInferenceRules : public ::testing::TestWithParam<InferCase> {};

// Besides the table values, this holds for every case: key and label are set exactly when a
// transform is chosen, and the key is always the top candidate's.
TEST_P(SourceInferenceRules, Infers) {
  const InferCase& c = GetParam();
  const SourceInference got = infer_media_source(c.clip, c.path, c.scan, c.workflow);
  EXPECT_EQ(scores_of(got), c.scores);
  EXPECT_FLOAT_EQ(got.confidence, c.confidence);
  EXPECT_EQ(got.ambiguous, c.ambiguous);
  EXPECT_EQ(got.transform, c.transform);
  EXPECT_EQ(got.messages, c.messages);
  EXPECT_EQ(got.key.has_value(), got.transform.has_value());
  EXPECT_EQ(got.label.has_value(), got.transform.has_value());
  if (got.key) {
    EXPECT_EQ(*got.key, got.candidates.front().key);
  }
}

// The only message expected when no rule scores.
const char* kNoMatch = "No starter-map source rule matched this clip";

// Trace of alexa35_aces: arri 6 + alexa35 6 + "alexa 35" compact 4 gives 16 for LogC4. LogC3 gets
// arri 6 + "alexa" compact 4 = 10. Top scores that are equal or one apart give 0.49 and ambiguous
// with no transform. A gap of two (6 against 4) gives 0.70 and a pick. The "both_suffixes_removed"
// case reduces to "Shot12", which matches nothing. The "Other" workflow case gets the rule's ACES
// IDT name.
INSTANTIATE_TEST_SUITE_P(
    Table, SourceInferenceRules,
    ::testing::Values(
        InferCase{"nothing_given", {}, {}, {}, ColorWorkflow::Aces, {}, 0.0f, false, {}, {kNoMatch}},
        InferCase{"alexa35_aces", "Day1_ARRI_ALEXA35", {}, {}, ColorWorkflow::Aces,
                  {{"arri_logc4", 16}, {"arri_logc3", 10}}, 0.89f, false, "ARRI LogC4", {}},
        InferCase{"alexa35_rcm", "Day1_ARRI_ALEXA35", {}, {}, ColorWorkflow::Rcmv2,
                  {{"arri_logc4", 16}, {"arri_logc3", 10}}, 0.89f, false, "ARRI Wide Gamut 4/LogC4", {}},
        // "braw" as an exact word of a clip name: 5 + 1.
        InferCase{"single_candidate_score_6", "A001 braw", {}, {}, ColorWorkflow::Other,
                  {{"bmd_gen5", 6}}, 0.86f, false, "Blackmagic Design Film Gen 5", {}},
        InferCase{"single_candidate_capped", "Canon C70 clog3", {}, {}, ColorWorkflow::Aces,
                  {{"canon_clog3", 22}}, 0.99f, false, "Canon CLog3 Cinema Gamut", {}},
        // "sony" is a token of both Sony rules; equal scores are ordered by label.
        InferCase{"equal_scores_ambiguous", "sony", {}, {}, ColorWorkflow::Aces,
                  {{"sony_slog3_sgamut3", 6}, {"sony_slog3_sgamut3cine", 6}}, 0.49f, true, {},
                  {"Source inference ambiguous between 'Sony S-Log3 S-Gamut3' and "
                   "'Sony S-Log3 S-Gamut3.Cine'; skipped"}},
        // dji 6 against panasonic (gh6 as a word) 6: ambiguous although different rules.
        InferCase{"six_and_six", "dji gh6", {}, {}, ColorWorkflow::Aces,
                  {{"dji_dlog", 6}, {"panasonic_vlog", 6}}, 0.49f, true, {},
                  {"Source inference ambiguous between 'DJI D-Log' and 'Panasonic V-Log'; skipped"}},
        // "gh6" as a word of an xmp reference (5 + 0) against dji (5 + 1).
        InferCase{"six_and_five", "dji", {}, scan_with({}, {"/r/gh6"}), ColorWorkflow::Aces,
                  {{"dji_dlog", 6}, {"panasonic_vlog", 5}}, 0.49f, true, {},
                  {"Source inference ambiguous between 'DJI D-Log' and 'Panasonic V-Log'; skipped"}},
        // "ursa" by compact substring (3 + 1) against dji (5 + 1).
        InferCase{"six_and_four", "dji xursax", {}, {}, ColorWorkflow::Aces,
                  {{"dji_dlog", 6}, {"bmd_gen5", 4}}, 0.70f, false, "DJI D-Gamut D-Log", {}},
        InferCase{"both_suffixes_removed", "Shot12 - Sony SLog3 SGamut3Cine - ARRI LogC3", {}, {},
                  ColorWorkflow::Aces, {}, 0.0f, false, {}, {kNoMatch}},
        // The same text as clip name (weight 1) and file name (weight 2): the file name wins.
        InferCase{"file_name_exact_word_is_7", {}, "/Volumes/Card/mavic.mov", {}, ColorWorkflow::Aces,
                  {{"dji_dlog", 7}}, 0.96f, false, "DJI D-Gamut D-Log", {}},
        InferCase{"xmp_reference_weight_0", {}, {}, scan_with({}, {"/refs/osmo_take.mov"}),
                  ColorWorkflow::Aces, {{"dji_dlog", 5}}, 0.86f, false, "DJI D-Gamut D-Log", {}},
        InferCase{"ingredient_path_and_file_name", {}, {}, scan_with({"/shoot/venice/A001.mov"}, {}),
                  ColorWorkflow::Rcmv2, {{"sony_slog3_sgamut3cine", 7}}, 0.96f, false,
                  "Sony S-Gamut3.Cine/S-Log3", {}},
        InferCase{"audio_ingredients_ignored", {}, {}, scan_with({"/snd/arri.wav"}, {"/snd/arri.WAV"}),
                  ColorWorkflow::Aces, {}, 0.0f, false, {}, {kNoMatch}},
        // "red" matches inside "credits" by compact substring.
        InferCase{"loose_substring", "credits", {}, {}, ColorWorkflow::Aces,
                  {{"red_log3g10", 4}}, 0.86f, false, "REDWideGamutRGB Log3G10", {}},
        InferCase{"gopro_rcm", "GX010042", {}, {}, ColorWorkflow::Rcmv2,
                  {{"gopro_rec709", 8}}, 0.96f, false, "Rec.709 Gamma 2.4", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ARRI rules score 6, and the tie is broken by label, so "ARRI LogC3" comes before "ARRI
// LogC4".
TEST(SourceInference, EqualTopScoresOrderedByLabel) {
  // "arri" alone is a token of both ARRI rules.
  const auto got = infer_media_source(std::string("arri"), std::nullopt, std::nullopt, ColorWorkflow::Aces);
  EXPECT_EQ(scores_of(got), (Scores{{"arri_logc3", 6}, {"arri_logc4", 6}}));
  EXPECT_EQ(got.candidates[0].label, "ARRI LogC3");
}

// The clip name repeats the file name's text, so only the file-name evidence counts. Matched
// tokens are listed in the rule's token order.
TEST(SourceInference, CandidateTokensAndReasons) {
  const auto got = infer_media_source(std::string("Day1_ARRI_ALEXA35"), std::string("/m/Day1_ARRI_ALEXA35"),
                                      std::nullopt, ColorWorkflow::Aces);
  ASSERT_FALSE(got.candidates.empty());
  const SourceCandidate& top = got.candidates[0];
  EXPECT_EQ(top.matched_tokens, (std::vector<std::string>{"arri", "alexa35", "alexa 35"}));
  EXPECT_EQ(top.reasons, std::vector<std::string>{"file name: Day1_ARRI_ALEXA35"});
  EXPECT_EQ(top.score, 19u);  // 7 + 7 + 5, all from the file name
}

// Evidence keeps the trimmed text. Its normalized form is lowercase with each run of
// non-alphanumerics turned into one space, and the compact form drops the spaces. An entry is
// skipped when its label and normalized text were already seen, so the file-name copy survives.
// Text that normalizes to nothing is dropped.
TEST(SourceInference, EvidenceIsDeduplicatedByLabelAndNormalizedText) {
  std::vector<SourceEvidence> evidence;
  std::set<std::string> seen;
  push_evidence(evidence, seen, "clip name", " A001_Venice ");
  push_evidence(evidence, seen, "clip name", "a001 venice");
  push_evidence(evidence, seen, "file name", "A001_Venice");
  push_evidence(evidence, seen, "file name", "  ");
  push_evidence(evidence, seen, "file name", "__");
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(evidence[0].text, "A001_Venice");
  EXPECT_EQ(evidence[0].normalized, "a001 venice");
  EXPECT_EQ(evidence[0].compact, "a001venice");
  EXPECT_EQ(evidence[0].words, (std::set<std::string>{"a001", "venice"}));
  EXPECT_EQ(evidence[1].label, "file name");
}

// Non-ASCII bytes count as separators, so "été--X" becomes "t x". Known transform names are
// removed only after a " - " with spaces around it, repeatedly from the end. When nothing precedes
// the first separator, the text is only trimmed.
TEST(SourceInference, Normalizers) {
  EXPECT_EQ(normalize_evidence_text("Reel_02 (ALEXA 35).mov"), "reel 02 alexa 35 mov");
  EXPECT_EQ(normalize_evidence_text("\xC3\xA9t\xC3\xA9--X"), "t x");
  EXPECT_EQ(normalize_match_key_chars("S-Gamut3.Cine"), "sgamut3cine");
  EXPECT_EQ(strip_known_transform_names("  Shot - arri logc4  "), "Shot");
  EXPECT_EQ(strip_known_transform_names("Shot-ARRI LogC4"), "Shot-ARRI LogC4");
  EXPECT_EQ(strip_known_transform_names("Shot - Rec.709 Gamma 2.4 - Inverse Rec.709 BT.1886"), "Shot");
  EXPECT_EQ(strip_known_transform_names(" - ARRI LogC4"), "- ARRI LogC4");
}

// Serializes every rule's key, label, tokens, ACES IDT and managed input space in order, so any
// change to the table shows up in a single diff.
TEST(SourceInference, RuleTable) {
  const auto rules = starter_map_rules();
  ASSERT_EQ(rules.size(), 11u);
  std::string all;
  for (const auto& rule : rules) {
    all += std::string(rule.key) + "|" + std::string(rule.label) + "|";
    for (auto token : rule.tokens) all += std::string(token) + ",";
    all += "|" + std::string(rule.aces_idt.value_or("-")) + "|" +
           std::string(rule.managed_input_space.value_or("-")) + "\n";
  }
  EXPECT_EQ(all,
            "arri_logc4|ARRI LogC4|arri,alexa35,alexa 35,logc4,log c4,awg4,wide gamut 4,|ARRI LogC4|ARRI Wide Gamut 4/LogC4\n"
            "arri_logc3|ARRI LogC3|arri,alexa,amira,logc3,log c3,awg3,wide gamut 3,|ARRI LogC3|ARRI Wide Gamut 3/LogC3\n"
            "sony_slog3_sgamut3cine|Sony S-Log3 S-Gamut3.Cine|sony,slog3,s log3,sgamut3cine,s gamut3 cine,sgamut3.cine,fx6,fx9,venice,|Sony SLog3 SGamut3Cine|Sony S-Gamut3.Cine/S-Log3\n"
            "sony_slog3_sgamut3|Sony S-Log3 S-Gamut3|sony,slog3,sgamut3,s gamut3,fs7,a7s3,|Sony SLog3 SGamut3|Sony S-Gamut3/S-Log3\n"
            "red_log3g10|REDWideGamutRGB Log3G10|red,r3d,redcode,log3g10,rwg,redwidegamut,|REDWideGamutRGB Log3G10|REDWideGamutRGB/Log3G10\n"
            "bmd_gen5|Blackmagic Film Gen 5|blackmagic,braw,film gen 5,gen5,gen 5,pocket6k,ursa,|Blackmagic Design Film Gen 5|Blackmagic Design Wide Gamut Gen 5/Film Gen 5\n"
            "canon_clog3|Canon Log 3|canon,clog3,c log3,cinema gamut,r5c,c70,c300,|Canon CLog3 Cinema Gamut|Canon Cinema Gamut/Canon Log 3\n"
            "panasonic_vlog|Panasonic V-Log|panasonic,vlog,v log,vgamut,v gamut,varicam,gh6,|Panasonic V-Log V-Gamut|Panasonic V-Gamut/V-Log\n"
            "dji_dlog|DJI D-Log|dji,dlog,d log,dgamut,d gamut,inspire,mavic,osmo,|DJI D-Gamut D-Log|DJI D-Gamut/D-Log\n"
            "gopro_rec709|GoPro Rec.709|gopro,protune,hero,gx0,gx01,gx02,gx03,|Inverse Rec.709 BT.1886|Rec.709 Gamma 2.4\n"
            "rec709_inverse|Inverse Rec.709 BT.1886|rec709,rec 709,bt709,bt.709,gamma 2.4,|Inverse Rec.709 BT.1886|Rec.709 Gamma 2.4\n");
}

}  // namespace
}  // namespace corvane
