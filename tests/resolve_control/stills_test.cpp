// The gallery stills grab against the stand-in Resolve: album choice, grab, export, side-file
// removal, collection order, verification lines and the switch back to "Stills 1".
#include "resolve_control/stills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/image/image.h"
#include "capture_run.h"
#include "fake_resolve.h"
#include "resolve_control/session.h"
#include "support/test_support.h"
#include "util/channel.h"

namespace corvane {
namespace {

using test::FakeResolve;
namespace fs = std::filesystem;

using Grab = test::CaptureRun;

// Runs the stills pipeline inside test::run_capture, which passes in the Resolve, project and
// timeline objects. The returned result holds either the pipeline's output or its error, and lines
// holds the progress lines it logged.
Grab grab(FakeResolve& fake, StillSource source, const fs::path& folder) {
  return test::run_capture(fake, [&](PyObject* resolve, PyObject* project, PyObject* timeline) {
    return run_stills_pipeline(resolve, project, timeline, source, folder);
  });
}

// Checks a single progress line through CaptureRun::logged, so a test can look for one line
// without pinning down the order or the set of the others.
bool has_line(const Grab& g, const std::string& line) { return g.logged(line); }

// Writes one byte so the file exists and is not empty. The temporary stream closes at the end of
// the statement, so the file is on disk before the grab reads the folder.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Every entry of the folder, sub-folders too, by name in byte order.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // std::string comparison sorts by bytes, so "percept.10.1.png" comes before "percept.2.1.png".
  // The expected lists in these tests are written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the order of the input. Comparing its result with a list in byte order therefore also
// checks that the pipeline returned its stills already sorted.
std::vector<std::string> file_names(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(path.filename().string());
  return names;
}

// Hex of the pixels the stand-in paints for the n-th item of "Cut A" (from 1), first or
// middle frame.
std::string item_picture_hex(FakeResolve& fake, int item, int variant) {
  return fake.eval("(lambda i: drs.media.picture(" + std::string(variant == 2 ? "i.middle_seed" : "i.seed") + ", " +
                   (variant == 2 ? "i.middle_variation" : "i.variation") +
                   ", 32, 18).hex())(fake.timeline('Cut A').items_in_order()[" + std::to_string(item - 1) + "])");
}

// Renders the bytes as lowercase hex, two digits each with the high nibble first, so 0xA3 becomes
// "a3". This matches the form of Python's bytes.hex() returned by item_picture_hex.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(StillsGrab, FirstRunMakesTheAlbumExportsAndSwitchesBack) {
  FakeResolve fake("basic");
  test::TempDir dir;
  Grab g = grab(fake, StillSource::FirstFrame, dir.path());
  // A failed result stops the test here and prints the error's full text; the checks below
  // dereference the result.
  ASSERT_TRUE(g.result) << g.result.error().full();
  EXPECT_EQ(g.result->album_name, "Corvane Velmora");
  // The basic scenario yields four stills, and one side file is removed for each exported still.
  EXPECT_EQ(g.result->drx_removed, 4u);
  ASSERT_EQ(g.result->stills.size(), 4u);
  EXPECT_TRUE(std::is_sorted(g.result->stills.begin(), g.result->stills.end()));
  for (const auto& still : g.result->stills) EXPECT_TRUE(decode_png_file(still).has_value()) << still;
  // The whole log is compared in order, so any added, dropped or reordered progress line fails the
  // test. "source=1" is the first-frame grab.
  const std::vector<std::string> expected = {
      "gallery ready",
      "created new album",
      "set album name to 'Corvane Velmora'",
      "set current still album",
      "expected video items: 4",
      "album 'Corvane Velmora' currently has 0 still(s)",
      "grabbing stills from timeline (source=1)",
      "GrabAllStills returned 4 still(s)",
      "album 'Corvane Velmora' has 4 still(s)",
      "ExportStills completed (ok=true)",
      "DRX removed: 4",
      "verify stills 0/4",
      "verify stills 1/4",
      "verify stills 2/4",
      "verify stills 3/4",
      "verify stills 4/4",
      "exported 4 PNG(s)",
      "switched current album to 'Stills 1'",
      "album reuse complete",
  };
  EXPECT_EQ(g.lines, expected);
  EXPECT_EQ(g.result->export_warning, std::nullopt);
  // After exporting, the run makes "Stills 1" the current album, so "Corvane Velmora" is not left
  // selected.
  EXPECT_EQ(fake.eval("fake.world.project().current_album.name"), "Stills 1");
  // Resolve exports stills only on the Color page: the export went there and came back.
  EXPECT_EQ(fake.eval("[c for c in fake.call_lines() if '.OpenPage(' in c]"),
            "[\"Resolve[Resolve].OpenPage('color')\", \"Resolve[Resolve].OpenPage('edit')\"]");
  // The page is back on Edit, where the run started.
  EXPECT_EQ(fake.eval("fake.world.page"), "edit");

