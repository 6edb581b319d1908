// The About window and the "Third-Party Software Licenses" window, with the licence-list
// parser. Both are drawn every frame and show nothing while their flag is off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "about/window_context.h"

namespace corvane {

inline constexpr const char* kAppVersion = "0.5.18";

struct AboutLink {
  std::string text;
  std::string url;
};

struct AboutLinkLabels {
  std::string third_party;
  std::string privacy;
  std::string eula;
  std::string ok;
  bool show_third_party = true;
};

struct AboutInfo {
  std::string title;
  std::string name;
  std::string version;
  std::optional<std::string> summary;
  std::optional<std::string> tagline;
  std::optional<std::string> features_heading;
  std::vector<std::string> features;
  std::vector<AboutLink> links;
  AboutLinkLabels link_labels;
  std::optional<std::string_view> third_party_text;
};

struct AboutWindowState {
  std::optional<UiTexture> icon_texture;
  std::optional<UiTexture> logo_texture;
  bool about_open = false;
  bool third_party_open = false;
};

struct AboutImages {
  std::optional<std::span<const std::uint8_t>> icon_png;
  std::pair<std::uint32_t, std::uint32_t> icon_size{64, 64};
  std::optional<std::span<const std::uint8_t>> logo_png;
  std::pair<std::uint32_t, std::uint32_t> logo_size{0, 0};
};

struct ThirdPartyEntry {
  std::string name;
  std::string license;

  friend bool operator==(const ThirdPartyEntry&, const ThirdPartyEntry&) = default;
};

AboutInfo build_about_info();
AboutLinkLabels about_link_labels();

// The images the frame function hands over: the embedded icon at 64 x 64, no second logo.
AboutImages default_about_images();

// The maker's privacy-policy and licence-agreement pages.
std::string privacy_policy_url();
std::string license_agreement_url();

void about_window(const WindowContext& ctx, AboutWindowState& state, const AboutInfo& info,
                  const AboutImages& images);
void third_party_licenses_window(const WindowContext& ctx, AboutWindowState& state, const AboutInfo& info);
void load_about_logo(const WindowContext& ctx, AboutWindowState& state, const AboutImages& images);

// The entries of a licence list, in the order of the text.
std::vector<ThirdPartyEntry> parse_third_party_entries(std::string_view text);
// Parses the list and draws it in two columns into the current window.
void parse_third_party_list(const WindowContext& ctx, std::string_view text);
std::string format_license(std::string_view text);

// A clickable, underlined label that opens `address`; true when clicked.
bool hyperlink(const WindowContext& ctx, std::string_view text, std::string_view address);

}  // namespace corvane
