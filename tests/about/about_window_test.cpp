/*
 * Tests the About window and its third-party licence list: how licence text is split into entries
 * and labels are formatted, how logos are scaled and uploaded, how both windows behave in a
 * headless frame loop, and how an address reaches xdg-open. Window tests use a fake WindowContext
 * that records texture uploads and opened addresses instead of performing them. Windows are looked
 * up by their "###" IDs and buttons are pressed by ID. Two frames are usually drawn after a press
 * so the activation lands and its effect is visible.
 */
#include "about/about_window.h"

#include <gtest/gtest.h>

#include "about/assets.h"
#include "about/logo_texture.h"
#include "app/actions/image/image.h"
#include "app/ui/fonts.h"
#include "support/drawn_text.h"
#include "support/imgui_harness.h"
#include "util/text.h"
#include "util/env.h"
#include "support/test_support.h"
#include "support/waits.h"

#include <chrono>
#include <filesystem>

namespace corvane {
namespace {

using test::ImGuiHarness;

// Stands in for the program's texture uploader and URL opener, so tests can check what the windows
// asked for and in what order.
struct FakeTextures {
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> uploads;
  std::vector<std::string> opened;

  WindowContext context() {
    WindowContext ctx;
    ctx.upload_texture = [this](std::string_view name, std::uint32_t w, std::uint32_t h,
                                std::span<const std::uint8_t> rgba) -> std::optional<UiTexture> {
      // The uploader expects tightly packed RGBA, four bytes per pixel; for a 64x64 picture that
      // is 16384 bytes.
      EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4);
      uploads.emplace_back(std::string(name), w, h);
      // The texture ID is the upload count plus ten, so it is never null and differs for each
      // upload; the first upload gets 11.
      return UiTexture{std::string(name), reinterpret_cast<ImTextureID>(uploads.size() + 10), w, h, nullptr};
    };
    // Addresses are collected in call order, which lets the button test compare them with one
    // vector.
    ctx.open_url = [this](std::string_view url) { opened.emplace_back(url); };
    return ctx;
  }
};

// Each case pairs an input text with the exact entries it must yield; for example
// "name\nApache-2.0" gives "License: Apache-2.0", and a trailing name with no licence line gets
// "License: Unknown".
TEST(ThirdPartyList, ParseRules) {
  struct Case {
    const char* text;
    std::vector<ThirdPartyEntry> expected;
  };
  const Case cases[] = {
      {"a 1.0 | MIT", {{"a 1.0", "License: MIT"}}},
      {"pending\n| MIT\nlone", {{"lone", "License: Unknown"}}},
      {"pending\na |\nnext\nMIT", {{"next", "License: MIT"}}},
      {"name\nLicense: X", {{"name", "License: X"}}},
      {"name\nlicense: x", {{"name", "license: x"}}},
      {"name\nApache-2.0", {{"name", "License: Apache-2.0"}}},
      {"pending\nx 2 - License: MIT\ny", {{"x 2", "License: MIT"}, {"y", "License: Unknown"}}},
      {"x - License: \nMIT", {{"x - License:", "License: MIT"}}},
      {"License: orphan\nz | BSD", {{"z", "License: BSD"}}},
      {"name\nb | ISC", {{"b", "License: ISC"}}},
      {"# comment\nGenerated list\nThis software uses\nSee Third-Party notes\nthird party x\nc | Zlib",
       {{"c", "License: Zlib"}}},
      {"name\n\n\n  MIT  ", {{"name", "License: MIT"}}},
      {"one\r\nLicense: A\r\ntwo\r\n", {{"one", "License: A"}, {"two", "License: Unknown"}}},
      {"", {}},
      // A heading after an empty line with a licence text of several lines: one entry, whole.
      {"a | MIT\n\nTool\nTitle\r\n\r\nNo third party rights.\r\n# kept\r\n",
       {{"a", "License: MIT"}, {"Tool", "License: Title\n\nNo third party rights.\n# kept"}}},
      {"\nTool\nTitle\nbody\nz | BSD", {{"Tool", "License: Title\nbody"}, {"z", "License: BSD"}}},
      {"a | MIT\n\nTool\nISC", {{"a", "License: MIT"}, {"Tool", "License: ISC"}}},
      {"a | MIT\n\nTool\nLicense: X\nmore", {{"a", "License: MIT"}, {"Tool", "License: X"}, {"more", "License: Unknown"}}},
  };
  // Streaming the input text means a failing case can be identified in the output.
  for (const auto& c : cases) EXPECT_EQ(parse_third_party_entries(c.text), c.expected) << c.text;
}

// Bare text is trimmed and prefixed; a text that already begins with "license:" in any case is
// returned as it stands.
TEST(ThirdPartyList, FormatLicense) {
  EXPECT_EQ(format_license("  MIT "), "License: MIT");
  EXPECT_EQ(format_license("LICENSE: x"), "LICENSE: x");
  EXPECT_EQ(format_license("license:y"), "license:y");
  EXPECT_EQ(format_license(""), "License: ");
}

// Checks the stored list against its own text: every line containing " | " is one component entry,
// and the interpreter adds exactly one more entry at the end.
TEST(ThirdPartyList, StoredListGivesOneEntryPerComponentAndTheInterpreter) {
  const auto text = third_party_license_text();
  const auto entries = parse_third_party_entries(text);
  std::size_t rows = 0;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    // The last line may have no newline, so npos is mapped to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start).find(" | ") != std::string_view::npos) ++rows;
    start = end + 1;
  }
  ASSERT_GT(rows, 5u);
  // The extra entry is the interpreter's licence, which follows all the " | " rows.
  ASSERT_EQ(entries.size(), rows + 1);
  for (std::size_t i = 0; i < rows; ++i) EXPECT_TRUE(entries[i].license.starts_with("License: ")) << entries[i].name;
  // The interpreter's licence is one entry holding its whole text, line breaks kept.
  constexpr std::string_view heading = "Python Interpreter (CPython)\n";
  // The expected licence is built the way the parser is expected to treat it: everything after the
  // heading, trimmed, with carriage returns dropped and line feeds kept.
  const auto at = text.find(heading);
  ASSERT_NE(at, std::string_view::npos);
  std::string whole;
  for (const char c : trim(text.substr(at + heading.size())))
    if (c != '\r') whole += c;
  EXPECT_EQ(entries[rows].name, "Python Interpreter (CPython)");
  EXPECT_EQ(entries[rows].license, "License: " + whole);
  EXPECT_TRUE(entries[rows].license.starts_with("License: PYTHON SOFTWARE FOUNDATION LICENSE VERSION 2\n"));
}

