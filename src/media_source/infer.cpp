/*
 * Guesses a clip's camera source and input transform from its clip name, file path and scanned
 * paths. Each text becomes labelled evidence, and each rule in a fixed table scores its tokens
 * against that evidence. The best-scoring rule wins unless the runner-up is within one point. The
 * rule table, its prepared tokens and the known transform names are built once on first use as
 * function statics. Evidence and tokens pass through the same two normalizers, so both sides
 * compare in one form.
 */
#include "media_source/infer.h"

#include <algorithm>
#include <limits>

#include "media_source/ingredients.h"
#include "util/path_text.h"
#include "util/text.h"

namespace corvane {

namespace {

const std::vector<StarterMapRule>& rule_table() {
  // Some tokens appear in two rules ("arri", "sony", "slog3"), so text naming only the brand
  // scores both rules equally, and the result is marked ambiguous.
  static const std::vector<StarterMapRule> rules = {
      {"arri_logc4", "ARRI LogC4",
       {"arri", "alexa35", "alexa 35", "logc4", "log c4", "awg4", "wide gamut 4"},
       "ARRI LogC4", "ARRI Wide Gamut 4/LogC4"},
      {"arri_logc3", "ARRI LogC3",
       {"arri", "alexa", "amira", "logc3", "log c3", "awg3", "wide gamut 3"},
       "ARRI LogC3", "ARRI Wide Gamut 3/LogC3"},
      {"sony_slog3_sgamut3cine", "Sony S-Log3 S-Gamut3.Cine",
       {"sony", "slog3", "s log3", "sgamut3cine", "s gamut3 cine", "sgamut3.cine", "fx6", "fx9",
        "venice"},
       "Sony SLog3 SGamut3Cine", "Sony S-Gamut3.Cine/S-Log3"},
      {"sony_slog3_sgamut3", "Sony S-Log3 S-Gamut3",
       {"sony", "slog3", "sgamut3", "s gamut3", "fs7", "a7s3"},
       "Sony SLog3 SGamut3", "Sony S-Gamut3/S-Log3"},
      {"red_log3g10", "REDWideGamutRGB Log3G10",
       {"red", "r3d", "redcode", "log3g10", "rwg", "redwidegamut"},
       "REDWideGamutRGB Log3G10", "REDWideGamutRGB/Log3G10"},
      {"bmd_gen5", "Blackmagic Film Gen 5",
       {"blackmagic", "braw", "film gen 5", "gen5", "gen 5", "pocket6k", "ursa"},
       "Blackmagic Design Film Gen 5", "Blackmagic Design Wide Gamut Gen 5/Film Gen 5"},
      {"canon_clog3", "Canon Log 3",
       {"canon", "clog3", "c log3", "cinema gamut", "r5c", "c70", "c300"},
       "Canon CLog3 Cinema Gamut", "Canon Cinema Gamut/Canon Log 3"},
      {"panasonic_vlog", "Panasonic V-Log",
       {"panasonic", "vlog", "v log", "vgamut", "v gamut", "varicam", "gh6"},
       "Panasonic V-Log V-Gamut", "Panasonic V-Gamut/V-Log"},
      {"dji_dlog", "DJI D-Log",
       {"dji", "dlog", "d log", "dgamut", "d gamut", "inspire", "mavic", "osmo"},
       "DJI D-Gamut D-Log", "DJI D-Gamut/D-Log"},
      {"gopro_rec709", "GoPro Rec.709",
       {"gopro", "protune", "hero", "gx0", "gx01", "gx02", "gx03"},
       "Inverse Rec.709 BT.1886", "Rec.709 Gamma 2.4"},
      {"rec709_inverse", "Inverse Rec.709 BT.1886",
       {"rec709", "rec 709", "bt709", "bt.709", "gamma 2.4"},
       "Inverse Rec.709 BT.1886", "Rec.709 Gamma 2.4"},
  };
  return rules;
}

// A token in its two matching forms, computed once.
struct PreparedToken {
  std::string_view raw;
  std::string normalized;
  std::string compact;
};

// The outer index matches rule_table's index, which infer_media_source relies on when it reads
// tokens[r] for rules[r].
const std::vector<std::vector<PreparedToken>>& prepared_tokens() {
  static const std::vector<std::vector<PreparedToken>> prepared = [] {
    std::vector<std::vector<PreparedToken>> all;
    for (const StarterMapRule& rule : rule_table()) {
      auto& tokens = all.emplace_back();
      for (std::string_view token : rule.tokens) {
        tokens.push_back({token, normalize_evidence_text(token), normalize_match_key_chars(token)});
      }
    }
    return all;
  }();
  return prepared;
}

// Known transform names, longest first (equal lengths in table order).
const std::vector<std::string>& known_transform_names() {
  // Duplicates are dropped ignoring ASCII case, keeping the first spelling. Longest-first order
  // lets a longer name be tried before a shorter one it ends with.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    const auto add = [&](std::optional<std::string_view> name) {
      if (!name) return;
      const std::string_view trimmed = trim(*name);
      if (trimmed.empty()) return;
      for (const auto& existing : list) {
        if (equals_ignore_ascii_case(existing, trimmed)) return;
      }
      list.emplace_back(trimmed);
    };
    for (const StarterMapRule& rule : rule_table()) {
      add(rule.label);
      add(rule.aces_idt);
      add(rule.managed_input_space);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return list;
  }();
  return names;
}

// The first substring hit decides. "ingredient path" and "ingredient file name" weigh 2, "file
// name" 2, "file path" and "clip name" 1, and "xmp reference" 0.
std::uint32_t label_weight(std::string_view label) {
  const std::string lower = to_ascii_lower(label);
  if (lower.find("ingredient") != std::string::npos) return 2;
  if (lower.find("file name") != std::string::npos) return 2;
  if (lower.find("file path") != std::string::npos) return 1;
  if (lower.find("clip") != std::string::npos) return 1;
  return 0;
}

// Kinds rank 5 for a whole word, 4 for a multi-word phrase inside the normalized text, and 3 for a
// compact substring of at least three characters. For example, "red" against "Fred_01" finds no
// word "red" but the compact "fred01" contains it, so it scores 3.
std::uint32_t match_kind(const PreparedToken& token, const SourceEvidence& item) {
  if (item.words.contains(token.normalized)) return 5;
  if (token.normalized.find(' ') != std::string::npos &&
      item.normalized.find(token.normalized) != std::string::npos) {
    return 4;
  }
  if (token.compact.size() >= 3 && item.compact.find(token.compact) != std::string::npos) return 3;
  return 0;
}

// The final name component, trailing separators ignored.
std::optional<std::string_view> final_component(std::string_view path) {
  while (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
  // Trailing separators are dropped first, so "/a/b/" yields "b" rather than nothing.
  return path_file_name(path);
}

// Four tiers by the winning score: up to 3, up to 6, up to 11, and above.
float base_confidence(std::uint32_t top) {
  if (top <= 3) return 0.50f;
  if (top <= 6) return 0.62f;
  if (top <= 11) return 0.72f;
  return 0.80f;
}

}  // namespace

std::span<const StarterMapRule> starter_map_rules() { return rule_table(); }

// Each run of non-alphanumeric characters becomes one space, with none leading or trailing. "
// ARRI_LogC-4!" gives "arri logc 4".
std::string normalize_evidence_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (is_ascii_alnum(c)) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += ascii_lower(c);
    } else {
      gap = true;
    }
  }
  return out;
}

