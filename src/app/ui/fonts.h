// The program's fonts: DejaVu Sans for text (regular, bold for strong labels and headings,
// monospace, a small oblique for badges), with the Material Icons glyphs of the menu labels merged in last, so they are
// the lowest-priority fallback. The font files are Debian's.
#pragma once

#include <imgui.h>

#include "app/ui/ui_context.h"

namespace corvane {

inline constexpr float kTextSize = 16.0f;
inline constexpr float kHeadingSize = 20.0f;
inline constexpr float kTitleSize = 22.0f;  // the program's name in the About window
inline constexpr float kSmallSize = 13.0f;

// The icon code points of the menu labels, as UTF-8 texts.
namespace icons {
inline constexpr const char* NewJob = "\xee\xa2\x9c";      // U+E89C
inline constexpr const char* ImportEdl = "\xef\x82\x9b";   // U+F09B
inline constexpr const char* Save = "\xee\x85\xa1";        // U+E161
inline constexpr const char* LoadJob = "\xee\xab\xb3";     // U+EAF3
inline constexpr const char* Recent = "\xee\xa2\xb3";      // U+E8B3
inline constexpr const char* Settings = "\xee\xa2\xb8";    // U+E8B8
inline constexpr const char* Quit = "\xee\x97\x8d";        // U+E5CD
inline constexpr const char* Undo = "\xee\x85\xa6";        // U+E166
inline constexpr const char* Redo = "\xee\x85\x9a";        // U+E15A
inline constexpr const char* Updates = "\xee\x97\x95";     // U+E5D5
inline constexpr const char* About = "\xee\xa2\x8e";       // U+E88E
}  // namespace icons

// Adds the fonts to the atlas (the first one becomes the default) and builds nothing yet.
// A font file that cannot be read leaves its place to the atlas's default font, with a note
// on standard error.
UiFonts load_ui_fonts(ImFontAtlas& atlas);

// Gives the About and update windows the strong and title fonts.
void give_about_fonts(WindowContext& ctx, const UiFonts& fonts);

}  // namespace corvane
