/*
 * Loads the UI fonts from font files into an ImGui atlas. Each text face is read into memory the
 * atlas owns and added with horizontal oversampling, and the icon font is merged into it straight
 * after. load_ui_fonts adds the regular face first so it becomes the default, then the others.
 * Afterwards it points every font that failed at one that loaded, so no field of UiFonts ends up
 * null. Only adding happens here; building the atlas is left to the caller.
 */
#include "app/ui/fonts.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "util/file_io.h"

namespace corvane {
namespace {

constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kIconFont = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Latin with its extensions, Greek, Cyrillic, general punctuation ("…", "–", "—", "’"),
// arrows ("→"), symbols and dingbats ("⚡", "➡"), and the arrows block of "⬆" and "⬇".
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x2190, 0x21FF,
                               0x2600, 0x27BF, 0x2B00, 0x2BFF, 0xFFFD, 0xFFFD, 0};
const ImWchar kIconRanges[] = {0xE15A, 0xE15A, 0xE161, 0xE161, 0xE166, 0xE166, 0xE5CD, 0xE5CD, 0xE5D5, 0xE5D5,
                               0xE88E, 0xE88E, 0xE89C, 0xE89C, 0xE8B3, 0xE8B3, 0xE8B8, 0xE8B8, 0xEAF3, 0xEAF3,
                               0xF09B, 0xF09B, 0};

// The file's bytes in memory the atlas takes over, or null.
void* read_font(const std::string& path, int& size) {
  auto bytes = read_file_bytes(path);
  // An unreadable file and an empty one are both reported as not found.
  if (!bytes || bytes->empty()) {
    std::fprintf(stderr, "Font not found: %s\n", path.c_str());
    return nullptr;
  }
  // Copied into IM_ALLOC memory because by default the atlas takes ownership of data given to
  // AddFontFromMemoryTTF and frees it with IM_FREE.
  void* data = IM_ALLOC(bytes->size());
  std::memcpy(data, bytes->data(), bytes->size());
  size = static_cast<int>(bytes->size());
  return data;
}

ImFont* add_font(ImFontAtlas& atlas, const std::string& path, float size_pixels, const ImWchar* ranges,
                 bool merge = false) {
  int size = 0;
  void* data = read_font(path, size);
  if (data == nullptr) return nullptr;
  ImFontConfig config;
  config.MergeMode = merge;
  config.OversampleH = 2;
  // Names the font after its file; with no '/', npos + 1 wraps to 0 and the whole path is kept.
  std::snprintf(config.Name, sizeof config.Name, "%s", path.substr(path.find_last_of('/') + 1).c_str());
  return atlas.AddFontFromMemoryTTF(data, size, size_pixels, &config, ranges);
}

// A proportional font with the icons merged into it.
ImFont* add_text_font(ImFontAtlas& atlas, const char* file, float size) {
  ImFont* font = add_font(atlas, std::string(kDejaVuDir) + file, size, kTextRanges);
  // Merge mode joins glyphs to the most recently added font, so icons are added only when the text
  // face loaded; otherwise they would join whatever font came before.
  if (font != nullptr) add_font(atlas, kIconFont, size, kIconRanges, true);
  return font;
}

}  // namespace

UiFonts load_ui_fonts(ImFontAtlas& atlas) {
  UiFonts fonts;
  fonts.regular = add_text_font(atlas, "DejaVuSans.ttf", kTextSize);
  // The built-in font keeps regular non-null, and every fallback below leads back to it.
  if (fonts.regular == nullptr) fonts.regular = atlas.AddFontDefault();
  fonts.strong = add_text_font(atlas, "DejaVuSans-Bold.ttf", kTextSize);
  // Mono is one pixel smaller than the text size and gets no icons merged in.
  fonts.mono = add_font(atlas, std::string(kDejaVuDir) + "DejaVuSansMono.ttf", kTextSize - 1.0f, kTextRanges);
  fonts.heading = add_text_font(atlas, "DejaVuSans-Bold.ttf", kHeadingSize);
  fonts.small_italic = add_text_font(atlas, "DejaVuSans-Oblique.ttf", kSmallSize);
  fonts.title = add_text_font(atlas, "DejaVuSans-Bold.ttf", kTitleSize);
  if (fonts.strong == nullptr) fonts.strong = fonts.regular;
  if (fonts.mono == nullptr) fonts.mono = fonts.regular;
  // Heading falls back to strong, which has already fallen back to regular if needed, so these
  // lines must stay in this order; title likewise follows heading.
  if (fonts.heading == nullptr) fonts.heading = fonts.strong;
  if (fonts.small_italic == nullptr) fonts.small_italic = fonts.regular;
  if (fonts.title == nullptr) fonts.title = fonts.heading;
  return fonts;
}

void give_about_fonts(WindowContext& ctx, const UiFonts& fonts) {
  ctx.strong_font = fonts.strong;
  ctx.title_font = fonts.title;
}

}  // namespace corvane