  // A second run finds the album and clears the earlier stills first.
  test::TempDir again;
  Grab second = grab(fake, StillSource::FirstFrame, again.path());
  ASSERT_TRUE(second.result) << second.result.error().full();
  EXPECT_TRUE(has_line(second, "found album 'Corvane Velmora'"));
  EXPECT_TRUE(has_line(second, "album 'Corvane Velmora' currently has 4 still(s)"));
  EXPECT_TRUE(has_line(second, "clearing album 'Corvane Velmora'"));
  // After clearing, the album again holds 4 stills, not 8.
  EXPECT_TRUE(has_line(second, "album 'Corvane Velmora' has 4 still(s)"));
}

// Resolve names an exported still by its gallery label, which says nothing of the shot; each
// still is exported alone and its file named by its place in the grab, whatever Resolve
// called it.
TEST(StillsGrab, EachStillIsNamedByItsPlaceInTheGrab) {
  struct Case {
    const char* name;
    StillSource source;
    const char* naming;
    std::vector<std::string> files;
  };
  // The label and numbered namings expect the same files. The name is
  // percept.<item>.<variant>.png, with variant 1 for the first frame and 2 for the middle frame.
  const std::vector<std::string> firsts = {"percept.1.1.png", "percept.2.1.png", "percept.3.1.png", "percept.4.1.png"};
  const Case cases[] = {
      {"first frames, label names", StillSource::FirstFrame, "label", firsts},
      {"first frames, numbered names", StillSource::FirstFrame, "numbered", firsts},
      {"middle frames", StillSource::MiddleFrame, "label",
       {"percept.1.2.png", "percept.2.2.png", "percept.3.2.png", "percept.4.2.png"}},
      {"both", StillSource::Both, "label",
       {"percept.1.1.png", "percept.1.2.png", "percept.2.1.png", "percept.2.2.png", "percept.3.1.png",
        "percept.3.2.png", "percept.4.1.png", "percept.4.2.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(std::string("fake.world.still_names = '") + c.naming + "'");
    test::TempDir dir;
    Grab g = grab(fake, c.source, dir.path());
    ASSERT_TRUE(g.result) << g.result.error().full();
    // No side file, no sub-folder left: only the stills.
    EXPECT_EQ(folder_names(dir.path()), c.files);
    EXPECT_EQ(file_names(g.result->stills), c.files);
    // One side file is removed per still, so the count equals the number of files.
    EXPECT_EQ(g.result->drx_removed, c.files.size());
    EXPECT_EQ(g.result->export_warning, std::nullopt);
    // One still per export call.
    EXPECT_EQ(fake.count("ExportStills"), static_cast<int>(c.files.size()));
    // Lists every ExportStills call that did not pass exactly one GalleryStill; an empty list
    // means each call exported a single still.
    EXPECT_EQ(fake.eval("[c for c in fake.call_lines() if '.ExportStills(' in c and c.count('GalleryStill(') != 1]"),
              "[]");
    for (const fs::path& still : g.result->stills) {
      const std::string name = still.filename().string();
      const auto picture = decode_png_file(still);
      ASSERT_TRUE(picture) << name;
      // In "percept.N.V.png", index 8 is the item digit and index 10 the variant digit. This holds
      // only while items stay single-digit, as with the four basic items. For "percept.3.2.png"
      // the pixels must match item 3's middle frame.
      EXPECT_EQ(hex_of(picture->pixels), item_picture_hex(fake, name[8] - '0', name[10] - '0')) << name;
    }
  }
}

// What one still's export leaves in its sub-folder decides alone whether that shot has a still.
TEST(StillsGrab, OddExportsOfOneStill) {
  struct Case {
    const char* name;
    const char* setup;
    std::vector<std::string> files;
    std::optional<std::string> warning;
  };
  // after=1, times=1 hooks only the second ExportStills call, which writes two PNGs, so that shot
  // is dropped. after=2 makes only the third call return False. The empty setup tests only the
  // leftover sub-folder.
  const Case cases[] = {
      {"two PNGs for the second still",
       "import os\n"
       "fake.fault('ExportStills', after=1, times=1, hook=lambda w, s, folder, p, f: "
       "[open(os.path.join(folder, n), 'wb').write(b'x') for n in ('a.png', 'b.png')] and True)",
       {"percept.1.1.png", "percept.3.1.png", "percept.4.1.png"}, "ExportStills wrote 3 of 4 still(s)"},
      {"the third still refused", "fake.fault('ExportStills', after=2, times=1, value=False)",
       {"percept.1.1.png", "percept.2.1.png", "percept.4.1.png"},
       "ExportStills returned false for 1 of 4 still(s); Resolve exports stills only while the Gallery panel is open "
       "on the Color page"},
      {"a sub-folder left by a run that stopped", "", {"percept.1.1.png", "percept.2.1.png", "percept.3.1.png",
       "percept.4.1.png"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    test::TempDir dir;
    // Every case starts with a leftover ".still-export" sub-folder holding a stray PNG. The
    // expected listings show that both are gone and that the stray file is not collected.
    fs::create_directory(dir.path() / ".still-export");
    touch(dir.path() / ".still-export" / "percept_9.png");
    Grab g = grab(fake, StillSource::FirstFrame, dir.path());
    ASSERT_TRUE(g.result) << g.result.error().full();
    EXPECT_EQ(folder_names(dir.path()), c.files);
    EXPECT_EQ(file_names(g.result->stills), c.files);
    EXPECT_EQ(g.result->export_warning, c.warning);
  }
}

// A Resolve of feature length: 3,000 shots, 6,000 single-still exports, each named right.
TEST(StillsGrab, AFeatureLengthTimelineInBothSources) {
  // Built with no scenario name, so load_built supplies the timeline below.
  FakeResolve fake;
  // Small pictures: painting them is the stand-in's cost, not the bridge's.
  fake.load_built({.items = 3000, .scene_size = 6, .extra = R"({"thumbnail_size": [4, 2]})"});
  test::TempDir dir;
  Grab g = grab(fake, StillSource::Both, dir.path());
  ASSERT_TRUE(g.result) << g.result.error().full();
  // 3,000 items with two sources each give 6,000 stills.
  ASSERT_EQ(g.result->stills.size(), 6000u);
  EXPECT_EQ(g.result->export_warning, std::nullopt);
  EXPECT_EQ(g.result->drx_removed, 6000u);
  EXPECT_EQ(g.result->stills.front().filename(), "percept.1.1.png");
  // "percept.999.2.png" is last because, byte by byte, '9' sorts after the '3' that starts "3000".
  EXPECT_EQ(g.result->stills.back().filename(), "percept.999.2.png");  // byte order
  // The 3,000th item's middle-frame file exists even though it is not last in the list.
  EXPECT_TRUE(fs::exists(dir.path() / "percept.3000.2.png"));
  EXPECT_TRUE(has_line(g, "verify stills 6000/6000"));
}

TEST(StillsGrab, BothSourcesDoubleTheExpectedCount) {
  FakeResolve fake("basic");
  test::TempDir dir;
  Grab g = grab(fake, StillSource::Both, dir.path());
  ASSERT_TRUE(g.result) << g.result.error().full();
  // With both sources, four items give 8 expected stills.
  EXPECT_TRUE(has_line(g, "expected video items: 8"));
  EXPECT_TRUE(has_line(g, "grabbing stills from timeline (source=1 then source=2)"));
  EXPECT_TRUE(has_line(g, "GrabAllStills returned 4 (first) + 4 (middle) still(s)"));
  EXPECT_TRUE(has_line(g, "verify stills 8/8"));
  EXPECT_EQ(g.result->stills.size(), 8u);
  // One GrabAllStills call per source: first frames, then middle frames.
  EXPECT_EQ(fake.count("GrabAllStills"), 2);
}

TEST(StillsGrab, AlbumChoice) {
  // albums is a Python list of album names put on the project, and the first one is made current.
  // current_after is the album expected to be current once the run ends.
  struct Case {
    const char* name;
    const char* albums;
    const char* expect_line;
    const char* current_after;
  };
  // Album names match with case: 'corvane velmora' gets a new album beside it. With duplicates,
  // the first is used. When ours is the only album, "Stills 1" is created to switch to. An
  // existing "Stills 1" is found even after another album.
  const Case cases[] = {
      {"case differs: a new album beside it", "['corvane velmora', 'Stills 1']", "created new album", "Stills 1"},
      {"two of ours: the first is used", "['Mine', 'Corvane Velmora', 'Corvane Velmora']",
       "found album 'Corvane Velmora'", "Mine"},
      {"only ours: Stills 1 is created", "['Corvane Velmora']", "created and switched current album to 'Stills 1'",
       "Stills 1"},
      {"Stills 1 after another album", "['Mine', 'Stills 1', 'Corvane Velmora']",
       "switched current album to 'Stills 1'", "Stills 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(std::string("from DaVinciResolveScript.world import Album\n"
                          "p = fake.world.project()\n"
                          "p.albums = [Album(fake.world, n) for n in ") +
              c.albums + "]\np.current_album = p.albums[0]");
    test::TempDir dir;
    Grab g = grab(fake, StillSource::FirstFrame, dir.path());
    ASSERT_TRUE(g.result) << g.result.error().full();
    EXPECT_TRUE(has_line(g, c.expect_line));
    EXPECT_EQ(fake.eval("fake.world.project().current_album.name"), c.current_after);
    // Only the start of the list is compared, so only the first album named "Corvane Velmora" must
    // hold 4 stills; a duplicate after it may hold any count.
    EXPECT_EQ(fake.eval("[len(a.stills) for a in fake.world.project().albums if a.name == 'Corvane Velmora']")
                  .substr(0, 2),
              "[4");
  }
}

TEST(StillsGrab, CollectsOnlyOurPngsInByteOrderAndRemovesEveryDrx) {
  FakeResolve fake("basic");
  test::TempDir dir;
  // Only names with the exact lowercase "percept_" prefix and a PNG extension in any case are
  // collected. "PERCEPT_1.png", "percept.jpg" and "percep.png" are not. "notes.DRX" is removed
  // despite its upper-case extension.
  for (const char* name : {"PERCEPT_1.png", "percept_1.PNG", "percept.jpg", "notes.DRX", "percept_10.png",
                           "percept_2.png", "percep.png"}) {
    touch(dir.path() / name);
  }
  // Every ExportStills call returns False, so the only PNGs in the folder are the ones placed
  // above.
  fake.fault_value("ExportStills", "False");
  Grab g = grab(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(g.result) << g.result.error().full();
  EXPECT_TRUE(has_line(g, "ExportStills completed (ok=false)"));
  EXPECT_TRUE(g.result->export_warning.has_value());
  EXPECT_EQ(g.result->drx_removed, 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "notes.DRX"));
  std::vector<std::string> names;
  for (const auto& still : g.result->stills) names.push_back(still.filename().string());
  // In byte order, "percept_1.PNG" comes first and "percept_10.png" comes before "percept_2.png".
  EXPECT_EQ(names, (std::vector<std::string>{"percept_1.PNG", "percept_10.png", "percept_2.png"}));
  EXPECT_TRUE(has_line(g, "exported 3 PNG(s)"));
  // A file that is not collected stays in the folder untouched.
  EXPECT_TRUE(fs::exists(dir.path() / "PERCEPT_1.png"));
}

// The files are the proof of an export: an export the files do not confirm still ends the run
// as a false export does, and says why stills are missing.
TEST(StillsGrab, UnconfirmedExportsEndTheRunWithAWarning) {
  // ok is the value expected in the "ExportStills completed" line, and stills is the number of
  // stills expected.
  struct Case {
    const char* name;
    const char* setup;
    bool ok;
    std::size_t stills;
    std::optional<std::string> warning;
  };
  // A hidden Gallery panel makes the export answer false and leave nothing. A true answer with no
  // files written is still reported as 0 of 4.
  const Case cases[] = {
      {"confirmed", "", true, 4, std::nullopt},
      {"already on the Color page", "fake.world.page = 'color'", true, 4, std::nullopt},
      {"gallery panel hidden", "fake.world.gallery_shown = False", false, 0,
       "ExportStills returned false; Resolve exports stills only while the Gallery panel is open on the Color page"},
      {"answered true, wrote nothing", "fake.fault('ExportStills', value=True)", true, 0,
       "ExportStills wrote 0 of 4 still(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    test::TempDir dir;
    Grab g = grab(fake, StillSource::FirstFrame, dir.path());
    ASSERT_TRUE(g.result) << g.result.error().full();
    EXPECT_TRUE(has_line(g, std::string("ExportStills completed (ok=") + (c.ok ? "true" : "false") + ")"));
    EXPECT_EQ(g.result->stills.size(), c.stills);
    EXPECT_EQ(g.result->export_warning, c.warning);
    // value_or("") avoids throwing when there is no warning. In that case the line must be absent,
    // because has_value() is false.
    EXPECT_EQ(has_line(g, "export not confirmed: " + c.warning.value_or("")), c.warning.has_value());
    // The run goes on to album reuse even when the export was not confirmed.
    EXPECT_TRUE(has_line(g, "album reuse complete"));
  }
  FakeResolve fake("basic");
  fake.exec("fake.world.page = 'color'");
  test::TempDir dir;
  ASSERT_TRUE(grab(fake, StillSource::FirstFrame, dir.path()).result);
  // When the run starts on the Color page, no OpenPage call is made: neither the switch there nor
  // the switch back.
  EXPECT_EQ(fake.count("OpenPage"), 0);
}

TEST(StillsGrab, ExportFallsBackToTheGallery) {
  // On Resolve the gallery has no ExportStills: the fallback raises TypeError, which ends the run
  // with the album's own error.
  FakeResolve fake("basic");
  // The fault hits only the album-level ExportStills, so the run falls back to the gallery.
  fake.exec("fake.fault('ExportStills', kind='GalleryStillAlbum', raises='album says no')");
  test::TempDir plain;
  Grab on_resolve = grab(fake, StillSource::FirstFrame, plain.path());
  ASSERT_FALSE(on_resolve.result);
  // The error reports the album's failure first and the fallback's failure in parentheses.
  EXPECT_EQ(on_resolve.result.error().full(),
            "FakeResolveError: album says no (gallery fallback: TypeError: 'NoneType' object is not callable)");
  EXPECT_TRUE(folder_names(plain.path()).empty());  // nor is the sub-folder left behind
  // The page is restored to Edit even though the run failed.
  EXPECT_EQ(fake.eval("fake.world.page"), "edit");

  // A build that has it exports through it.
  fake.exec("fake.world.extra_methods = {'Gallery.ExportStills'}");
  test::TempDir dir;
  Grab g = grab(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(g.result) << g.result.error().full();
  EXPECT_EQ(g.result->stills.size(), 4u);

  // Now both paths raise, and the error carries both messages.
  fake.exec("fake.fault('ExportStills', kind='Gallery', raises='gallery says no')");
  test::TempDir other;
  Grab failed = grab(fake, StillSource::FirstFrame, other.path());
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error().full(), "FakeResolveError: album says no (gallery fallback: FakeResolveError: gallery says no)");
}

TEST(StillsGrab, NoTracksStillGrabs) {
  FakeResolve fake("basic");
  // Counting tracks raises, the grab returns no stills, and the export answers True.
  fake.exec("fake.fault('GetTrackCount', raises='x')\nfake.fault('GrabAllStills', value=[])\n"
            "fake.fault('ExportStills', value=True)");
  test::TempDir dir;
  Grab g = grab(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(g.result) << g.result.error().full();
  EXPECT_TRUE(has_line(g, "expected video items: 0"));
  // Even with 0 expected items, the verification line shows a total of 1.
  EXPECT_TRUE(has_line(g, "verify stills 0/1"));
  EXPECT_TRUE(has_line(g, "exported 0 PNG(s)"));
  // A failed track count does not stop the grab; it is still made once.
  EXPECT_EQ(fake.count("GrabAllStills"), 1);
}

TEST(StillsGrab, Failures) {
  struct Case {
    const char* setup;
    StillSource source;
    const char* error;
  };
  // "(pre)" marks the GetStills call before the grab, and after=1 faults the later call instead.
  // GrabAllStills carries a source index only in the two-grab Both mode.
  const Case cases[] = {
      {"fake.fault('GetGallery', raises='x')", StillSource::FirstFrame, "GetGallery failed: FakeResolveError: x"},
      {"fake.fault('CreateGalleryStillAlbum', raises='x')", StillSource::FirstFrame,
       "CreateGalleryStillAlbum failed: FakeResolveError: x"},
      {"fake.fault('GetStills', raises='x')", StillSource::FirstFrame, "GetStills (pre) failed: FakeResolveError: x"},
      {"fake.fault('GetStills', raises='x', after=1)", StillSource::FirstFrame,
       "GetStills failed: FakeResolveError: x"},
      {"fake.fault('GrabAllStills', raises='x')", StillSource::MiddleFrame, "GrabAllStills failed: FakeResolveError: x"},
      {"fake.fault('GrabAllStills', raises='x')", StillSource::Both, "GrabAllStills(1) failed: FakeResolveError: x"},
      {"fake.fault('GrabAllStills', raises='x', after=1)", StillSource::Both,
       "GrabAllStills(2) failed: FakeResolveError: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    test::TempDir dir;
    Grab g = grab(fake, c.source, dir.path());
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().full(), c.error);
  }
}

}  // namespace
}  // namespace corvane