TEST(AboutInfo, Values) {
  const AboutInfo info = build_about_info();
  EXPECT_EQ(info.title, "About Corvane Velmora");
  EXPECT_EQ(info.version, "0.5.18");
  EXPECT_EQ(info.features, (std::vector<std::string>{"Timeline clustering", "Synthetic EDL export",
                                                     "Compare view for validation"}));
  ASSERT_EQ(info.links.size(), 1u);
  EXPECT_EQ(info.link_labels.third_party, "Third-Party Licenses");
  EXPECT_TRUE(info.third_party_text.has_value());
  // Only the address endings are fixed here; the host part is not checked.
  EXPECT_TRUE(privacy_policy_url().ends_with("/privacy"));
  EXPECT_TRUE(license_agreement_url().ends_with("/eula"));
}

// For 1294x447 into 220x104, width is the tighter limit (220/1294 is below 104/447), so the height
// becomes 447*220/1294 = 75.99, which rounds to 76. A 10000x1 strip still keeps at least one row.
TEST(LogoTexture, FitWithin) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(fit_within(1294, 447, 220, 104), P(220, 76));
  EXPECT_EQ(fit_within(510, 510, 64, 64), P(64, 64));
  EXPECT_EQ(fit_within(10000, 1, 64, 64), P(64, 1));
  EXPECT_EQ(fit_within(64, 64, 64, 64), P(64, 64));
}

