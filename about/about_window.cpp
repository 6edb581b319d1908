/*
 * Draws the About window and the third-party licence window with Dear ImGui on every frame, and
 * turns a plain-text licence list into name and licence entries. about_window loads its pictures
 * once into AboutWindowState. It then lays out a header, the features, a footer and a row of
 * buttons, separated by rule bands; the buttons set the state flags or call ctx.open_url.
 * third_party_licenses_window draws only while state.third_party_open is set and
 * info.third_party_text exists. It parses the text to size a scroll area, and
 * parse_third_party_list parses it again to draw two columns.
 */
#include "about/about_window.h"

#include <algorithm>

#include "about/assets.h"
#include "about/build_settings.h"
#include "about/logo_texture.h"
#include "util/text.h"

namespace corvane {
namespace {

// Height of each rule band; third_party_licenses_window also counts it in the space it keeps below
// its scroll area.
constexpr float kRuleBandHeight = 8.0f;

ImU32 idle_text_colour() { return ImGui::GetColorU32(ImGuiCol_Text); }

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// Falls back to the current ImGui font when the context has no strong font, so callers never push
// a null font.
ImFont* strong_font(const WindowContext& ctx) { return ctx.strong_font ? ctx.strong_font : ImGui::GetFont(); }

void strong_text(const WindowContext& ctx, std::string_view s) {
  ImGui::PushFont(strong_font(ctx));
  text(s);
  ImGui::PopFont();
}

// A band as wide as the available space with a line across its middle.
void rule_band() {
  // The screen position is read before the Dummy reserves the band and moves the cursor; the line
  // then runs through the band's vertical middle, 4 px below its top with the 8 px height.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(width, kRuleBandHeight));
  const float y = pos.y + kRuleBandHeight * 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + width, y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
}

// Moves the cursor so that an item of the given width is centred in the available width.
void centre_next(float item_width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // When the item is as wide as the room or wider, the cursor stays where it is, so the item
  // starts at the left edge.
  if (avail > item_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - item_width) * 0.5f);
}

float text_width(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// Centred lines; a text wider than the window is broken between words, each line centred.
void centred_text(std::string_view s) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // Each pass prints the longest prefix that ends before a space and fits, then drops that prefix;
  // with room for only "alpha beta", the text "alpha beta gamma" becomes two centred lines.
  while (text_width(s) > avail) {
    std::size_t cut = s.rfind(' ');
    while (cut != std::string_view::npos && cut > 0 && text_width(s.substr(0, cut)) > avail) cut = s.rfind(' ', cut - 1);
    // A space at index 0 also stops the loop, since cutting there would print an empty line.
    if (cut == std::string_view::npos || cut == 0) break;  // one word wider than the window
    centre_next(text_width(s.substr(0, cut)));
    text(s.substr(0, cut));
    // Removing cut + 1 characters also drops the space at the break.
    s.remove_prefix(cut + 1);
  }
  centre_next(text_width(s));
  text(s);
}

void centred_image(const UiTexture& t) {
  // Uses the texture's own pixel size, so the picture is drawn unscaled.
  const ImVec2 size(static_cast<float>(t.width), static_cast<float>(t.height));
  centre_next(size.x);
  ImGui::Image(t.id, size);
}

// A button of a row that wraps onto a new line when it would pass the right edge.
bool wrapping_button(const char* label, bool& first_in_row) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The width is estimated from the whole label string plus horizontal frame padding on each side.
  const float width = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
  // The first button of a row stays at the cursor; later ones go on the same line and move to a
  // new line when their right edge would pass the window's content edge.
  if (!first_in_row) {
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + width > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
  }
  // The caller's flag is shared across the row, so only the first call skips SameLine.
  first_in_row = false;
  return ImGui::Button(label);
}

void header(const WindowContext& ctx, const AboutWindowState& state, const AboutInfo& info) {
  if (state.icon_texture) {
    centred_image(*state.icon_texture);
    ImGui::Dummy(ImVec2(0, 6));
  }
  // The title font falls back to the strong font, then to the current font.
  ImFont* title = ctx.title_font ? ctx.title_font : strong_font(ctx);
  ImGui::PushFont(title);
  centred_text(info.name);
  ImGui::PopFont();
  centred_text("Version " + info.version);  // in the button-label colour, which is the text colour
  if (info.summary) centred_text(*info.summary);
}

