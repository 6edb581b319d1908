// Stand-in scenarios of camera media: clips whose QuickTime files the test writes, so the
// source inference reads real atoms and XMP ingredients. `scenario` builds any mix; the
// two-camera scenario is the one the source-IDT and camera-workflow tests share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media_source/atom_builder.h"
#include "resolve_control/idt_switch.h"
#include "resolve_control/record_span.h"
#include "support/test_support.h"

namespace corvane::test {

// A QuickTime file whose XMP names ingredients: (instance id, file path) each mapped to
// source frames 0..1000 at 24 fps.
inline std::string media_with_ingredients(const std::vector<std::pair<std::string, std::string>>& ingredients) {
  std::string rows;
  for (const auto& [iid, path] : ingredients) {
    rows += "<rdf:li stRef:instanceID='xmp.iid:" + iid + "' stRef:filePath='" + path +
            "' stRef:toPart='time:0f24d1000f24'/>";
  }
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description><xmpMM:Ingredients><rdf:Bag>" +
                          rows + "</rdf:Bag></xmpMM:Ingredients></rdf:Description></rdf:RDF></x:xmpmeta>";
  return atom("ftyp", "qt  ") + atom("XMP_", xmp);
}

struct CameraClip {
  std::string name;
  std::string path;  // empty: no file path
  std::string idt;
};

// One project "P" with the given colour science and clips; the timeline "T" (uid "tl-t")
// plays `played` (indices into clips), one 24-frame item each ("ti-0"...), from 86400.
inline std::string camera_scenario(const std::string& science, const std::vector<CameraClip>& clips,
                                   const std::vector<int>& played) {
  std::string pool;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!pool.empty()) pool += ",";
    pool += "{\"name\": \"" + clips[i].name + "\", \"uid\": \"mp-" + std::to_string(i) + "\"";
    pool += ", \"path\": \"" + clips[i].path + "\"";
    pool += ", \"properties\": {\"IDT\": \"" + clips[i].idt + "\"}}";
  }
  std::string items;
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (!items.empty()) items += ",";
    items += "{\"clip\": \"" + clips[static_cast<std::size_t>(played[i])].name + "\", \"uid\": \"ti-" +
             std::to_string(i) + "\", \"duration\": 24}";
  }
  return "{\"running\": true, \"current_project\": \"P\", \"projects\": [{\"name\": \"P\", \"settings\": "
         "{\"timelineFrameRate\": \"24\", \"colorScienceMode\": \"" +
         science + "\"}, \"media_pool\": {\"name\": \"Master\", \"clips\": [" + pool +
         "]}, \"timelines\": [{\"name\": \"T\", \"uid\": \"tl-t\", \"start\": 86400, \"tracks\": [[" + items +
         "]]}], \"current_timeline\": \"T\"}]}";
}

// The record spans of `count` items of 24 frames from 86400.
inline std::vector<RecordSpan> camera_spans(std::size_t count) {
  std::vector<RecordSpan> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({86400 + 24 * i, 86424 + 24 * i});
  return out;
}

inline IdtSwapRequest camera_request(std::vector<std::uint64_t> shots, std::size_t events) {
  return IdtSwapRequest{std::move(shots), camera_spans(events), 24, 1, ""};
}

// Two cameras and one ambiguous clip, in an ACES project. Shots 0 and 1 play two Sony FX6
// files (known by their names), shot 2 a file whose XMP names one Canon C70 ingredient, shot 3
// a file whose two ingredients are a Canon and a DJI camera. The files are written into `dir`.
struct TwoCameras {
  std::string scenario;
  std::vector<CameraClip> clips;
  static constexpr std::size_t kShots = 4;
};

inline TwoCameras two_cameras(const TempDir& dir) {
  TwoCameras built;
  built.clips = {
      {"FX6_0001", dir.write("FX6_0001.mov", atom("ftyp", "qt  ")).string(), ""},
      {"FX6_0002", dir.write("FX6_0002.mov", atom("ftyp", "qt  ")).string(), ""},
      {"Interview", dir.write("interview.mov", media_with_ingredients({{"c", "/cards/CANON_C70_CLOG3.mov"}})).string(), ""},
      {"Mixed", dir.write("mixed.mov", media_with_ingredients({{"a", "/cards/CANON_C70_CLOG3.mov"},
                                                               {"b", "/cards/DJI_MAVIC_DLOG.mov"}}))
                    .string(),
       ""},
  };
  built.scenario = camera_scenario("acescct", built.clips, {0, 1, 2, 3});
  return built;
}

}  // namespace corvane::test