TEST(LogoTexture, EmbeddedPicturesLoadAtTheirFittedSizes) {
  FakeTextures fake;
  const auto ctx = fake.context();
  const auto icon = load_logo_texture("about_icon", embedded_icon_png(), 64, 64, ctx);
  const auto logo = load_logo_texture("about_logo", embedded_logo_png(), 220, 104, ctx);
  ASSERT_TRUE(icon && logo);
  EXPECT_EQ(std::tie(icon->width, icon->height), std::make_tuple(64u, 64u));
  // 220x76 matches the fit_within case above for the logo's 1294x447 source.
  EXPECT_EQ(std::tie(logo->width, logo->height), std::make_tuple(220u, 76u));
}

// A uniform picture must come out uniform after resampling, so only the first channel and alpha
// are compared for every output pixel.
TEST(LogoTexture, ResizeKeepsAUniformColourAndAlpha) {
  RgbaImage img{40, 20, {}};
  for (int i = 0; i < 40 * 20; ++i) img.pixels.insert(img.pixels.end(), {200, 100, 50, 128});
  const RgbaImage out = resize_lanczos3(img, 13, 7);
  ASSERT_EQ(out.pixels.size(), 13u * 7 * 4);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    EXPECT_EQ(out.pixels[i], 200);
    EXPECT_EQ(out.pixels[i + 3], 128);
  }
}

// Round-trips an RGB picture through PNG. Decoding must add an opaque alpha, and a picture already
// equal to the box is uploaded at its own size.
TEST(LogoTexture, RgbPngGainsOpaqueAlphaAndSizeEqualToTheBoxIsKept) {
  RgbImage rgb{64, 64, std::vector<std::uint8_t>(64 * 64 * 3, 7)};
  const auto png = encode_png_rgb(rgb);
  ASSERT_TRUE(png);
  const auto rgba = decode_png_rgba(*png);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->pixels[3], 255);
  FakeTextures fake;
  ASSERT_TRUE(load_logo_texture("x", *png, 64, 64, fake.context()));
  EXPECT_EQ(fake.uploads.front(), std::make_tuple(std::string("x"), 64u, 64u));
}

// ImGui uses only the text after "###" as the window ID, so lookups keep working whatever title is
// shown.
const char kAbout[] = "###about_window";
const char kLicences[] = "###third_party_licenses";

// A headless frame loop around one About window state, with recorded uploads and addresses.
class AboutWindowTest : public ::testing::Test {
 protected:
  // Draws both windows as the frame function does.
  void draw(const AboutImages& images = default_about_images()) {
    // Both window functions run every frame, as in the program; each returns early when its window
    // is closed.
    ui.frame([&] {
      about_window(ctx, state, build_about_info(), images);
      third_party_licenses_window(ctx, state, build_about_info());
    });
  }

  // Declaration order matters: fake must be built before ctx, because ctx's callbacks capture it.
  ImGuiHarness ui;
  FakeTextures fake;
  WindowContext ctx = fake.context();
  AboutWindowState state;
};

TEST_F(AboutWindowTest, ClosedWindowLoadsAndDrawsNothing) {
  draw();
  EXPECT_TRUE(fake.uploads.empty());
  EXPECT_FALSE(ImGuiHarness::window_shown(kAbout));
}

// Undecodable icon bytes leave the icon unloaded on every frame, while the logo is uploaded once
// over two frames. Once good bytes are given the icon loads, raising the total to two, so the logo
// is not uploaded again.
TEST_F(AboutWindowTest, UndecodableIconIsRetriedEachFrameAndTexturesLoadOnce) {
  state.about_open = true;
  const std::uint8_t junk[] = {1, 2, 3, 4};
  AboutImages images;
  images.icon_png = std::span<const std::uint8_t>(junk);
  for (int i = 0; i < 2; ++i) draw(images);
  EXPECT_FALSE(state.icon_texture);
  ASSERT_TRUE(state.logo_texture);
  EXPECT_EQ(state.logo_texture->name, "about_logo");
  EXPECT_EQ(fake.uploads.size(), 1u);  // the logo, once
  for (int i = 0; i < 2; ++i) draw();
  ASSERT_TRUE(state.icon_texture);
  EXPECT_EQ(state.icon_texture->name, "about_icon");
  EXPECT_EQ(fake.uploads.size(), 2u);
}