void features(const WindowContext& ctx, const AboutInfo& info) {
  // Without a tagline and features the section draws nothing, not even its rule band.
  if (!info.tagline && info.features.empty()) return;
  rule_band();
  if (info.tagline) text(*info.tagline);
  if (info.features.empty()) return;
  // Adds space between the tagline and the heading only when both are shown.
  if (info.tagline) ImGui::Dummy(ImVec2(0, 8));
  strong_text(ctx, info.features_heading ? *info.features_heading : std::string("Key Features:"));
  for (const auto& feature : info.features) {
    // Each bullet reserves a 6 px cell one text line high, draws a dot of radius 2 at its centre
    // in the text colour, then puts the feature text beside it.
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(6, line));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cell.x + 3, cell.y + line * 0.5f), 2.0f,
                                                idle_text_colour());
    ImGui::SameLine();
    text(feature);
  }
}

void footer(const WindowContext& ctx, const AboutWindowState& state, const AboutInfo& info) {
  if (state.logo_texture) {
    centred_image(*state.logo_texture);
    ImGui::Dummy(ImVec2(0, 8));
  }
  for (std::size_t i = 0; i < info.links.size(); ++i) {
    const auto& link = info.links[i];
    centre_next(ImGui::CalcTextSize(link.text.data(), link.text.data() + link.text.size()).x);
    // hyperlink always uses the id "##hyperlink", so pushing the index keeps the ids of several
    // links apart.
    ImGui::PushID(static_cast<int>(i));
    hyperlink(ctx, link.text, link.url);
    ImGui::PopID();
  }
}

void link_row(const WindowContext& ctx, AboutWindowState& state, const AboutInfo& info) {
  const auto& labels = info.link_labels;
  // Shared by every button below, so only the first one starts the row without SameLine.
  bool first = true;
  // The "##" suffixes give each button its own id even when two labels have the same text. The
  // third-party button shows only when the labels enable it and a licence text exists; clicking it
  // opens the window drawn by third_party_licenses_window.
  if (labels.show_third_party && info.third_party_text &&
      wrapping_button((labels.third_party + "##third_party").c_str(), first))
    state.third_party_open = true;
  // The privacy and EULA buttons are left out when their label is blank; a click opens the maker
  // page only when ctx.open_url is set.
  if (!is_blank(labels.privacy) && wrapping_button((labels.privacy + "##privacy").c_str(), first) && ctx.open_url)
    ctx.open_url(privacy_policy_url());
  if (!is_blank(labels.eula) && wrapping_button((labels.eula + "##eula").c_str(), first) && ctx.open_url)
    ctx.open_url(license_agreement_url());
  // OK is always shown and closes the About window.
  if (wrapping_button((labels.ok + "##ok").c_str(), first)) state.about_open = false;
}

// The width of each of the two columns in the available width.
float licence_column_width() {
  // Half of the width left after one item spacing between the columns, at least 1; 880 px
  // available with 10 px spacing gives 435 px.
  return std::max((ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f, 1.0f);
}

// The height one column of entries takes when its texts wrap at `width`.
float licence_column_height(const WindowContext& ctx, const std::vector<ThirdPartyEntry>& entries, std::size_t from,
                            std::size_t to, float width) {
  // Mirrors what parse_third_party_list draws for each entry: the wrapped name in the strong font,
  // the wrapped licence, a 4 px Dummy, and one item spacing after each of those three items. The
  // two must change together, or the scroll area is sized wrongly.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ImFont* strong = strong_font(ctx);
  float height = 0.0f;
  for (std::size_t i = from; i < to; ++i) {
    const auto& e = entries[i];
    // FLT_MAX as the size limit leaves only the wrap width to break lines.
    height += strong->CalcTextSizeA(strong->FontSize, FLT_MAX, width, e.name.data(), e.name.data() + e.name.size()).y;
    height += ImGui::CalcTextSize(e.license.data(), e.license.data() + e.license.size(), false, width).y;
    height += 4.0f + spacing * 3.0f;
  }
  return height;
}

}  // namespace

