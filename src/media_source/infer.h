// Camera-source inference: which camera log and gamut a clip was shot in, judged from its
// name, its media path and the paths its XMP names, against a built-in table of rules.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media_source/media_scan.h"
#include "util/core_types.h"

namespace corvane {

// One row of the built-in rule table.
struct StarterMapRule {
  std::string_view key;
  std::string_view label;
  std::vector<std::string_view> tokens;
  std::optional<std::string_view> aces_idt;
  std::optional<std::string_view> managed_input_space;
};

// The eleven rules, in table order.
std::span<const StarterMapRule> starter_map_rules();

// One piece of text the rules are matched against.
struct SourceEvidence {
  std::string label;
  std::string text;
  std::string normalized;
  std::string compact;
  std::set<std::string> words;
};

// One rule that matched.
struct SourceCandidate {
  std::string key;
  std::string label;
  std::vector<std::string> matched_tokens;
  std::vector<std::string> reasons;
  std::optional<std::string> transform;
  std::uint32_t score = 0;

  friend bool operator==(const SourceCandidate&, const SourceCandidate&) = default;
};

// The inferred source of one clip. `transform`, `key` and `label` are present together.
struct SourceInference {
  std::vector<SourceCandidate> candidates;  // best first
  std::vector<std::string> messages;
  std::optional<std::string> transform;
  std::optional<std::string> key;
  std::optional<std::string> label;
  float confidence = 0.0f;
  bool ambiguous = false;

  friend bool operator==(const SourceInference&, const SourceInference&) = default;
};

SourceInference infer_media_source(const std::optional<std::string>& clip_name,
                                   const std::optional<std::string>& file_path,
                                   const std::optional<MediaScan>& scan, ColorWorkflow workflow);

// ASCII lower case; every run of other than ASCII letters and digits becomes one space; trimmed.
std::string normalize_evidence_text(std::string_view text);

// Only the ASCII letters and digits, lower case.
std::string normalize_match_key_chars(std::string_view text);

// Appends one evidence item unless its text is empty or its label and normalised text were
// already seen.
void push_evidence(std::vector<SourceEvidence>& evidence, std::set<std::string>& seen,
                   std::string_view label, std::string_view text);

// Removes trailing " - {transform name}" suffixes that IDT variant clips carry in their names.
std::string strip_known_transform_names(std::string_view text);

}  // namespace corvane