// The first two frames create the window and register its items, so IDs can be computed before any
// press. The licence button is pressed twice and must still leave the list open, so it opens
// rather than toggles. The hyperlink's ID is hashed under pushed ID 0.
TEST_F(AboutWindowTest, ButtonsOpenLicencesAddressesAndCloseOnlyTheAboutWindow) {
  state.about_open = true;
  draw();
  draw();
  struct Step {
    const char* label;
    int push_id;
  };
  const Step steps[] = {{"Third-Party Licenses##third_party", -1}, {"Third-Party Licenses##third_party", -1},
                        {"Privacy Policy##privacy", -1},           {"EULA##eula", -1},
                        {"##hyperlink", 0}};
  for (const auto& s : steps) {
    ui.press(s.push_id < 0 ? ImGuiHarness::id_in(kAbout, s.label) : ImGuiHarness::id_in(kAbout, s.push_id, s.label));
    // A press takes effect in the next frame; the second frame shows the result.
    draw();
    draw();
  }
  EXPECT_TRUE(state.third_party_open);
  EXPECT_TRUE(ImGuiHarness::window_shown(kLicences));
  // Addresses appear in the order the buttons were pressed; the licence button opens none.
  const std::vector<std::string> expected = {privacy_policy_url(), license_agreement_url(),
                                             build_about_info().links[0].url};
  EXPECT_EQ(fake.opened, expected);

  // OK closes only the About window; the licence window keeps its own open flag.
  ui.press(ImGuiHarness::id_in(kAbout, "OK##ok"));
  draw();
  EXPECT_FALSE(state.about_open);
  EXPECT_TRUE(state.third_party_open);
  draw();
  ui.press(ImGuiHarness::id_in(kLicences, "Close##third_party_close"));
  draw();
  EXPECT_FALSE(state.third_party_open);
}

// The summary is wider than the window's fixed width: it is broken into lines that fit.
TEST_F(AboutWindowTest, LongLinesAreBrokenToTheWindowWidth) {
  state.about_open = true;
  draw();
  draw();
  // room is the window width less padding on both sides. The unwrapped summary is wider than that,
  // yet the content must fit, which shows the text was wrapped.
  ImGuiWindow* window = ImGui::FindWindowByName(kAbout);
  ASSERT_NE(window, nullptr);
  const float room = window->Size.x - ImGui::GetStyle().WindowPadding.x * 2.0f;
  ASSERT_GT(ImGui::CalcTextSize(build_about_info().summary->c_str()).x, room);
  EXPECT_FLOAT_EQ(window->Size.x, 560.0f);
  EXPECT_LE(window->ContentSize.x, room);
}

// A list text with only a comment line has no entries but the window still opens; with no list
// text at all the window is not drawn even though its flag is set.
TEST_F(AboutWindowTest, LicenceListWithoutEntriesAndWithoutListText) {
  state.third_party_open = true;
  AboutInfo info = build_about_info();
  info.third_party_text = "# nothing here\n";
  ui.frame([&] { third_party_licenses_window(ctx, state, info); });
  EXPECT_TRUE(ImGuiHarness::window_shown(kLicences));
  info.third_party_text.reset();
  ui.frame([&] { third_party_licenses_window(ctx, state, info); });
  EXPECT_FALSE(ImGuiHarness::window_shown(kLicences));
}

// Both windows drawn with the program's fonts, as the program hands them over.
class AboutWithProgramFontsTest : public ::testing::Test {
 protected:
  // Members are built before the constructor body runs, so the harness callback has already filled
  // fonts when they are handed over.
  AboutWithProgramFontsTest() { give_about_fonts(ctx, fonts); }
  void draw() {
    ui.frames(3, [&] {
      about_window(ctx, state, build_about_info(), default_about_images());
      third_party_licenses_window(ctx, state, build_about_info());
    });
  }

  UiFonts fonts;
  // fonts is declared before ui, so the callback writes into an object that already exists.
  ImGuiHarness ui{[this](ImFontAtlas& atlas) { fonts = load_ui_fonts(atlas); }};
  FakeTextures fake;
  WindowContext ctx = fake.context();
  AboutWindowState state;
};

