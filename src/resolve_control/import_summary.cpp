/*
 * Builds the one-line text reported after a Resolve import, and derives timeline names.
 * format_import_summary and format_import_conform_failure share the colour note from
 * mode_and_note, which says per workflow whether ODT, IDT or DRT were applied.
 * unique_timeline_name numbers a name until the project's timelines do not have it.
 * names_match_loosely compares a name with a base, and episode_timeline_name puts the episode
 * number that find_episode_number reads from a bin name in front of it.
 */
#include "resolve_control/import_summary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "resolve_control/logic.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

std::string size_text(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& size) {
  if (!size) return "not applied";
  return std::to_string(size->first) + "x" + std::to_string(size->second);
}

// ACES example: ODT found and applied, 3 IDT items updated and 1 extra clip skipped give "ACES
// inherited; ODT applied; IDT media pool items 3, extra timeline clips skipped 1". Other and
// Unknown fall through to the generic note.
std::string mode_and_note(const ColorInheritResult& r) {
  switch (r.workflow) {
    case ColorWorkflow::Aces: {
      std::string odt = !r.odt_found ? "ODT skipped (no project ODT found)"
                        : r.odt_applied != 0 ? "ODT applied"
                                             : "ODT apply failed";
      std::string idt;
      if (!r.idt_found) {
        idt = "IDT skipped (no project IDT found)";
      } else {
        idt = "IDT media pool items " + std::to_string(r.idt_items_updated);
        if (r.idt_items_updated == 0) idt += ", warning: IDT apply failed";
        if (r.extra_timeline_clips_skipped != 0) {
          idt += ", extra timeline clips skipped " + std::to_string(r.extra_timeline_clips_skipped);
        }
      }
      return "ACES inherited; " + odt + "; " + idt;
    }
    case ColorWorkflow::Rcmv2: {
      std::string note = !r.drt_found ? "DRT skipped (no project DRT found)"
                         : r.drt_keys_applied != 0 ? "DRT keys applied " + std::to_string(r.drt_keys_applied)
                                                   : "DRT apply failed";
      return "RCMv2 inherited; " + note;
    }
    case ColorWorkflow::Other:
    case ColorWorkflow::Unknown:
      break;
  }
  return "Project color mode inherited; No ACES/RCMv2 transform override";
}

// Loose separators leave out tab and slash, which episode separators allow.
bool is_loose_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }
bool is_episode_separator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '/' || c == '_'; }

std::optional<std::uint32_t> number_after_separators(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_episode_separator(text[i])) ++i;
  return parse_episode_number(text.substr(i));
}

// Scans the lowercased text for "episode", then for "ep" not followed by a letter, each with
// optional separators before the digits, then for an "e" that starts a word and is followed
// directly by digits. Example: "show_ep 03" gives 3, "e12" gives 12, "epic 4" gives none.
std::optional<std::uint32_t> find_episode_number(std::string_view l) {
  std::size_t i = 0;
  while (i < l.size()) {
    std::string_view rest = l.substr(i);
    // "episode" is tried before "ep"; when no number follows it, its 7 letters are skipped.
    if (rest.starts_with("episode")) {
      if (auto n = number_after_separators(rest.substr(7))) return n;
      i += 7;
    } else if (rest.starts_with("ep")) {
      i += 2;
      if (i == l.size() || !is_ascii_alpha(l[i])) {
        if (auto n = number_after_separators(l.substr(i))) return n;
      }
    } else if (l[i] == 'e') {
      if (i == 0 || !is_ascii_alnum(l[i - 1])) {
        if (auto n = parse_episode_number(l.substr(i + 1))) return n;
      }
      ++i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string format_import_summary(std::string_view timeline, const ColorInheritResult& inherit,
                                  const ConformOutcome& conform) {
  // The frame rate reads "unknown" when either part is zero, which also keeps the division
  // defined; drop frame adds " DF".
  std::string fps = "unknown";
  if (conform.fps_num != 0 && conform.fps_den != 0) {
    fps = format_setting_number(static_cast<double>(conform.fps_num) / conform.fps_den);
    if (conform.drop_frame) fps += " DF";
  }
  return "Resolve import complete: " + std::string(timeline) + " (" + mode_and_note(inherit) + "; timeline " +
         std::to_string(conform.width) + "x" + std::to_string(conform.height) + " @ " + fps + "; output " +
         size_text(conform.output_size) + "; monitor " + size_text(conform.monitor_size) + "; " +
         (conform.sdi_applied ? "SDI link applied" : "SDI link unavailable") + ")";
}

std::string format_import_conform_failure(std::string_view timeline, const ColorInheritResult& inherit,
                                          std::string_view error) {
  return "Resolve import complete: " + std::string(timeline) + " (" + mode_and_note(inherit) +
         "; video settings update failed: " + std::string(error) + ")";
}

// When the names cannot be read, the wanted name is returned as it is. Otherwise numbers from 2
// are appended: with "Edit" and "Edit 2" taken, the result is "Edit 3". Matching is exact and
// case-sensitive.
std::string unique_timeline_name(std::string_view wanted) {
  auto names = list_timeline_names();
  std::string name(wanted);
  if (!names) return name;
  auto taken = [&](const std::string& candidate) {
    return std::find(names->begin(), names->end(), candidate) != names->end();
  };
  if (!taken(name)) return name;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = name + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// Both sides are trimmed and lowercased. The name must be longer than the base and continue or
// precede it with a loose separator. Example: "Reel_A" matches "reel"; equal names do not.
bool names_match_loosely(std::string_view name, std::string_view base) {
  const std::string n = to_ascii_lower(trim(name));
  const std::string b = to_ascii_lower(trim(base));
  if (n.empty() || b.empty() || n.size() <= b.size()) return false;
  if (n.starts_with(b) && is_loose_separator(n[b.size()])) return true;
  return n.ends_with(b) && is_loose_separator(n[n.size() - b.size() - 1]);
}

// Only the leading digits are read; text that does not start with a digit gives none.
std::optional<std::uint32_t> parse_episode_number(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  return parse_u32_decimal(text.substr(0, digits));
}

// Example: bin " Episode 3 " with suffix " Conform" gives "Ep03 Episode 3 Conform"; with no number
// found, only the trimmed name and the suffix remain. The 16-byte buffer holds "Ep", any 32-bit
// number and the space.
std::string episode_timeline_name(std::string_view bin_name, std::string_view suffix) {
  const std::string t(trim(bin_name));
  auto number = find_episode_number(to_ascii_lower(t));
  if (!number) return t + std::string(suffix);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "Ep%02u ", static_cast<unsigned>(*number));
  return prefix + t + std::string(suffix);
}

}  // namespace corvane
