/*
 * Tests turning each shot's raw pixels, or its PNG, into a texture through the fixture's texture
 * factory. The raw pixels are used when their length matches width × height × 3. The tests cover
 * the per-call upload cap shared across lists, one attempt per set of broken bytes, size limits,
 * the primary and timeline-slot variants, texture lifetime, and how an image of a given aspect
 * fits a tile. The helpers build raw and PNG inputs, and an App with n working shots whose thumbs
 * are 2 × 2.
 */
#include "app/ui/thumbs/thumbs.h"

#include <gtest/gtest.h>

#include "app/actions/image/image.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::UiFixture;

// A 2 x 2 raw buffer, bottom row first: the bottom row red, the top row blue.
SharedBytes raw_2x2() { return SharedBytes(Bytes{255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}); }

// The size_t product keeps w × h × 3 from wrapping in 32 bits before the vector is sized.
SharedBytes png_of(std::uint32_t w, std::uint32_t h, std::uint8_t r) {
  RgbImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, r)};
  return SharedBytes(*encode_png_rgb(image));
}

// Keeping only half of a valid PNG makes its decode fail.
SharedBytes broken_png() {
  Bytes bytes = *png_of(4, 4, 9);
  bytes.resize(bytes.size() / 2);
  return SharedBytes(std::move(bytes));
}

// A 2 × 2 thumb needs 12 raw bytes, which matches raw_2x2.
App working(std::size_t n) {
  App app;
  test::give_working_timeline(app, n);
  app.thumb_width = 2;
  app.thumb_height = 2;
  return app;
}

// A raw buffer of the right length is preferred over the PNG. Its first pixel comes from the top
// (blue) row, so first_red is 0. An 11-byte buffer is not 12 bytes, so the 3-wide PNG is used
// instead.
TEST(ThumbUpload, SourcesOfOneShot) {
  struct Case {
    const char* name;
    SharedBytes raw;
    SharedBytes png;
    bool made;
    std::uint32_t width;
    std::uint8_t first_red;
  };
  const Case cases[] = {
      {"raw, rows turned top-down", raw_2x2(), png_of(3, 1, 7), true, 2, 0},
      {"raw of a wrong length falls back to the PNG", SharedBytes(Bytes(11, 1)), png_of(3, 1, 7), true, 3, 7},
      {"PNG only", SharedBytes(), png_of(5, 2, 200), true, 5, 200},
      {"both unusable", SharedBytes(Bytes(5, 1)), broken_png(), false, 0, 0},
      {"neither", SharedBytes(), SharedBytes(), false, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case keeps textures.made counting that case only.
    UiFixture f;
    App app = working(1);
    app.thumb_pixels[0] = c.raw;
    app.thumb_pngs[0] = c.png;
    EXPECT_EQ(upload_secondary_thumb(app, 0, f.ui), c.made) << c.name;
    EXPECT_EQ(app.thumb_textures[0].has_value(), c.made) << c.name;
    if (!c.made) continue;
    ASSERT_EQ(f.textures.made.size(), 1u) << c.name;
    EXPECT_EQ(f.textures.made[0].name, "thumb_0");
    EXPECT_EQ(f.textures.made[0].width, c.width) << c.name;
    EXPECT_EQ(f.textures.made[0].first_pixel[0], c.first_red) << c.name;
    EXPECT_EQ(app.thumb_textures[0]->width, c.width) << c.name;
  }
}

TEST(ThumbUpload, BrokenPicturesAreTriedOnceUntilTheirBytesChange) {
  UiFixture f;
  App app = working(3);
  for (auto& png : app.thumb_pngs) png = broken_png();
  // Five frames of the same broken bytes give no texture and no repaint, so the bytes are tried
  // only once.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 0u);
  EXPECT_EQ(f.textures.made.size(), 0u);
  EXPECT_EQ(f.window.repaints, 0);  // a broken picture causes no repaints by itself

  // Counting decodes: a refused texture is an attempt too, and it is made once per bytes.
  f.textures.refuse = true;
  app.thumb_pngs[1] = png_of(2, 2, 1);
  for (int frame = 0; frame < 5; ++frame) upload_secondary_thumbs(app, f.ui);
  EXPECT_EQ(f.textures.made.size(), 1u);

  f.textures.refuse = false;
  // A newly made buffer with identical content counts as new bytes and is tried again.
  app.thumb_pngs[1] = png_of(2, 2, 1);  // new bytes: tried again
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 1u);
  EXPECT_TRUE(app.thumb_textures[1].has_value());
}

// The GPU limit is set to 64 px, so a PNG 65 px wide is refused.
TEST(ThumbUpload, SizesBeyondTheGpuOrThirtyTwoBitsAreRefused) {
  UiFixture f;
  f.textures.max_side = 64;
  App app = working(2);
  // 65536 x 65536 x 3 wraps to 0 in 32 bits; the empty buffer must not pass for it.
  app.thumb_width = 65536;
  app.thumb_height = 65536;
  app.thumb_pixels[0] = SharedBytes(Bytes{});
  app.thumb_pngs[1] = png_of(65, 1, 3);
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 0u);
  EXPECT_TRUE(f.textures.made.empty());
}