// Exactly one drawn text is the program name, and it must use the bold font at 22 points.
TEST_F(AboutWithProgramFontsTest, NameIsStrongTextOf22Points) {
  state.about_open = true;
  draw();
  std::vector<test::DrawnText> names;
  for (const auto& t : test::drawn_texts_in(kAbout))
    if (t.text == "Corvane Velmora") names.push_back(t);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_FLOAT_EQ(names[0].size, 22.0f);
  ASSERT_NE(names[0].font->ConfigData, nullptr);
  EXPECT_STREQ(names[0].font->ConfigData->Name, "DejaVuSans-Bold.ttf");
}

// Two columns, each the available width less one item spacing, halved; every text stays
// inside its column, and the interpreter's licence reads as one entry.
TEST_F(AboutWithProgramFontsTest, LicenceTextsStayInsideTheirColumns) {
  state.third_party_open = true;
  draw();
  ImGuiWindow* window = ImGui::FindWindowByName(kLicences);
  ASSERT_NE(window, nullptr);
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->ParentWindow == window && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active) list = w;
  ASSERT_NE(list, nullptr);
  const float room = list->WorkRect.GetWidth();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float column = (room - spacing) * 0.5f;
  EXPECT_LE(list->ContentSize.x, room + 0.5f);
  const float left = list->WorkRect.Min.x;
  const auto texts = test::drawn_texts(*list->DrawList);
  ASSERT_FALSE(texts.empty());
  std::size_t in_right = 0;
  for (const auto& t : texts) {
    const bool right = t.rect.Min.x >= left + column + spacing - 0.5f;
    in_right += right;
    const float from = right ? left + column + spacing : left;
    EXPECT_GE(t.rect.Min.x, from - 0.5f) << t.text;
    EXPECT_LE(t.rect.Max.x, from + column + 0.5f) << t.text;
  }
  EXPECT_GT(in_right, 0u);
  // Names are drawn in strong text: one per entry, the interpreter's last and alone.
  std::vector<std::string> names;
  // Only entry names use the strong font, so their count must equal the number of parsed entries.
  for (const auto& t : texts)
    if (t.font == fonts.strong) names.push_back(t.text);
  const auto entries = parse_third_party_entries(third_party_license_text());
  ASSERT_EQ(names.size(), entries.size());
  EXPECT_EQ(names.back(), "Python Interpreter (CPython)");
  // The licence's first line is drawn once, so the interpreter's text was not split into several
  // entries.
  EXPECT_EQ(test::drawn_with(texts, "License: PYTHON SOFTWARE FOUNDATION").size(), 1u);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A fake xdg-open placed first on PATH records its argument count and first argument. It writes a
// temporary file and then renames it, so the waiting test never reads a half-written file. The
// address contains shell metacharacters; "1|" plus the unchanged address shows one argument and no
// shell expansion.
TEST(OpenUrl, HandsTheAddressToXdgOpenAsOneArgumentWithoutAShell) {
  test::TempDir dir;
  const auto record = dir.path() / "args";
  const auto fake = dir.write("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$CORVANE_TEST_MARKER.tmp\"\n"
                                          "mv \"$CORVANE_TEST_MARKER.tmp\" \"$CORVANE_TEST_MARKER\"\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const auto old_path = env_get("PATH");
  env_set("PATH", dir.path().string() + ":/usr/bin:/bin");
  env_set("CORVANE_TEST_MARKER", record.string());
  const std::string address = "https://corvane.example/?a=1;touch $HOME/x&b=`id` \"q\"";
  open_url(address);
  const testing::AssertionResult recorded = test::wait_until(
      "xdg-open to record its arguments", [&] { return std::filesystem::exists(record); },
      std::chrono::milliseconds(10));
  // PATH is restored before asserting, because a failed ASSERT returns early and would leave it
  // changed.
  env_set("PATH", old_path.value_or(""));
  ASSERT_TRUE(recorded);
  EXPECT_EQ(test::read_file(record), "1|" + address);
}

}  // namespace
}  // namespace corvane