AboutLinkLabels about_link_labels() {
  return AboutLinkLabels{"Third-Party Licenses", "Privacy Policy", "EULA", "OK", true};
}

AboutInfo build_about_info() {
  AboutInfo info;
  info.name = "Corvane Velmora";
  // The title is built from the name, so the name has to be set first.
  info.title = "About " + info.name;
  info.version = kAppVersion;
  info.summary = "Prepares DaVinci Resolve projects for grading by grouping visually similar shots.";
  info.tagline = "Build synthetic EDLs from clustered shots to simplify color workflows.";
  info.features_heading = "Key Features:";
  info.features = {"Timeline clustering", "Synthetic EDL export", "Compare view for validation"};
  info.links = {AboutLink{build_settings::kMakerLine, build_settings::kMakerUrl}};
  info.link_labels = about_link_labels();
  // Stored as a string_view, so the embedded text must outlive this AboutInfo.
  info.third_party_text = third_party_license_text();
  return info;
}

AboutImages default_about_images() {
  AboutImages images;
  // icon_size keeps its 64 x 64 default and logo_png stays unset, so load_about_logo falls back to
  // the embedded logo.
  images.icon_png = embedded_icon_png();
  return images;
}

namespace {
std::string maker_page(std::string_view path) {
  std::string base = build_settings::kMakerUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}
}  // namespace

std::string privacy_policy_url() { return maker_page("/privacy"); }
std::string license_agreement_url() { return maker_page("/eula"); }

void load_about_logo(const WindowContext& ctx, AboutWindowState& state, const AboutImages& images) {
  // A texture is loaded only while its slot is empty, so later frames skip decoding after a
  // success; a failed load leaves the slot empty and is tried again on the next call.
  if (!state.icon_texture && images.icon_png)
    state.icon_texture = load_logo_texture("about_icon", *images.icon_png, images.icon_size.first,
                                           images.icon_size.second, ctx);
  // Without a logo from the caller, the embedded one is fitted into a 220 x 104 box.
  if (!state.logo_texture) {
    if (images.logo_png)
      state.logo_texture = load_logo_texture("about_logo", *images.logo_png, images.logo_size.first,
                                             images.logo_size.second, ctx);
    else
      state.logo_texture = load_logo_texture("about_logo", embedded_logo_png(), 220, 104, ctx);
  }
}

void about_window(const WindowContext& ctx, AboutWindowState& state, const AboutInfo& info,
                  const AboutImages& images) {
  // Nothing is drawn or loaded while the window is closed.
  if (!state.about_open) return;
  load_about_logo(ctx, state, images);
  // Fixed width, height following the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(560, 0), ImVec2(560, 1.0e6f));
  // "###about_window" fixes the window id, so a changed title keeps the same window position and
  // state.
  const std::string title = info.title + "###about_window";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
    // The 10 x 10 item spacing applies to every section and is popped before End.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
    header(ctx, state, info);
    features(ctx, info);
    rule_band();
    footer(ctx, state, info);
    rule_band();
    link_row(ctx, state, info);
    ImGui::PopStyleVar();
  }
  // End is called whatever Begin returned, as ImGui requires.
  ImGui::End();
}