// Keeps only ASCII letters and digits, lowered, so "S-Log3" and "s log3" both become "slog3".
std::string normalize_match_key_chars(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_alnum(c)) out += ascii_lower(c);
  }
  return out;
}

// Duplicates are judged by lowercased label plus normalized text, so the same text under two
// labels gives two entries. Punctuation-only text normalizes to empty and is dropped.
void push_evidence(std::vector<SourceEvidence>& evidence, std::set<std::string>& seen,
                   std::string_view label, std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  std::string normalized = normalize_evidence_text(trimmed);
  if (normalized.empty()) return;
  if (!seen.insert(to_ascii_lower(label) + "|" + normalized).second) return;
  SourceEvidence item;
  item.label = std::string(label);
  item.text = std::string(trimmed);
  item.compact = normalize_match_key_chars(trimmed);
  // words comes from the normalized form, so whole-word matches ignore case and punctuation.
  for (std::string_view word : split_white_space(normalized)) item.words.emplace(word);
  item.normalized = std::move(normalized);
  evidence.push_back(std::move(item));
}

// Repeatedly removes a trailing " - <known name>" (ignoring ASCII case) plus the whitespace before
// it, until none matches. "A001 - ARRI LogC4 - Rec.709 Gamma 2.4" becomes "A001".
std::string strip_known_transform_names(std::string_view text) {
  std::string_view rest = trim(text);
  const auto& names = known_transform_names();
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string& name : names) {
      const std::size_t suffix = name.size() + 3;
      if (rest.size() < suffix) continue;
      const std::size_t at = rest.size() - suffix;
      // A position inside a multi-byte UTF-8 character is rejected before the text is compared.
      if ((static_cast<unsigned char>(rest[at]) & 0xC0) == 0x80) continue;
      if (!rest.substr(at, 3).starts_with(" - ")) continue;
      if (!equals_ignore_ascii_case(rest.substr(at + 3), name)) continue;
      rest = trim_end(rest.substr(0, at));
      cut = true;
      // The scan restarts from the longest name after each cut, so stacked suffixes in any order
      // are all removed.
      break;
    }
  }
  return std::string(rest);
}

