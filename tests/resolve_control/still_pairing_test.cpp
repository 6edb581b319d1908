// The stills of a grab pair with the shots of the EDL exported with them, against the stand-in
// Resolve: on a timeline with dissolves (items of their track that play no clip) and a title
// on a second track, for either capture backend and for each answer Resolve's undocumented
// grab may give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/image/image.h"
#include "fake_resolve.h"
#include "resolve_control/pipeline.h"
#include "resolve_control/py.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::FakeResolve;
namespace fs = std::filesystem;

// Timeline "Cut" (24 fps from 86400) of the clips S1..S5, 100 frames each, on the first video
// track with the given transitions before clips (JSON by the clip's index), and a title on
// the second track at 86550, within S2.
std::string scenario(const std::map<int, std::string>& transition_before, const std::string& extra) {
  std::string clips, cut;
  for (int k = 1; k <= 5; ++k) {
    const std::string name = "S" + std::to_string(k);
    const std::string sep = k == 1 ? "" : ", ";
    clips += sep + "{\"name\": \"" + name + "\"}";
    if (auto transition = transition_before.find(k); transition != transition_before.end()) {
      cut += sep + transition->second;
    }
    cut += sep + "{\"clip\": \"" + name + "\", \"duration\": 100, \"source_start\": " + std::to_string(10 * k) + "}";
  }
  return "{" + extra + "\"projects\": [{\"name\": \"P\", \"settings\": {\"timelineFrameRate\": \"24\"},"
         " \"media_pool\": {\"name\": \"Master\", \"clips\": [" + clips + "]},"
         " \"timelines\": [{\"name\": \"Cut\", \"tracks\": [[" + cut + "],"
         " [{\"name\": \"Title\", \"start\": 86550, \"duration\": 20}]]}]}]}";
}

const std::map<int, std::string> kTwoDissolves = {
    {2, R"({"transition": "Cross Dissolve", "duration": 48})"},
    {4, R"({"transition": "Cross Dissolve", "duration": 24, "align": "end"})"}};

// Shot (from 1) and variant of a still file: "percept.3.2.png", "percept.003.thumb.2.png".
std::pair<int, int> shot_and_variant(const fs::path& still) {
  const std::string name = still.filename().string();
  const std::size_t first = name.find('.');
  const std::size_t second = name.find('.', first + 1);
  const std::size_t last = name.rfind('.');
  const std::size_t variant = name.rfind('.', last - 1);
  return {std::stoi(name.substr(first + 1, second - first - 1)),
          std::stoi(name.substr(variant + 1, last - variant - 1))};
}

// The pixels the stand-in paints for clip item `name` of "Cut", first frame or middle frame.
std::vector<std::uint8_t> picture(FakeResolve& fake, const std::string& name, bool middle) {
  py::GilGuard gil;
  py::Ref bytes = fake.object("(lambda i: drs.media.picture(" +
                              std::string(middle ? "i.middle_seed, i.middle_variation" : "i.seed, i.variation") +
                              ", 32, 18))(next(i for t in fake.timeline('Cut').tracks for i in t if i.name == '" +
                              name + "'))");
  const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(bytes.get()));
  return {data, data + PyBytes_Size(bytes.get())};
}

// For each still: which shot and variant it is, and whether it shows that shot's own clip.
struct Pairing {
  std::map<std::pair<int, int>, bool> stills;
  std::optional<std::string> warning;
};

// `clips` names each shot's clip, from shot 1; by default shot k is Sk.
Pairing grab(FakeResolve& fake, StillCaptureBackend backend, StillSource source,
             const std::vector<std::string>& clips = {"S1", "S2", "S3", "S4", "S5"}) {
  test::TempDir dir;
  auto run = run_pipeline_in_session(dir.path(), backend, source);
  EXPECT_TRUE(run) << run.error().full();
  Pairing pairing;
  if (!run) return pairing;
  pairing.warning = run->capture.export_warning;
  for (const fs::path& still : run->capture.stills) {
    const auto [shot, variant] = shot_and_variant(still);
    // The thumbnail of an item is one picture wherever the playhead is in it.
    const bool middle = backend == StillCaptureBackend::GrabAllStills && variant == 2;
    auto image = decode_png_file(still);
    pairing.stills[{shot, variant}] =
        image && shot >= 1 && shot <= static_cast<int>(clips.size()) &&
        image->pixels == picture(fake, clips[static_cast<std::size_t>(shot - 1)], middle);
  }
  return pairing;
}