// At most 24 textures are made per call: 60 shots take 24, 24 and then 12. A repaint is asked for
// each call that uploaded something, and none when nothing was left.
TEST(ThumbUpload, SixtyPendingTakeThreeFrames) {
  UiFixture f;
  App app = working(60);
  for (auto& raw : app.thumb_pixels) raw = raw_2x2();
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 24u);
  EXPECT_EQ(f.window.repaints, 1);
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 24u);
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 12u);
  EXPECT_EQ(f.window.repaints, 3);
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 0u);
  EXPECT_EQ(f.window.repaints, 3);
}

// Only the first shot_count shots (3 of 5) get textures.
TEST(ThumbUpload, WorkingShotsBeyondTheShotCountAreNotUploaded) {
  UiFixture f;
  App app = working(5);
  app.shot_count = 3;
  for (auto& raw : app.thumb_pixels) raw = raw_2x2();
  EXPECT_EQ(upload_secondary_thumbs(app, f.ui), 3u);
  EXPECT_FALSE(app.thumb_textures[3].has_value());
}

// Primary PNGs are not uploaded while the primary raw size is still 0 × 0.
TEST(ThumbUpload, PrimaryWaitsForItsRawSize) {
  UiFixture f;
  App app;
  app.primary_thumb_textures.assign(2, std::nullopt);
  app.primary_thumb_pngs = {png_of(2, 2, 1), png_of(2, 2, 1)};
  EXPECT_EQ(upload_primary_thumbs(app, f.ui), 0u);
  app.primary_thumb_width = 2;
  app.primary_thumb_height = 2;
  EXPECT_EQ(upload_primary_thumbs(app, f.ui), 2u);
  EXPECT_EQ(f.textures.made[0].name, "primary_thumb_0");
}

// Both slots share one cap of 24: 10 from slot 0 and 14 from slot 1. made[12] is therefore slot
// 1's third thumb, and the remaining 6 go in the next call.
TEST(ThumbUpload, SlotsShareOneCounter) {
  UiFixture f;
  App app;
  for (std::size_t n : {10u, 20u}) {
    TimelineSlot slot;
    slot.thumb_width = 2;
    slot.thumb_height = 2;
    slot.thumb_textures.assign(n, std::nullopt);
    slot.thumb_pixels.assign(n, raw_2x2());
    app.timeline_slots.push_back(std::move(slot));
  }
  EXPECT_EQ(upload_slot_thumbs(app, f.ui), 24u);
  EXPECT_EQ(f.textures.made[12].name, "timeline_slot_1_thumb_2");
  EXPECT_EQ(upload_slot_thumbs(app, f.ui), 6u);
  EXPECT_EQ(f.window.repaints, 2);
}

// live counts textures not yet freed. Clearing the optionals frees them, and destroying the App
// frees the set uploaded again at the end.
TEST(ThumbUpload, DroppingTheListFreesTheTextures) {
  UiFixture f;
  {
    App app = working(4);
    for (auto& raw : app.thumb_pixels) raw = raw_2x2();
    upload_secondary_thumbs(app, f.ui);
    EXPECT_EQ(*f.textures.live, 4);
    app.thumb_textures.assign(4, std::nullopt);
    EXPECT_EQ(*f.textures.live, 0);
    upload_secondary_thumbs(app, f.ui);
  }
  EXPECT_EQ(*f.textures.live, 0);
}

// Aspect is height over width: a 120 × 120 tile with aspect 0.5625 gives 120 × 67.5. A side of
// zero or NaN, or one that would fall below 1 (100 × 0.001 = 0.1), becomes 1.
TEST(ThumbTile, Fit) {
  struct Case {
    float w, h, aspect, out_w, out_h;
  };
  const Case cases[] = {
      {120, 120, 144.0f / 256.0f, 120, 67.5f},
      {120, 120, 256.0f / 144.0f, 67.5f, 120},
      {0, 50, 0.5625f, 1, 50},
      {std::nanf(""), 50, 0.5625f, 1, 50},
      {160, 90, 0.5625f, 160, 90},
      {100, 100, 0.001f, 100, 1},
  };
  for (const Case& c : cases) {
    const ImVec2 size = fit_in_tile(c.w, c.h, c.aspect);
    EXPECT_FLOAT_EQ(size.x, c.out_w) << c.w << "x" << c.h << " a=" << c.aspect;
    EXPECT_FLOAT_EQ(size.y, c.out_h) << c.w << "x" << c.h << " a=" << c.aspect;
  }
}

}  // namespace
}  // namespace corvane