void third_party_licenses_window(const WindowContext& ctx, AboutWindowState& state, const AboutInfo& info) {
  // Needs both the flag and the licence text; link_row sets the flag only when the text exists.
  if (!state.third_party_open || !info.third_party_text) return;
  // ImGuiCond_Always resets the size on every frame.
  ImGui::SetNextWindowSize(ImVec2(900, 500), ImGuiCond_Always);
  if (ImGui::Begin("Third-Party Software Licenses###third_party_licenses", nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize)) {
    text("This software uses the following open source packages:");
    rule_band();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Space kept below the scroll area for the closing rule band and the Close button: the band
    // height, two item spacings and one frame height.
    const float footer_height = kRuleBandHeight + style.ItemSpacing.y * 2 + ImGui::GetFrameHeight();
    // Parsed here only to measure; parse_third_party_list parses the same text again to draw it.
    const auto entries = parse_third_party_entries(*info.third_party_text);
    // The scroll area shrinks to its content when that is smaller than the room left.
    const std::size_t split = (entries.size() + 1) / 2;
    const float width = licence_column_width();
    // (n + 1) / 2 puts the extra entry in the left column, so 5 entries split 3 and 2, as in
    // parse_third_party_list. An empty list needs one text line for its "No license data
    // available." message.
    const float content = entries.empty() ? ImGui::GetTextLineHeightWithSpacing()
                                          : std::max(licence_column_height(ctx, entries, 0, split, width),
                                                     licence_column_height(ctx, entries, split, entries.size(), width));
    // Held at 1 or more, since a zero height would make BeginChild fill the rest of the window.
    const float room = std::max(ImGui::GetContentRegionAvail().y - footer_height, 1.0f);
    // The child is as tall as the taller column plus window padding, capped at the room left, so
    // it scrolls only when the list does not fit.
    if (ImGui::BeginChild("licence_list", ImVec2(0, std::min(content + style.WindowPadding.y, room)))) {
      parse_third_party_list(ctx, *info.third_party_text);
    }
    // EndChild is needed whatever BeginChild returned.
    ImGui::EndChild();
    rule_band();
    centre_next(ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2);
    if (ImGui::Button("Close##third_party_close")) state.third_party_open = false;
  }
  ImGui::End();
}

// Trims the text, then adds "License: " unless the text already starts with it in any letter case;
// "MIT" gives "License: MIT", and " license: MIT " gives "license: MIT".
std::string format_license(std::string_view s) {
  const auto trimmed = trim(s);
  if (starts_with_ignore_ascii_case(trimmed, "license:")) return std::string(trimmed);
  return "License: " + std::string(trimmed);
}

namespace {

// The list split at each LF, each line without its CR.
std::vector<std::string_view> list_lines(std::string_view text_in) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop also runs when start equals the size, so an empty text gives one empty line and a
  // text ending in LF gives a trailing empty line.
  while (start <= text_in.size()) {
    auto end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    auto line = text_in.substr(start, end - start);
    // Only one CR at the end is removed, which handles CRLF text.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_row(std::string_view line) {
  // Such a line is taken as a whole entry on its own, and it ends a licence text gathered by
  // licence_text_after.
  return line.find('|') != std::string_view::npos || line.find(" - License: ") != std::string_view::npos;
}

// A licence text given whole after a heading: the lines after `heading` up to the next row or
// the end, with its paragraphs, as one text; none when it has fewer than two lines.
std::optional<std::string> licence_text_after(const std::vector<std::string_view>& lines, std::size_t heading,
                                              std::size_t& end) {
  // last tracks the last non-blank line before the next row, so trailing blank lines stay out of
  // the text.
  std::size_t last = heading;
  end = heading + 1;
  for (; end < lines.size() && !is_row(trim(lines[end])); ++end) {
    if (!trim(lines[end]).empty()) last = end;
  }
  std::size_t first = heading + 1;
  while (first <= last && trim(lines[first]).empty()) ++first;
  // first >= last means at most one non-blank line, which the pairing rule then handles; a first
  // line already starting with "License:" is also left to the caller's rules.
  if (first >= last || trim(lines[first]).starts_with("License:")) return std::nullopt;
  // Only the first line gets the "License: " prefix; later lines keep their leading spaces and the
  // blank lines between paragraphs, and lose only trailing spaces and tabs.
  std::string text = format_license(lines[first]);
  for (std::size_t i = first + 1; i <= last; ++i) {
    auto line = lines[i];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    text += '\n';
    text += line;
  }
  // end points past the last non-blank line, so the caller resumes there.
  end = last + 1;
  return text;
}

}  // namespace