std::map<std::pair<int, int>, bool> own_stills(const std::vector<int>& shots, const std::vector<int>& variants) {
  std::map<std::pair<int, int>, bool> stills;
  for (int shot : shots) {
    for (int variant : variants) stills[{shot, variant}] = true;
  }
  return stills;
}

struct Source {
  StillSource source;
  std::vector<int> gallery_variants;
  std::vector<int> thumbnail_variants;
};
const Source kSources[] = {{StillSource::FirstFrame, {1}, {1}},
                           {StillSource::MiddleFrame, {2}, {1}},
                           {StillSource::Both, {1, 2}, {1, 2}}};

// Every shot gets exactly its own clip's still, whichever items the grab takes stills of.
TEST(StillPairing, EachShotGetsItsOwnStillBesideDissolvesAndATitle) {
  const char* grabs[] = {"", "\"grab_transitions\": true, ", "\"grab_tracks\": \"first\", ",
                         "\"grab_transitions\": true, \"grab_tracks\": \"first\", "};
  for (const Source& source : kSources) {
    SCOPED_TRACE(static_cast<int>(source.source));
    for (const char* extra : grabs) {
      SCOPED_TRACE(extra);
      FakeResolve fake(scenario(kTwoDissolves, extra));
      const Pairing pairing = grab(fake, StillCaptureBackend::GrabAllStills, source.source);
      EXPECT_EQ(pairing.stills, own_stills({1, 2, 3, 4, 5}, source.gallery_variants));
      EXPECT_EQ(pairing.warning, std::nullopt);
    }
    FakeResolve fake(scenario(kTwoDissolves, ""));
    const Pairing pairing = grab(fake, StillCaptureBackend::ThumbnailApiExperimental, source.source);
    EXPECT_EQ(pairing.stills, own_stills({1, 2, 3, 4, 5}, source.thumbnail_variants));
    EXPECT_EQ(pairing.warning, std::nullopt);
  }
}

// One dissolve and one title: six stills may be either (no transition, every track) or (the
// first track with its dissolve). Only the stills both readings give one shot are exported,
// and the status says how many shots are left without; a grab of no reading exports none.
TEST(StillPairing, StillsThatCannotBeToldApartAreNotExported) {
  const std::map<int, std::string> one_dissolve = {{2, R"({"transition": "Cross Dissolve", "duration": 48})"}};
  {
    FakeResolve fake(scenario(one_dissolve, ""));
    const Pairing pairing = grab(fake, StillCaptureBackend::GrabAllStills, StillSource::FirstFrame);
    EXPECT_EQ(pairing.stills, own_stills({1, 3, 4, 5}, {1}));
    EXPECT_EQ(pairing.warning, "GrabAllStills(1) gave 6 still(s) for 5 shot(s) on 7 video item(s): which still "
                               "shows which shot is unknown for 1 shot(s), whose stills were not exported");
  }
  {
    FakeResolve fake(scenario(kTwoDissolves, ""));
    fake.exec("fake.fault('GrabAllStills', hook=lambda timeline, code: timeline.GrabAllStills(code)[:4], times=1)");
    const Pairing pairing = grab(fake, StillCaptureBackend::GrabAllStills, StillSource::FirstFrame);
    EXPECT_EQ(pairing.stills, own_stills({}, {1}));
    EXPECT_EQ(pairing.warning, "GrabAllStills(1) gave 4 still(s) for 5 shot(s) on 8 video item(s): which still "
                               "shows which shot is unknown for 5 shot(s), whose stills were not exported");
  }
}

// An EDL of every track holds the title as shot 3; the shots are the first track's items, so
// the title's shot has none of its own and gets no still, and every other shot its own.
TEST(StillPairing, AShotWithoutItsOwnItemGetsNoStill) {
  for (const StillCaptureBackend backend : {StillCaptureBackend::GrabAllStills,
                                            StillCaptureBackend::ThumbnailApiExperimental}) {
    SCOPED_TRACE(still_capture_backend_name(backend));
    FakeResolve fake(scenario(kTwoDissolves, "\"edl_tracks\": \"all\", "));
    const Pairing pairing = grab(fake, backend, StillSource::FirstFrame, {"S1", "S2", "Title", "S3", "S4", "S5"});
    EXPECT_EQ(pairing.stills, own_stills({1, 2, 4, 5, 6}, {1}));
    EXPECT_EQ(pairing.warning, "1 shot(s) have no timeline item of their own: no still");
  }
}

}  // namespace
}  // namespace corvane
