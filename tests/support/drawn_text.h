// Reads back the text that a frame drew: after ImGui::Render, the glyph quads of a window's
// draw lists are matched against the font atlas, so a test sees each drawn line of text with
// its font, size, place and colour, and which of its glyphs the clip rectangle leaves whole.
// Spaces draw nothing; they are put back where the gap between two glyphs is one or more
// space advances of the font (up to two; a wider gap starts another text).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

struct DrawnText {
  std::string text;          // every glyph drawn
  std::string visible_text;  // only the glyphs that lie wholly inside their clip rectangle
  const ImFont* font = nullptr;
  float size = 0.0f;         // the font size it was drawn at
  ImRect rect;               // the glyphs' boxes, unclipped
  ImU32 colour = 0;
};

namespace drawn_text_detail {

struct GlyphRef {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

inline void append_utf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The glyph whose atlas box holds the point (u, v), over every font of the atlas.
inline const GlyphRef* glyph_at(const std::vector<GlyphRef>& glyphs, float u, float v) {
  for (const GlyphRef& g : glyphs) {
    if (u >= g.glyph->U0 && u <= g.glyph->U1 && v >= g.glyph->V0 && v <= g.glyph->V1) return &g;
  }
  return nullptr;
}

inline std::vector<GlyphRef> atlas_glyphs() {
  std::vector<GlyphRef> out;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (const ImFont* font : atlas->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible && glyph.U1 > glyph.U0 && glyph.V1 > glyph.V0) out.push_back({font, &glyph});
    }
  }
  return out;
}

}  // namespace drawn_text_detail

// The lines of text in one draw list, in drawing order.
inline std::vector<DrawnText> drawn_texts(const ImDrawList& list) {
  using namespace drawn_text_detail;
  const std::vector<GlyphRef> glyphs = atlas_glyphs();
  const ImTextureID atlas_id = ImGui::GetIO().Fonts->TexID;
  std::vector<DrawnText> out;
  float pen_end = 0.0f;  // where the last glyph's advance ended
  float line_top = 0.0f;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr || cmd.TextureId != atlas_id) continue;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
    for (unsigned i = 0; i + 6 <= cmd.ElemCount;) {
      const unsigned a = idx[i];
      const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a && idx[i + 4] == a + 2 &&
                        idx[i + 5] == a + 3;
      if (!quad) {
        i += 3;
        continue;
      }
      const ImDrawVert& v0 = vtx[a];
      const ImDrawVert& v2 = vtx[a + 2];
      if (v0.uv.x == v2.uv.x || v0.uv.y == v2.uv.y) {
        i += 6;
        continue;
      }
      const GlyphRef* ref = glyph_at(glyphs, (v0.uv.x + v2.uv.x) * 0.5f, (v0.uv.y + v2.uv.y) * 0.5f);
      i += 6;
      if (ref == nullptr) continue;
      const ImFontGlyph& g = *ref->glyph;
      // A glyph cut by fine clipping keeps the share of its atlas box that shows: undo the cut.
      const float full_w = (v2.pos.x - v0.pos.x) * (g.U1 - g.U0) / (v2.uv.x - v0.uv.x);
      const float full_h = (v2.pos.y - v0.pos.y) * (g.V1 - g.V0) / (v2.uv.y - v0.uv.y);
      const float x1 = v0.pos.x - (v0.uv.x - g.U0) / (g.U1 - g.U0) * full_w;
      const float y1 = v0.pos.y - (v0.uv.y - g.V0) / (g.V1 - g.V0) * full_h;
      const ImRect box(x1, y1, x1 + full_w, y1 + full_h);
      const float scale = g.X1 > g.X0 ? full_w / (g.X1 - g.X0) : 1.0f;
      const float size = ref->font->FontSize * scale;
      const float pen = x1 - g.X0 * scale;
      const float top = y1 - g.Y0 * scale;
      const bool whole = box.Min.x >= clip.Min.x - 0.5f && box.Max.x <= clip.Max.x + 0.5f &&
                         box.Min.y >= clip.Min.y - 0.5f && box.Max.y <= clip.Max.y + 0.5f;
      DrawnText* run = out.empty() ? nullptr : &out.back();
      int spaces = 0;
      if (run != nullptr) {
        const float space = ref->font->FindGlyph(' ') ? ref->font->FindGlyph(' ')->AdvanceX * scale : size * 0.3f;
        const float gap = pen - pen_end;
        const bool same_line = run->font == ref->font && std::fabs(run->size - size) < 0.01f &&
                               std::fabs(top - line_top) < 0.5f && run->colour == v0.col;
        if (!same_line || gap < -0.75f || gap > space * 2.5f) {
          run = nullptr;
        } else if (gap > space * 0.5f) {
          spaces = static_cast<int>(std::lround(gap / space));
        }
      }
      if (run == nullptr) {
        out.push_back(DrawnText{{}, {}, ref->font, size, box, v0.col});
        run = &out.back();
      }
      run->text.append(static_cast<std::size_t>(spaces), ' ');
      if (!run->visible_text.empty()) run->visible_text.append(static_cast<std::size_t>(spaces), ' ');
      append_utf8(run->text, g.Codepoint);
      if (whole) append_utf8(run->visible_text, g.Codepoint);
      run->rect.Add(box);
      pen_end = pen + g.AdvanceX * scale;
      line_top = top;
    }
  }
  return out;
}

// The lines of text that a window and the child windows inside it drew in the last frame.
inline std::vector<DrawnText> drawn_texts_in(const ImGuiWindow* window) {
  std::vector<DrawnText> out;
  if (window == nullptr) return out;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || w->DrawList == nullptr) continue;
    const ImGuiWindow* up = w;
    while (up != nullptr && up != window && (up->Flags & ImGuiWindowFlags_ChildWindow)) up = up->ParentWindow;
    if (up != window) continue;
    auto texts = drawn_texts(*w->DrawList);
    out.insert(out.end(), texts.begin(), texts.end());
  }
  return out;
}

inline std::vector<DrawnText> drawn_texts_in(const char* window) {
  return drawn_texts_in(ImGui::FindWindowByName(window));
}

// The drawn lines whose text contains `part`.
inline std::vector<DrawnText> drawn_with(const std::vector<DrawnText>& texts, std::string_view part) {
  std::vector<DrawnText> out;
  for (const DrawnText& t : texts) {
    if (t.text.find(part) != std::string::npos) out.push_back(t);
  }
  return out;
}

}  // namespace corvane::test