std::vector<ThirdPartyEntry> parse_third_party_entries(std::string_view text_in) {
  std::vector<ThirdPartyEntry> entries;
  // Holds a name line that waits for its licence line.
  std::optional<std::string> pending;
  const auto lines = list_lines(text_in);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto line = trim(lines[n]);
    // Blank lines and lines starting with '#' are skipped and keep any pending name.
    if (line.empty() || line.starts_with('#')) continue;
    const std::string lower = to_ascii_lower(line);
    // Heading lines are dropped by their wording, ignoring case: any line that contains
    // "third-party" or "third party", or that starts with "generated" or "this software".
    if (lower.find("third-party") != std::string::npos || lower.find("third party") != std::string::npos) continue;
    if (lower.starts_with("generated") || lower.starts_with("this software")) continue;
    // "name | licence" gives one entry, so "zlib | Zlib" becomes {"zlib", "License: Zlib"}. If
    // either side is empty nothing is added, and any pending name is discarded in both cases.
    if (const auto bar = line.find('|'); bar != std::string_view::npos) {
      const auto name = trim(line.substr(0, bar));
      const auto licence = trim(line.substr(bar + 1));
      if (!name.empty() && !licence.empty()) entries.push_back({std::string(name), format_license(licence)});
      pending.reset();
      continue;
    }
    // "name - License: licence" gives one entry; if either side is empty, the line falls through
    // to the rules below.
    if (const auto sep = line.find(" - License: "); sep != std::string_view::npos) {
      const auto name = trim(line.substr(0, sep));
      const auto licence = trim(line.substr(sep + std::string_view(" - License: ").size()));
      if (!name.empty() && !licence.empty()) {
        entries.push_back({std::string(name), format_license(licence)});
        pending.reset();
        continue;
      }
    }
    // A "License:" line (matched with case here) completes a pending name as written; with no name
    // pending it is dropped.
    if (line.starts_with("License:")) {
      if (pending) {
        entries.push_back({std::move(*pending), std::string(line)});
        pending.reset();
      }
      continue;
    }
    // A heading after an empty line names one component whose whole licence text follows;
    // pairing that text line by line would make each pair look like a component.
    if (!pending && n > 0 && trim(lines[n - 1]).empty()) {
      std::size_t end = n + 1;
      if (auto licence = licence_text_after(lines, n, end)) {
        entries.push_back({std::string(line), std::move(*licence)});
        // end - 1, because the loop's ++n follows.
        n = end - 1;
        continue;
      }
    }
    // Otherwise lines pair up, the first as the name and the next as its licence; "spng" followed
    // by "BSD-2-Clause" becomes {"spng", "License: BSD-2-Clause"}.
    if (!pending) {
      pending = std::string(line);
    } else {
      entries.push_back({std::move(*pending), format_license(line)});
      pending.reset();
    }
  }
  // A name left without a licence at the end is kept with "License: Unknown".
  if (pending) entries.push_back({std::move(*pending), "License: Unknown"});
  return entries;
}

void parse_third_party_list(const WindowContext& ctx, std::string_view list) {
  const auto entries = parse_third_party_entries(list);
  if (entries.empty()) {
    text("No license data available.");
    return;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float column_width = licence_column_width();
  const float start_x = ImGui::GetCursorPosX();
  // Uses the same split as the measuring in third_party_licenses_window, so the heights match.
  const std::size_t split = (entries.size() + 1) / 2;
  // Texts wrap at their column's right edge, so each stays readable inside its column.
  auto column = [&](std::size_t from, std::size_t to, float left) {
    ImGui::BeginGroup();
    // The wrap position is in window-local coordinates: the column's left edge plus its width.
    ImGui::PushTextWrapPos(left + column_width);
    for (std::size_t i = from; i < to; ++i) {
      strong_text(ctx, entries[i].name);
      text(entries[i].license);
      // This 4 px gap is counted in licence_column_height.
      ImGui::Dummy(ImVec2(0, 4));
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
  };
  column(0, split, start_x);
  // The second column starts one item spacing past the computed column width, measured from
  // start_x and not from the first group's actual width.
  ImGui::SameLine(start_x + column_width + spacing);
  column(split, entries.size(), start_x + column_width + spacing);
}

bool hyperlink(const WindowContext& ctx, std::string_view label, std::string_view address) {
  ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  // InvisibleButton needs a nonzero size, so an empty label still gets 1 x 1.
  size.x = std::max(size.x, 1.0f);
  size.y = std::max(size.y, 1.0f);
  // The position is read before the button, so the text and underline are drawn where the button
  // was placed.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##hyperlink", size);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddText(pos, idle_text_colour(), label.data(), label.data() + label.size());
  // Draws the underline along the bottom edge of the text box.
  draw->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), idle_text_colour());
  // The click is reported even when no open_url is set.
  if (clicked && ctx.open_url) ctx.open_url(address);
  return clicked;
}

}  // namespace corvane