SourceInference infer_media_source(const std::optional<std::string>& clip_name,
                                   const std::optional<std::string>& file_path,
                                   const std::optional<MediaScan>& scan, ColorWorkflow workflow) {
  std::vector<SourceEvidence> evidence;
  std::set<std::string> seen;
  // Transform names are stripped from clip and file names, so a name already carrying a transform
  // does not vote for its own rule.
  if (clip_name) push_evidence(evidence, seen, "clip name", strip_known_transform_names(*clip_name));
  if (file_path) {
    push_evidence(evidence, seen, "file path", *file_path);
    if (auto name = final_component(*file_path)) {
      push_evidence(evidence, seen, "file name", strip_known_transform_names(*name));
    }
  }
  if (scan) {
    for (const std::string& path : scan->ingredient_paths) {
      // Audio files are skipped, so sidecar recordings add no evidence.
      if (is_audio_file_path(path)) continue;
      push_evidence(evidence, seen, "ingredient path", path);
      if (auto name = final_component(path)) push_evidence(evidence, seen, "ingredient file name", *name);
    }
    for (const std::string& path : scan->referenced_paths) {
      if (is_audio_file_path(path)) continue;
      push_evidence(evidence, seen, "xmp reference", path);
    }
  }
  // weights[i] belongs to evidence[i].
  std::vector<std::uint32_t> weights;
  for (const SourceEvidence& item : evidence) weights.push_back(label_weight(item.label));

  std::vector<SourceCandidate> candidates;
  const auto& rules = rule_table();
  const auto& tokens = prepared_tokens();
  for (std::size_t r = 0; r < rules.size(); ++r) {
    SourceCandidate candidate;
    // Each token counts once, with its best evidence value (match kind plus label weight). Strict
    // > keeps the earliest evidence on ties. A rule's score is the sum over its matched tokens.
    for (const PreparedToken& token : tokens[r]) {
      if (token.normalized.empty()) continue;
      const SourceEvidence* best = nullptr;
      std::uint32_t best_value = 0;
      for (std::size_t i = 0; i < evidence.size(); ++i) {
        const std::uint32_t kind = match_kind(token, evidence[i]);
        if (kind == 0) continue;
        const std::uint32_t value = kind + weights[i];
        if (best == nullptr || value > best_value) {
          best = &evidence[i];
          best_value = value;
        }
      }
      if (best == nullptr) continue;
      // Saturating add: the score stops at the uint32 maximum instead of wrapping.
      candidate.score = candidate.score > std::numeric_limits<std::uint32_t>::max() - best_value
                            ? std::numeric_limits<std::uint32_t>::max()
                            : candidate.score + best_value;
      push_unique_ignore_case(candidate.matched_tokens, std::string(token.raw));
      std::string reason = best->label + ": " + best->text;
      if (std::find(candidate.reasons.begin(), candidate.reasons.end(), reason) ==
          candidate.reasons.end()) {
        candidate.reasons.push_back(std::move(reason));
      }
    }
    // Rules with no matched token are left out of the candidates entirely.
    if (candidate.score == 0) continue;
    const StarterMapRule& rule = rules[r];
    candidate.key = std::string(rule.key);
    candidate.label = std::string(rule.label);
    // RCM v2 prefers the managed input space and ACES prefers the IDT, each falling back to the
    // other when its own is absent.
    const auto& first = workflow == ColorWorkflow::Rcmv2 ? rule.managed_input_space : rule.aces_idt;
    const auto& second = workflow == ColorWorkflow::Rcmv2 ? rule.aces_idt : rule.managed_input_space;
    if (first) {
      candidate.transform = std::string(*first);
    } else if (second) {
      candidate.transform = std::string(*second);
    }
    candidates.push_back(std::move(candidate));
  }
  // Highest score first; equal scores order by label, ascending.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SourceCandidate& a, const SourceCandidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     return a.label < b.label;
                   });

  SourceInference result;
  if (candidates.empty()) {
    result.messages.push_back("No starter-map source rule matched this clip");
    return result;
  }
  const std::uint32_t top = candidates[0].score;
  const std::uint32_t second = candidates.size() > 1 ? candidates[1].score : 0;
  // Ambiguous when the top score beats the second by at most one. For example, 7 against 6 is
  // ambiguous and 8 against 6 is not. The 64-bit sum keeps second + 1 from wrapping.
  result.ambiguous = second > 0 && std::uint64_t{top} <= std::uint64_t{second} + 1;
  // top is never zero here, because zero-score rules were dropped. With top 10 and second 5 this
  // gives 0.5 × 0.24 + 0.72 = 0.84. A lone candidate scoring 12 would reach 1.04 and is capped at
  // 0.99.
  float confidence = static_cast<float>(top - second) / static_cast<float>(top) * 0.24f +
                     base_confidence(top);
  confidence = std::min(confidence, result.ambiguous ? 0.49f : 0.99f);
  result.confidence = confidence;
  const SourceCandidate& first = candidates[0];
  // Only an unambiguous winner with a transform fills transform, key and label. Candidates are
  // returned either way.
  if (!result.ambiguous) {
    if (first.transform) {
      result.transform = first.transform;
      result.key = first.key;
      result.label = first.label;
    } else {
      result.messages.push_back("Starter-map rule '" + first.label +
                                "' matched but has no transform value for this workflow");
    }
  } else {
    const std::string other = candidates.size() > 1 ? candidates[1].label : "other";
    result.messages.push_back("Source inference ambiguous between '" + first.label + "' and '" +
                              other + "'; skipped");
  }
  result.candidates = std::move(candidates);
  return result;
}

}  // namespace corvane
