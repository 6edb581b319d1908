// The colour workflows' Resolve lookups and writers against the stand-in Resolve.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_resolve.h"
#include "resolve_control/clip_props.h"
#include "resolve_control/color_inherit.h"
#include "resolve_control/color_management.h"
#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/logic.h"
#include "resolve_control/media_import.h"
#include "resolve_control/output_sizing.h"
#include "resolve_control/timeline_format.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::py_quote;
using Texts = std::vector<std::string>;

// The clip's name text, "?" when GetName answers something that is not text, or the call's error
// text.
std::string name_of(PyObject* object) {
  auto name = py::call_method(object, "GetName");
  return name ? py::text_of(name->get()).value_or("?") : name.error().full();
}

// The stand-in loaded with the "colour" scenario and the interpreter lock held, as inside a
// Resolve operation.
class Workflow : public ::testing::Test {
 protected:
  // The scenario is loaded before the interpreter lock is taken, and each test runs with the lock
  // held.
  void SetUp() override {
    fake_.emplace("colour");
    gil_.emplace();
  }
  // The lock is released here, before the fixture and its FakeResolve are destroyed.
  void TearDown() override { gil_.reset(); }

  FakeResolve& fake() { return *fake_; }
  // Evaluates a Python expression in the scenario and holds a reference to its result.
  py::Ref obj(const std::string& expression) { return fake_->object(expression); }
  py::Ref project() { return obj("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()"); }
  py::Ref media_pool() { return obj("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject().GetMediaPool()"); }
  py::Ref resolve() { return obj("drs.scriptapp('Resolve')"); }
  py::Ref timeline(const std::string& name) {
    // Wraps the scenario's timeline entity in the API object that the library calls receive.
    return obj("drs.api.TimelineApi(fake.world, fake.timeline(" + py_quote(name) + "))");
  }
  py::Ref clip(const std::string& name) {
    return obj("drs.api.MediaPoolItem(fake.world, fake.clip(" + py_quote(name) + "))");
  }
  py::Ref item(const std::string& uid) {
    // Wraps the timeline item with the given uid, wherever it sits, in the API object.
    return obj("drs.api.TimelineItem(fake.world, " + item_entity(uid) + ")");
  }
  // The timeline that holds the item.
  py::Ref item_timeline(const std::string& uid) {
    return obj("drs.api.TimelineApi(fake.world, " + item_entity(uid) + ".timeline)");
  }
  static std::string item_entity(const std::string& uid) {
    // Searches every timeline's items in order. next raises in Python when no item has that uid.
    return "next(i for t in fake.project().timelines for i in t.items_in_order() if i.uid == " + py_quote(uid) + ")";
  }
  // Every GetClipProperty call answers from `props` (a Python dict literal); a missing key is None.
  void clip_properties(const std::string& props) {
    // The hook stays installed until clear_faults, so tests clear faults before installing a new
    // dict.
    fake_->exec("props = " + props + "\nfake.fault('GetClipProperty', hook=lambda w, *a: props.get(a[0]) if a else dict(props))");
  }
  // The log lines of `method` calls, "Kind[label].Method(args)".
  Texts calls_of(const std::string& method) {
    Texts out;
    for (const std::string& line : fake_->calls()) {
      // The method name is matched between "." and "(", so a call of a longer method name with the
      // same prefix is not counted.
      if (line.find("." + method + "(") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // Swaps the items (by uid) to `idt` in one batch; per item the name of the clip it then
  // plays, or the error.
  Texts swap_batch(const Texts& uids, const char* idt, IdtVariantCache& cache) {
    // The app and the pool are fetched once per batch, and the same cache is passed to every swap.
    // That shared cache lets a later item reuse a variant made for an earlier one.
    Texts out;
    py::Ref app = resolve();
    py::Ref pool = media_pool();
    for (const std::string& uid : uids) {
      py::Ref target = item(uid);
      py::Ref on = item_timeline(uid);
      auto source = py::call_method(target.get(), "GetMediaPoolItem");
      // The source clip's IDT property, if one is found, gives the key that the swap prefers to
      // write.
      auto preferred = find_idt_clip_property(source->get());
      auto swapped = swap_item_idt(app.get(), pool.get(), on.get(), target.get(), source->get(), idt,
                                   preferred ? std::optional(preferred->key) : std::nullopt, cache);
      // On success the result is the clip the swapped item now plays.
      out.push_back(swapped ? name_of(py::call_method(swapped->get(), "GetMediaPoolItem")->get())
                            : swapped.error().full());
    }
    return out;
  }

  std::optional<FakeResolve> fake_;

  std::optional<py::GilGuard> gil_;
};

// An entry shows as "key=value", and a missing one as "absent".
std::string shown(const std::optional<SettingEntry>& entry) {
  return entry ? entry->key + "=" + entry->value : "absent";
}

TEST_F(Workflow, FindIdtClipProperty) {
  // The table expects a named input colour space to win over a blank IDT, while a blank IDT alone
  // is still found. Output, timeline, display and LUT keys never count, and "input transform" wins
  // over "Color Space". A non-text key makes the whole answer absent, a bool True shows as "1",
  // and a key keeps its surrounding spaces.
  const std::pair<const char*, const char*> cases[] = {
      {"{'IDT': '', 'input color space': 'Rec.709'}", "input color space=Rec.709"},
      {"{'IDT': ''}", "IDT="},
      {"{'Output IDT': 'a', 'Timeline Input': 'b', 'display idt': 'c', 'lut_idt': 'd'}", "absent"},
      {"{'Color Space': 'a', 'input transform': 'b'}", "input transform=b"},
      {"{'Color Space': 'a'}", "Color Space=a"},
      {"{'idt_x': 'a', 'some': None}", "absent"},
      {"{'Input Color Space': 'Rec.709', 'x': None}", "Input Color Space=Rec.709"},
      {"{'input_color_space': 'S', 'aces idt': 'T'}", "input_color_space=S"},
      {"{1: 'x', 'IDT': 'A'}", "absent"},
      {"{'IDT': True}", "IDT=1"},
      {"{' ACES Input Transform ': 'x'}", " ACES Input Transform =x"},
      {"{'input colour space': ''}", "absent"},
      {"{'my idt': 'a', 'other idt': 'b'}", "my idt=a"},
      {"{'Clip Name': 'A'}", "absent"},
  };
  py::Ref a001 = clip("A001");
  for (const auto& [props, expected] : cases) {
    SCOPED_TRACE(props);
    fake().exec("fake.clear_faults()");
    clip_properties(props);
    EXPECT_EQ(shown(find_idt_clip_property(a001.get())), expected);
  }
  fake().exec("fake.clear_faults()");
  // A list instead of a dict gives no property.
  fake().fault_value("GetClipProperty", "['IDT']");
  EXPECT_EQ(shown(find_idt_clip_property(a001.get())), "absent");
}

TEST_F(Workflow, ItemHasIdtAndInputTransformProperty) {
  // The IDT comparison ignores surrounding spaces and case, and a blank IDT never matches.
  EXPECT_TRUE(item_has_idt(clip("A002").get(), " arri LOGC3 "));
  EXPECT_FALSE(item_has_idt(clip("A002").get(), "  "));
  EXPECT_TRUE(item_has_idt(clip("A001").get(), "rec.709"));
  // Once the properties read only {'IDT': ''}, A001 matches nothing, not even the Rec.709 it
  // matched before.
  clip_properties("{'IDT': ''}");
  EXPECT_FALSE(item_has_idt(clip("A001").get(), ""));
  EXPECT_FALSE(item_has_idt(clip("A001").get(), "Rec.709"));

  fake().exec("fake.clear_faults()");
  // colorAcesIDT is chosen over a named Input Transform and a blank IDT.
  clip_properties("{'IDT': ' ', 'Input Transform': 'Sony', 'colorAcesIDT': 'ARRI'}");
  EXPECT_EQ(shown(find_input_transform_property(clip("A001").get())), "colorAcesIDT=ARRI");
  fake().exec("fake.clear_faults()");
  // "Input Transform" alone is not taken by this lookup.
  clip_properties("{'Input Transform': 'Sony', 'x': None}");
  EXPECT_EQ(shown(find_input_transform_property(clip("A001").get())), "absent");
}

TEST_F(Workflow, FilePathFrameRateAndSourceKey) {
  py::Ref a001 = clip("A001");
  // The first non-blank path is taken and trimmed, Proxy Media Path is passed over, and a number
  // is turned into text.
  const std::pair<const char*, const char*> paths[] = {
      {"{'File Path': '   ', 'Clip Path': ' /a/b.mov '}", "/a/b.mov"},
      {"{'File Path': '', 'Proxy Media Path': '/p', 'Original File Path': ' /o '}", "/o"},
      {"{'File Path': None, 'Clip Path': 3}", "3"},
      {"{}", "absent"},
  };
  for (const auto& [props, expected] : paths) {
    SCOPED_TRACE(props);
    fake().exec("fake.clear_faults()");
    clip_properties(props);
    EXPECT_EQ(clip_file_path(a001.get()).value_or("absent"), expected);
  }
  // A rate may be a fraction. Keys are read without regard to case, and an unreadable value makes
  // the next key be tried. Speed is no rate key, so the last case yields nothing.
  const std::pair<const char*, double> rates[] = {
      {"{'FPS': '25'}", 25.0},
      {"{'FPS': 'n/a', 'Frame Rate': '24000/1001'}", 24000.0 / 1001.0},
      {"{'FPS': '', 'fps': '30'}", 30.0},
      {"{'FPS': None, 'frame RATE': 'x', 'Speed': '50'}", 0.0},
  };
  for (const auto& [props, expected] : rates) {
    SCOPED_TRACE(props);
    fake().exec("fake.clear_faults()");
    clip_properties(props);
    EXPECT_EQ(read_clip_fps(a001.get()).value_or(0.0), expected);
  }
  fake().exec("fake.clear_faults()");
  // A001 and A002 differ only in the case and spaces of their paths. B001 has no path and a padded
  // media id.
  fake().exec("fake.clip('A001').properties['File Path'] = ' /Media/A.MOV '\n"
              "fake.clip('A002').properties['File Path'] = '/media/a.mov'\n"
              "del fake.clip('B001').properties['File Path']\nfake.clip('B001').media_id = ' MID-7 '");
  // The key is the path trimmed and lowercased, so the two clips share one source.
  EXPECT_EQ(media_source_key(clip("A001").get()), media_source_key(clip("A002").get()));
  EXPECT_EQ(media_source_key(clip("B001").get()).value_or("absent"), "mid-7");
  fake().fault_value("GetMediaId", "'  '", "B001");
  // A blank media id leaves no key at all.
  EXPECT_EQ(media_source_key(clip("B001").get()).value_or("absent"), "absent");
}

TEST_F(Workflow, ClipResolution) {
  py::Ref a001 = clip("A001");
  // Without a hook the scenario's own resolution is read.
  EXPECT_EQ(read_current_clip_resolution(a001.get()), (Resolution{1920, 1080}));
  // A lowercase key and spaces around the "x" are still parsed.
  clip_properties("{'resolution': '4096 x 2160'}");
  EXPECT_EQ(read_current_clip_resolution(a001.get()), (Resolution{4096, 2160}));
  fake().exec("fake.clear_faults()");
  clip_properties("{'Resolution': 'unknown'}");
  EXPECT_EQ(read_current_clip_resolution(a001.get()), std::nullopt);
}

TEST_F(Workflow, UidIndexAndItemLookup) {
  // B001's uid normalises to A001's key, so the index holds 2 entries.
  fake().exec("fake.clip('B001').uid = ' MP-A001 '");
  UidIndex index = index_media_pool_by_uid(media_pool().get());
  ASSERT_EQ(index.size(), 2u);
  ASSERT_TRUE(index.contains("mp-a001"));
  // The returned unique id is trimmed and lowercased.
  EXPECT_EQ(item_unique_id(index["mp-a001"].get()), "mp-a001");

  // Nothing under the root: the current folder is read instead.
  fake().fault_value("GetRootFolder", "None");
  // The current folder is set to the root's first subfolder, which gives 1 indexed clip.
  fake().exec("p = fake.project(); p.current_folder = p.root.folders[0]");
  index = index_media_pool_by_uid(media_pool().get());
  EXPECT_EQ(index.size(), 1u);

  py::Ref edit = timeline("Edit");
  // The uid being looked up is trimmed and lowercased as well, while a blank or unknown uid finds
  // nothing.
  auto found = find_timeline_item_by_uid(edit.get(), "  TI-2 ");
  ASSERT_TRUE(found);
  EXPECT_EQ(item_unique_id(found->get()), "ti-2");
  EXPECT_FALSE(find_timeline_item_by_uid(edit.get(), "   "));
  EXPECT_FALSE(find_timeline_item_by_uid(edit.get(), "ti-9"));
}

TEST_F(Workflow, CurrentSourceClip) {
  py::Ref edit = timeline("Edit");
  // This local lambda shadows the free name_of and takes a Result, so a lookup error is shown as
  // its own text.
  auto name_of = [&](const Result<py::Ref>& clip) -> std::string {
    if (!clip) return clip.error().full();
    auto name = py::call_method(clip->get(), "GetName");
    return py::text_of(name->get()).value_or("?");
  };
  EXPECT_EQ(name_of(current_source_clip(edit.get())), "A001");
  fake().exec("fake.timeline('Edit').tracks[1].reverse()");
  fake().fault_value("GetCurrentVideoItem", "None");
  EXPECT_EQ(name_of(current_source_clip(edit.get())), "A002");  // first item of track 2; track 1 is empty
  fake().exec("fake.timeline('Edit').tracks = [[]]");
  EXPECT_EQ(name_of(current_source_clip(edit.get())), "No video items found");
  fake().exec("fake.clear_faults()");
  py::Ref other = timeline("Other");
  fake().fault_raise("GetMediaPoolItem");
  // fault_raise with no message raises with the text "boom".
  EXPECT_EQ(name_of(current_source_clip(other.get())), "GetMediaPoolItem failed: FakeResolveError: boom");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetMediaPoolItem", "None");
  // A None answer from GetMediaPoolItem is its own error, apart from a raising call.
  EXPECT_EQ(name_of(current_source_clip(other.get())), "MediaPoolItem not found");
}

TEST_F(Workflow, VideoTrackItemsInRecordOrder) {
  // Track 1 now holds ti-0 at the same start as ti-1 on track 2.
  fake().exec("fake.timeline('Edit').tracks[0] = [drs.world.Item(fake.world, fake.timeline('Edit'), 1, "
              "{'uid': 'ti-0'}, 86400, fake.clip('B001'))]");
  auto items = list_video_track_items(timeline("Edit").get());
  ASSERT_TRUE(items);
  Texts order;
  for (const VideoTrackItem& entry : *items) {
    order.push_back(*item_unique_id(entry.item.get()) + "@" + std::to_string(entry.start) + "/" +
                    std::to_string(entry.track) + "/" + std::to_string(entry.position));
  }
  // Items are ordered by start and then by track, and position is the index within the track: ti-0
  // comes before ti-1 at start 86400.
  EXPECT_EQ(order, (Texts{"ti-0@86400/1/0", "ti-1@86400/2/0", "ti-2@86448/2/1", "ti-3@86472/2/2"}));

  fake().fault_raise("GetStart", "ti-2", "gone");
  // A raising GetStart gives the exception text without a method prefix.
  EXPECT_EQ(list_video_track_items(timeline("Edit").get()).error().full(), "FakeResolveError: gone");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetStart", "'soon'", "ti-3");
  EXPECT_EQ(list_video_track_items(timeline("Edit").get()).error().full(), "GetStart returned non-numeric");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetStart", "'86500.6'", "ti-3");
  // A numeric text start is accepted and rounded to the nearest frame, so '86500.6' becomes 86501.
  EXPECT_EQ(list_video_track_items(timeline("Edit").get())->back().start, 86501);
}

TEST_F(Workflow, TimelineSettingsWithProjectFallback) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{1920, 1080, 24000, 1001, false}));
  fake().exec("fake.project().settings.values.update(timelineFrameRate='25', timelineResolutionWidth='0')");
  // With the timeline's reads failing, the project answers. Its width '0' becomes no width, and
  // '25' becomes 25/1.
  fake().fault_raise("GetSetting", "Edit");
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{std::nullopt, 1080, 25, 1, false}));
  fake().fault_raise("GetSetting", "Grade");
  // With both sides failing, the rate defaults to 24/1 and no size is known.
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{std::nullopt, std::nullopt, 24, 1, false}));
}

TEST_F(Workflow, ProjectColorSettings) {
  auto settings = read_project_color_settings(project().get());
  ASSERT_TRUE(settings);
  // The map holds the project's colour keys, but not timelineFrameRate, although the project has
  // that setting.
  EXPECT_EQ(settings->at("colorAcesIDT"), "Sony SLog3 SGamut3.Cine");
  EXPECT_TRUE(settings->contains("separateColorSpaceAndGamma"));
  EXPECT_FALSE(settings->contains("timelineFrameRate"));
  fake().fault_value("GetSetting", "[]", "Grade");
  // A non-dict answer and a raising call give different errors.
  EXPECT_EQ(read_project_color_settings(project().get()).error().full(), "GetSetting did not return dict");
  fake().exec("fake.clear_faults()");
  fake().fault_raise("GetSetting", "Grade");
  EXPECT_EQ(read_project_color_settings(project().get()).error().full(), "GetSetting failed: FakeResolveError: boom");
}

struct WorkflowCase {
  const char* name;
  const char* setup;  // Python run on the scenario
  const char* map;    // Python dict literal handed in as the colour settings map
  ColorWorkflow expected;
};

TEST_F(Workflow, DetectColorWorkflow) {
  // Removes the colour-science mode from both sides, so the settings map alone decides.
  const char* no_science =
      "for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
      "    s.values.pop('colorScienceMode', None)\n";
  // The timeline's value comes first, and an unknown value gives Other without asking the project.
  // A raising timeline read lets the project decide, and colorManagedMode, read later, overrides
  // the mode. In the map, ACES names with a value and DRT names not valued none decide. Automatic
  // management needs a DRT key present.
  const WorkflowCase cases[] = {
      {"timeline says ACES", "", "{}", ColorWorkflow::Aces},
      {"timeline says RCMv2", "fake.timeline('Edit').settings.values['colorScienceMode'] = 'davinciYRGBColorManagedv2'",
       "{}", ColorWorkflow::Rcmv2},
      {"unknown timeline value: no project fallback for that name",
       "fake.timeline('Edit').settings.values['colorScienceMode'] = 'DaVinci YRGB'", "{}", ColorWorkflow::Other},
      {"raising timeline: the project decides", "fake.fault('GetSetting', target='Edit', raises='x')", "{}",
       ColorWorkflow::Aces},
      {"later name decides", "fake.timeline('Edit').settings.values.update(colorScienceMode='DaVinci YRGB', "
                             "colorManagedMode='DaVinci YRGB Color Managed v2')", "{}", ColorWorkflow::Rcmv2},
      {"map names decide", no_science, "{'colorScience': 'ACEScc'}", ColorWorkflow::Aces},
      {"output DRT", no_science, "{'inputDRT': 'None', 'outputDRT': 'DaVinci'}", ColorWorkflow::Rcmv2},
      {"no DRTs", no_science, "{'inputDRT': 'None', 'outputDRT': 'none ', 'isAutoColorManage': '0'}",
       ColorWorkflow::Other},
      {"an ACES name with a value", no_science, "{'inputDRT': 'None', 'colorAcesIDT': 'x'}", ColorWorkflow::Aces},
      {"automatic management without a DRT name", no_science, "{'isAutoColorManage': '1'}", ColorWorkflow::Other},
      {"automatic management with a DRT name", no_science, "{'isAutoColorManage': '1', 'InputDRT': ''}",
       ColorWorkflow::Rcmv2},
      {"ACES name valued none", no_science, "{'colorAcesODT': 'NONE'}", ColorWorkflow::Other},
  };
  for (const WorkflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloading resets the scenario between cases.
    fake().load("colour");
    fake().exec(c.setup);
    ColorSettingsMap map;
    py::Ref dict = obj(c.map);
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict.get(), &pos, &key, &value)) map[*py::text_of(key)] = *py::text_of(value);
    EXPECT_EQ(detect_color_workflow(timeline("Edit").get(), project().get(), map), c.expected);
  }
}

TEST_F(Workflow, AcesOdtWriterOrder) {
  py::Ref edit = timeline("Edit");
  // A blank value writes nothing and returns false.
  EXPECT_FALSE(set_project_aces_odt(edit.get(), {}, "  "));
  EXPECT_TRUE(calls_of("SetSetting").empty());

  // The value is trimmed. Both writes are expected here, and the stored colorAcesODT holds the
  // value.
  EXPECT_TRUE(set_project_aces_odt(edit.get(), {"acesODT"}, " P3-D65 "));
  EXPECT_EQ(calls_of("SetSetting"), (Texts{"Timeline[Edit].SetSetting('acesODT', 'P3-D65')",
                                           "Timeline[Edit].SetSetting('colorAcesODT', 'P3-D65')"}));
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['colorAcesODT']"), "P3-D65");

  fake().clear_calls();
  fake().fault_value("SetSetting", "'no'", "Edit");
  // When every write is refused, the caller's keys are tried in their order, then the remaining
  // fixed names. colorAcesODT is written once, at the place the caller gave it.
  EXPECT_FALSE(set_project_aces_odt(edit.get(), {"myOutputDeviceTransform", "colorAcesODT"}, "X"));
  Texts names;
  for (const std::string& line : calls_of("SetSetting")) names.push_back(line.substr(line.find('(') + 1));
  EXPECT_EQ(names, (Texts{"'myOutputDeviceTransform', 'X')", "'colorAcesODT', 'X')", "'colorAcesOutputTransform', 'X')",
                          "'acesODT', 'X')", "'acesOutputTransform', 'X')", "'outputDeviceTransform', 'X')",
                          "'deviceOutputTransform', 'X')"}));
}

TEST_F(Workflow, FrameRateWrites) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  // Resolve takes a flag only as text: the bool and the number are refused before "1".
  fake().exec("fake.timeline('Edit').settings.rules['timelineFrameRate'] = {'accept': ['29.97']}");
  ASSERT_TRUE(set_timeline_frame_rate(edit.get(), grade.get(), 30000, 1001, true));
  // The own-settings flags come first, each as text and then as a number. The rate is offered as
  // '29.97 DF' before '29.97', and the drop-frame flag as True, 1 and then '1'.
  EXPECT_EQ(calls_of("SetSetting"),
            (Texts{"Timeline[Edit].SetSetting('useProjectSettings', '0')", "Timeline[Edit].SetSetting('useProjectSettings', 0)",
                   "Timeline[Edit].SetSetting('useCustomSettings', '1')", "Timeline[Edit].SetSetting('useCustomSettings', 1)",
                   "Timeline[Edit].SetSetting('timelineFrameRate', '29.97 DF')",
                   "Timeline[Edit].SetSetting('timelineFrameRate', '29.97')",
                   "Timeline[Edit].SetSetting('timelineDropFrameTimecode', True)",
                   "Timeline[Edit].SetSetting('timelineDropFrameTimecode', 1)",
                   "Timeline[Edit].SetSetting('timelineDropFrameTimecode', '1')"}));
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['timelineDropFrameTimecode']"), "1");

  // The project's rate is fixed once it holds media; a project without media takes it.
  fake().clear_calls();
  fake().exec("fake.timeline('Edit').settings.rules['timelineFrameRate'] = {'accept': []}");
  // A refused timeline rate is an error, and the project's rate stays as it was while the project
  // holds media.
  EXPECT_EQ(set_timeline_frame_rate(edit.get(), grade.get(), 25, 1, false).error().full(), "SetSetting returned false");
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineFrameRate']"), "23.976");
  fake().exec("fake.project().root.clips.clear()\nfake.project().root.folders.clear()");
  ASSERT_TRUE(set_timeline_frame_rate(edit.get(), grade.get(), 25, 1, false));
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineFrameRate']"), "25");
  // Without drop frame, the flag is written as '0' on the timeline last.
  EXPECT_EQ(calls_of("SetSetting").back(), "Timeline[Edit].SetSetting('timelineDropFrameTimecode', '0')");

  // A timeline whose GetSetting fails gets no drop-frame write; the project does.
  fake().clear_calls();
  fake().fault_raise("GetSetting", "Edit");
  fake().exec("fake.project().settings.rules['timelineFrameRate'] = {'accept': []}");
  EXPECT_EQ(set_timeline_frame_rate(edit.get(), grade.get(), 24, 1, false).error().full(), "SetSetting returned false");
  // With the timeline's reads failing, the drop-frame write goes to the project instead.
  EXPECT_EQ(calls_of("SetSetting").back(), "Project[Grade].SetSetting('timelineDropFrameTimecode', '0')");
  EXPECT_EQ(fake().count("SetSetting"), 4 + 1 + 1 + 3);

  fake().clear_calls();
  // A zero rate is refused before any write is made.
  EXPECT_EQ(set_timeline_frame_rate(edit.get(), grade.get(), 0, 1, false).error().full(), "Invalid frame rate: 0/1");
  EXPECT_EQ(fake().count("SetSetting"), 0);
}

TEST_F(Workflow, ResolutionWrites) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  EXPECT_TRUE(set_timeline_resolution(edit.get(), grade.get(), 3840, 2160));
  // A successful write lands on the timeline only, and the project keeps its own width.
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['timelineResolutionWidth']"), "3840");
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineResolutionWidth']"), "1920");

  fake().exec("fake.timeline('Edit').settings.rules.update(timelineResolutionWidth={'ignore_writes': True}, "
              "timelineResolutionHeight={'ignore_writes': True})");
  EXPECT_EQ(set_timeline_resolution(edit.get(), grade.get(), 1280, 720).error().full(), "SetSetting returned false");
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineResolutionWidth']"), "1280");

  // The read-back asks the project only when the timeline's call raises.
  fake().exec("fake.fault('GetSetting', target='Edit', raises='x')");
  // Here the read-back comes from the project, which holds what was written to it.
  EXPECT_TRUE(set_timeline_resolution(edit.get(), grade.get(), 2048, 1080));

  fake().clear_calls();
  EXPECT_EQ(set_timeline_resolution(edit.get(), grade.get(), 0, 1080).error().full(), "Invalid resolution: 0x1080");
  // A zero dimension is refused before any call reaches Resolve.
  EXPECT_TRUE(fake().calls().empty());
}

TEST_F(Workflow, SdiLinkWrites) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  // In the plain scenario no link key is written at all.
  EXPECT_FALSE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(fake().count("SetSetting"), 0);

  // Settings lists come back empty and every single read gives None, so every candidate is
  // offered. The expected count is written as a product.
  fake().exec("fake.fault('GetSetting', hook=lambda w, *a: {} if not a else None)");
  EXPECT_FALSE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(fake().count("SetSetting"), 10 * 10 * 2);

  fake().clear_calls();
  fake().exec("fake.project().settings.rules['videoMonitorLinkMode'] = {'accept': ['Quad_Link']}");
  // Writing stops at the first accepted text, the fourth offer.
  EXPECT_TRUE(write_sdi_link_values(grade.get(), "videoMonitorLinkMode", SdiLinkMode::Quad));
  EXPECT_EQ(calls_of("SetSetting").back(), "Project[Grade].SetSetting('videoMonitorLinkMode', 'Quad_Link')");
  EXPECT_EQ(fake().count("SetSetting"), 4);

  fake().clear_calls();
  // An int-only rule accepts the number 2, which the candidates include.
  fake().exec("fake.timeline('Edit').settings.rules['videoMonitorSDIConfig'] = {'accept': [2], 'accept_types': ['int']}");
  EXPECT_TRUE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(calls_of("SetSetting").back(), "Timeline[Edit].SetSetting('videoMonitorSDIConfig', 2)");
}

TEST_F(Workflow, OutputSizingThroughKeySets) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  // A timeline that reports only one key of the pair: the pair goes to the project.
  fake().exec("fake.project().settings.values.update(outputResolutionWidth='1920', outputResolutionHeight='1080')\n"
              "fake.timeline('Edit').settings.values.update(outputResolutionWidth='1920', outputResolutionHeight='1080')\n"
              "fake.fault('GetSetting', kind='Timeline', hook=lambda w, *a: w._e.settings.answer(*a) if a else "
              "{k: v for k, v in w._e.settings.answer().items() if k != 'outputResolutionHeight'})");
  // 3000x2000 does not fit in 1920x1080, and the expected result picks 3840x2160.
  OutputSizingResult result = apply_output_sizing(edit.get(), grade.get(), 3000, 2000, {{1920, 1080}, {3840, 2160}});
  EXPECT_EQ(result, (OutputSizingResult{true, 3840, 2160, false, 3840, 2160}));
  EXPECT_EQ(fake().eval("fake.project().settings.values['outputResolutionHeight']"), "2160");
  // The pair went to the project, and the timeline's width stays 1920.
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['outputResolutionWidth']"), "1920");
}

TEST_F(Workflow, MonitorFormatWithEmptyKeySets) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  fake().exec("fake.timeline('Edit').settings.values['timelineFrameRate'] = '29.97 DF'\n"
              "fake.timeline('Edit').settings.rules['videoMonitorFormat'] = {'accept': ['UHD 2160p 29.97 DF']}\n"
              "fake.fault('GetSetting', hook=lambda w, *a: {} if not a else w._e.settings.get(a[0]))");
  OutputSizingResult result = apply_output_sizing(edit.get(), grade.get(), 1920, 1080, {{1920, 1080}, {3840, 2160}});
  EXPECT_EQ(result, (OutputSizingResult{false, 1920, 1080, true, 3840, 2160}));

  Texts formats;
  Texts sizes;
  for (const std::string& line : calls_of("SetSetting")) {
    // 48 and 52 are the lengths of the prefixes, so only the quoted value and the closing bracket
    // remain.
    if (line.starts_with("Timeline[Edit].SetSetting('videoMonitorFormat', ")) formats.push_back(line.substr(48));
    if (line.starts_with("Project[Grade].SetSetting('videoMonitorResolution', ")) sizes.push_back(line.substr(52));
  }
  EXPECT_EQ(Texts(formats.begin(), formats.begin() + 6),
            (Texts{"'HD 1080p')", "'HD 1080p 29.97')", "'HD 1080p 30')", "'HD 1080p 29.97 DF')", "'HD 1080p 30 DF')",
                   "'1080p')"}));
  // The formats end with the UHD text, the only one the rule accepts.
  EXPECT_EQ(formats.back(), "'UHD 2160p 29.97 DF')");
  EXPECT_EQ(sizes, (Texts{"'3840x2160')", "'3840 x 2160')"}));
  // Every output single name was offered both texts on the timeline and then on the project.
  std::size_t offers = 0;
  for (const std::string& line : calls_of("SetSetting")) {
    if (line.find("SetSetting('outputFormatResolution', ") != std::string::npos) ++offers;
  }
  EXPECT_EQ(offers, 4u);
}


struct SwapTakeCase {
  const char* name;
  const char* setup;     // Python run before the swap
  const char* expected;  // the error text, or "ok"
};

TEST_F(Workflow, SwapTakeSteps) {
  // Each step of the swap has its own error text. A track index of 0 is clamped to 1, and so is an
  // index that is not a number. A selected clip with an empty id still passes verification.
  const SwapTakeCase cases[] = {
      {"plain swap", "", "ok"},
      {"start raises", "fake.fault('GetStart', raises='x')", "GetStart failed"},
      {"start not numeric", "fake.fault('GetStart', value='x')", "GetStart failed"},
      {"source start raises", "fake.fault('GetSourceStartFrame', raises='x')", "GetSourceStartFrame failed"},
      {"source end none", "fake.fault('GetSourceEndFrame', value=None)", "GetSourceEndFrame failed"},
      {"track raises", "fake.fault('GetTrackTypeAndIndex', raises='gone')", "FakeResolveError: gone"},
      {"audio item", "fake.fault('GetTrackTypeAndIndex', value=('audio', 1))", "Timeline item is not video"},
      {"track as text", "fake.fault('GetTrackTypeAndIndex', value='video')",
       "GetTrackTypeAndIndex returned unexpected format"},
      {"short list", "fake.fault('GetTrackTypeAndIndex', value=['video'])", "IndexError: list index out of range"},
      // The item sits on track 2: a track reported as 0 is clamped to 1, where the swapped item
      // is then not found.
      {"track 0 is clamped", "fake.fault('GetTrackTypeAndIndex', value=('VIDEO', 0))",
       "Timeline item not found after take swap (track 1, record 86472)"},
      {"list with odd index", "fake.fault('GetTrackTypeAndIndex', value=['Video', 'x'])",
       "Timeline item not found after take swap (track 1, record 86472)"},
      {"list with the right index", "fake.fault('GetTrackTypeAndIndex', value=['Video', 2])", "ok"},
      {"add raises", "fake.fault('AddTake', raises='x')", "AddTake failed: FakeResolveError: x"},
      {"add answers none", "fake.fault('AddTake', value=None)", "AddTake returned false"},
      // With no count at all, the added take cannot be found again.
      {"count raises", "fake.fault('GetTakesCount', raises='x')",
       "GetTakesCount failed (added take left on timeline item)"},
      {"count zero", "fake.fault('GetTakesCount', value=0)", "GetTakesCount returned 0"},
      {"select raises", "fake.fault('SelectTakeByIndex', raises='x')", "SelectTakeByIndex failed: FakeResolveError: x"},
      {"select false", "fake.fault('SelectTakeByIndex', value=False)", "SelectTakeByIndex returned false"},
      {"finalize raises", "fake.fault('FinalizeTake', raises='x')", "FinalizeTake failed: FakeResolveError: x"},
      {"finalize false", "fake.fault('FinalizeTake', value='no')", "FinalizeTake returned false"},
      {"item raises", "fake.fault('GetMediaPoolItem', raises='x')",
       "GetMediaPoolItem after take swap failed: FakeResolveError: x"},
      {"item none", "fake.fault('GetMediaPoolItem', value=None)", "GetMediaPoolItem after take swap returned None"},
      {"other clip selected", "fake.fault('GetMediaPoolItem', value=drs.api.MediaPoolItem(fake.world, fake.clip('A002')))",
       "Take swap verification failed: selected_uid=mp-a002 expected_uid=mp-b001"},
      {"selected clip without id", "fake.fault('GetUniqueId', target='mp-b001', value='')", "ok"},
  };
  for (const SwapTakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake().load("colour");
    fake().exec(c.setup);
    py::Ref variant = clip("B001");
    py::Ref target = item("ti-3");
    // Standard error is captured because the swap logs its steps there.
    testing::internal::CaptureStderr();
    auto swapped = swap_take(timeline("Edit").get(), target.get(), variant.get());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(swapped ? "ok" : swapped.error().full(), c.expected);
    if (std::string(c.name) == "plain swap") {
      EXPECT_EQ(fake().eval("next(i for i in fake.timeline('Edit').tracks[1] if i.uid == 'ti-3').clip.name"), "B001");
      // The take covers the source range 0 to 24 read from the item.
      EXPECT_EQ(calls_of("AddTake"), (Texts{"TimelineItem[ti-3].AddTake(MediaPoolItem(B001), 0, 24)"}));
      EXPECT_NE(log.find("[idt] Take swap: track=2, record=86472, source=0..24\n"), std::string::npos) << log;
      EXPECT_NE(log.find("[idt] Take swap finalized: takes_count=2, selected_uid=mp-b001\n"), std::string::npos);
    }
    if (std::string(c.name) == "track 0 is clamped") {
      // The clamping and the parsed track are logged in that order.
      EXPECT_NE(log.find("[idt] Track index clamped from 0 to 1\n[idt] Track info parsed: type=VIDEO, index=1\n"),
                std::string::npos)
          << log;
    }
    if (std::string(c.name) == "audio item") {
      // An audio item is refused before any take is added.
      EXPECT_EQ(fake().count("AddTake"), 0);
    }
    if (std::string(c.name) == "count zero") {
      // No take selector after AddTake: nothing was added, so no take is deleted.
      EXPECT_EQ(fake().count("DeleteTakeByIndex"), 0);
    }
  }
}

// A swap that fails after AddTake leaves the item as it was: the added take goes again, and a
// FinalizeTake that made the item play another clip than the variant is swapped back.
TEST_F(Workflow, AFailedSwapUndoesWhatItBegan) {
  struct Case {
    const char* name;
    const char* setup;
    const char* expected;
    const char* takes_after;  // the clips of the item's takes
    const char* played_after;
    // The source range the item should keep, unchanged by default.
    const char* range_after = "(0, 24)";
  };
  // FinalizeTake that ends with the item playing frames 5 to 9 of A001, whatever take was selected.
  const char* plays_a001 =
      "def plays_a001(w):\n"
      "    e = w._e\n"
      "    e.clip, e.takes, e.take_index = fake.clip('A001'), [], 0\n"
      "    e.source_start, e.source_end = 5, 9\n"
      "    return True\n";
  // A failure after AddTake removes the added take, and a refused delete or a wrong count is added
  // to the error. When FinalizeTake makes the item play another clip, the swap goes back, and the
  // text says when even that failed.
  const Case cases[] = {
      {"count fails once", "fake.fault('GetTakesCount', raises='x', after=1, times=1)", "GetTakesCount failed", "['A002']",
       "A002"},
      {"select refused", "fake.fault('SelectTakeByIndex', value=False, times=1)", "SelectTakeByIndex returned false",
       "['A002']", "A002"},
      {"finalize refused", "fake.fault('FinalizeTake', value=False)", "FinalizeTake returned false", "['A002']", "A002"},
      {"finalize refused, take delete refused",
       "fake.fault('FinalizeTake', value=False)\nfake.fault('DeleteTakeByIndex', value=False)",
       "FinalizeTake returned false (added take left on timeline item)", "['A002', 'B001']", "A002"},
      {"finalize refused, take count wrong after the delete",
       "fake.fault('FinalizeTake', value=False)\nfake.fault('GetTakesCount', value=7, after=2)",
       "FinalizeTake returned false (removal of the added take not confirmed)", "['A002']", "A002"},
      // An item that was a take selector already plays its second take again; the selected
      // take could not be deleted otherwise.
      {"finalize refused on a take selector",
       "e = next(i for i in fake.timeline('Edit').tracks[1] if i.uid == 'ti-3')\n"
       "e.takes, e.take_index = [(e.clip, 0, 24), (fake.clip('A001'), 0, 24)], 2\n"
       "fake.fault('FinalizeTake', value=False)",
       "FinalizeTake returned false", "['A002', 'A001']", "A001"},
      {"another clip finalised", "fake.fault('FinalizeTake', hook=plays_a001, times=1)",
       "Take swap verification failed: selected_uid=mp-a001 expected_uid=mp-b001", "[]", "A002"},
      {"another clip finalised, the way back too", "fake.fault('FinalizeTake', hook=plays_a001)",
       "Take swap verification failed: selected_uid=mp-a001 expected_uid=mp-b001 (timeline item left playing mp-a001)",
       "[]", "A001", "(5, 9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().load("colour");
    // The hook is defined in the scenario before any setup refers to it.
    fake().exec(plays_a001);
    fake().exec(c.setup);
    py::Ref variant = clip("B001");
    py::Ref target = item("ti-3");
    testing::internal::CaptureStderr();
    auto swapped = swap_take(timeline("Edit").get(), target.get(), variant.get());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(swapped ? "ok" : swapped.error().full(), c.expected);
    // The item is found by its record start.
    const std::string ti3 = "next(i for i in fake.timeline('Edit').tracks[1] if i.start == 86472)";
    EXPECT_EQ(fake().eval("[t[0].name for t in " + ti3 + ".takes]"), c.takes_after);
    EXPECT_EQ(fake().eval(ti3 + ".media_pool_item().name"), c.played_after);
    EXPECT_EQ(fake().eval("(" + ti3 + ".source_start, " + ti3 + ".source_end)"), c.range_after);
  }
}

TEST_F(Workflow, RenameIdtVariant) {
  struct Case {
    const char* idt;
    std::optional<std::string> previous, base;
    const char* expected;
  } cases[] = {
      {"Rec.709", "ARRI LogC3", "A002 - ARRI LogC3", "A002 - Rec.709"},
      {"rec.709", std::nullopt, "A002 - REC.709", "A002"},
      {"  ", std::nullopt, std::nullopt, "A002"},
      {"Rec.709", std::nullopt, std::nullopt, "A002 - Rec.709"},
      {"X", "Y", "   ", "A002"},
      {" X ", " y ", " Shot - Y  ", "Shot - X"},
      {"X", "Y", "Shot -Y", "Shot -Y - X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idt);
    fake().load("colour");
    py::Ref a002 = clip("A002");
    // rename_idt_variant returns nothing, so only the clip's name is checked.
    rename_idt_variant(a002.get(), c.idt, c.previous, c.base);
    EXPECT_EQ(name_of(a002.get()), c.expected);
  }
}

TEST_F(Workflow, SetItemIdtCandidates) {
  py::Ref a001 = clip("A001");
  fake().exec("fake.clip('A001').property_rules['IDT'] = {'accept': []}");
  // The given key is written as 'IDT'. When that write is refused, 'Input Color Space' is tried
  // and accepted.
  EXPECT_TRUE(set_item_idt(a001.get(), std::string(" idt "), "Sony"));
  EXPECT_EQ(calls_of("SetClipProperty"), (Texts{"MediaPoolItem[A001].SetClipProperty('IDT', 'Sony')",
                                                "MediaPoolItem[A001].SetClipProperty('Input Color Space', 'Sony')"}));
  fake().clear_calls();
  fake().fault_value("SetClipProperty", "None");
  // With no key, a None answer is taken as success after one write.
  EXPECT_TRUE(set_item_idt(a001.get(), std::nullopt, "Sony"));
  EXPECT_EQ(fake().count("SetClipProperty"), 1);
  fake().exec("fake.clear_faults()");
  fake().fault_value("SetClipProperty", "'false'");
  EXPECT_FALSE(set_item_idt(a001.get(), std::string("Custom IDT"), "Sony"));
  // The text 'false' counts as refusal, so the given key and three more candidates are all tried.
  EXPECT_EQ(fake().count("SetClipProperty"), 1 + 3);
}

TEST_F(Workflow, IdentityKey) {
  // The key is the lowercased path and the trimmed, lowercased IDT, joined by "|".
  EXPECT_EQ(media_pool_identity_key(clip("A001").get(), " Sony ").value(), "/media/a001.mov|sony");
  fake().exec("del fake.clip('A001').properties['File Path']");
  // Without a path, the media id takes its place, then the unique id, and a blank unique id is an
  // error.
  EXPECT_EQ(media_pool_identity_key(clip("A001").get(), "Sony").value(), "media-mp-a001|sony");
  fake().fault_value("GetMediaId", "None");
  EXPECT_EQ(media_pool_identity_key(clip("A001").get(), "Sony").value(), "mp-a001|sony");
  fake().fault_value("GetUniqueId", "'  '");
  EXPECT_EQ(media_pool_identity_key(clip("A001").get(), "Sony").error().full(), "Media pool item key not found");
}

TEST_F(Workflow, SwapBatchDuplicatesOnceThenHitsTheCache) {
  IdtVariantCache cache;
  testing::internal::CaptureStderr();
  // Both items play A001, so one duplicate serves both, and the second item hits the cache.
  EXPECT_EQ(swap_batch({"ti-1", "ti-2"}, "Sony SLog3", cache), (Texts{"A001 - Sony SLog3", "A001 - Sony SLog3"}));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fake().count("AddItemListToMediaPool"), 1);
  // The IDT is set on the duplicate, not on the clip it was made from.
  EXPECT_EQ(fake().eval("fake.clip('A001').properties['IDT']"), "");  // the source clip keeps its IDT
  EXPECT_EQ(fake().eval("fake.clip('A001 - Sony SLog3').properties['IDT']"), "Sony SLog3");
  EXPECT_NE(log.find("[idt] Duplicate attempt (shared logic): path=/media/A001.mov, idt=Sony SLog3\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[idt] IDT variant duplicated: source_uid=mp-a001 -> duplicate_uid=mp-0001 (idt='Sony SLog3')\n"),
            std::string::npos);
  EXPECT_NE(log.find("[idt] IDT variant cache hit: key='/media/a001.mov|sony slog3' uid=mp-0001\n"), std::string::npos);
  EXPECT_NE(log.find("[idt] IDT swap completed with variant uid=mp-0001 (idt='Sony SLog3')\n"), std::string::npos);
  // One cache entry, under the key path|IDT lowercased.
  EXPECT_EQ(cache.variants.size(), 1u);
}

TEST_F(Workflow, SwapBatchRegeneratesAStaleVariant) {
  IdtVariantCache cache;
  EXPECT_EQ(swap_batch({"ti-1"}, "Sony SLog3", cache), (Texts{"A001 - Sony SLog3"}));
  // The variant's IDT is changed outside the cache, so the cached entry no longer holds.
  fake().exec("fake.clip('A001 - Sony SLog3').properties['IDT'] = 'Changed'");
  testing::internal::CaptureStderr();
  EXPECT_EQ(swap_batch({"ti-2"}, "Sony SLog3", cache), (Texts{"A001 - Sony SLog3"}));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[idt] IDT variant cache stale (missing expected IDT), regenerating: "
                     "key='/media/a001.mov|sony slog3'\n"),
            std::string::npos)
      << log;
  // The stale variant is made again, which is a second import.
  EXPECT_EQ(fake().count("AddItemListToMediaPool"), 2);
}

TEST_F(Workflow, SwapBatchTakesAVariantFromTheBin) {
  // A clip with another path but the same IDT is put first, and a clip with the same path padded
  // and uppercased comes last.
  fake().exec("p = fake.project()\n"
              "p.root.clips.insert(0, drs.world.Clip(fake.world, {'name': 'Other file', 'uid': 'mp-x', "
              "'path': '/media/X.mov', 'properties': {'IDT': 'Sony SLog3'}}, p.root))\n"
              "p.root.clips.append(drs.world.Clip(fake.world, {'name': 'A001 graded', 'uid': 'mp-v', "
              "'path': ' /MEDIA/a001.mov ', 'properties': {'IDT': 'sony slog3'}}, p.root))");
  IdtVariantCache cache;
  EXPECT_EQ(swap_batch({"ti-1"}, "Sony SLog3", cache), (Texts{"A001 - Sony SLog3"}));
  // The clip with the matching path and IDT is taken from the bin without importing, and renamed
  // to the variant name.
  EXPECT_EQ(fake().count("AddItemListToMediaPool"), 0);
  EXPECT_EQ(fake().eval("fake.clip('A001 - Sony SLog3').uid"), "mp-v");
}

TEST_F(Workflow, SwapBatchNeverTakesTheSourceAsItsOwnVariant) {
  IdtVariantCache cache;
  // A002 already has ARRI LogC3, yet a duplicate is still made for it.
  EXPECT_EQ(swap_batch({"ti-3"}, "ARRI LogC3", cache), (Texts{"A002 - ARRI LogC3"}));
  EXPECT_EQ(fake().count("AddItemListToMediaPool"), 1);
}

TEST_F(Workflow, SwapBatchMatchesByMediaIdWithoutPaths) {
  // Neither clip has a path. Their media ids match once trimmed and lowercased.
  fake().exec("p = fake.project()\n"
              "del fake.clip('A002').properties['File Path']\n"
              "fake.clip('A002').media_id = 'M-9'\n"
              "p.root.clips.append(drs.world.Clip(fake.world, {'name': 'A002 v', 'uid': 'mp-v', 'media_id': ' m-9 ', "
              "'properties': {'IDT': 'Rec.709'}}, p.root))\n"
              "del fake.clip('A002 v').properties['File Path']");
  IdtVariantCache cache;
  EXPECT_EQ(swap_batch({"ti-3"}, "Rec.709", cache), (Texts{"A002 - Rec.709"}));
  EXPECT_EQ(fake().eval("fake.clip('A002 - Rec.709').uid"), "mp-v");
}

TEST_F(Workflow, SwapBatchErrors) {
  IdtVariantCache cache;
  fake().exec("fake.fault('SetClipProperty', value=False)");
  // A refused IDT write fails the swap, and the duplicate made for it is deleted.
  EXPECT_EQ(swap_batch({"ti-1"}, "Sony SLog3", cache),
            (Texts{"IDT set/verify failed on duplicated media pool item for 'Sony SLog3'"}));
  EXPECT_EQ(fake().eval("len(fake.project().root.clips)"), "2");  // the duplicate went again
  // A failed swap leaves nothing in the cache.
  EXPECT_TRUE(cache.variants.empty());

  fake().exec("fake.clear_faults()\ndel fake.clip('A002').properties['File Path']");
  EXPECT_EQ(swap_batch({"ti-3"}, "Rec.709", cache), (Texts{"Clip file path not found"}));

  fake().exec("fake.fault('AddItemListToMediaPool', value=[])\nfake.fault('ImportMedia', raises='full')");
  // Each import route is tried in turn, and their errors are joined by "; " in that order.
  EXPECT_EQ(swap_batch({"ti-1"}, "Canon Log", cache),
            (Texts{"MediaStorage.AddItemListToMediaPool(itemInfo) (source) failed: MediaStorage.AddItemListToMediaPool"
                   "(itemInfo) returned no media pool items; MediaStorage.AddItemListToMediaPool(paths) (source) "
                   "failed: MediaStorage.AddItemListToMediaPool(paths) returned no media pool items; "
                   "MediaPool.ImportMedia (source) failed: MediaPool.ImportMedia failed: FakeResolveError: full"}));
}

// The duplicate made for a swap that then fails goes again with it; a variant that an earlier
// swap made, or one the item may still hold, stays.
TEST_F(Workflow, SwapBatchDeletesTheDuplicateOfAFailedSwap) {
  struct Case {
    const char* name;
    Texts first;  // swapped before the fault
    const char* setup;
    Texts uids;
    Texts expected;
    int clips_added;
  };
  const Case cases[] = {
      {"refused take, each shot its own duplicate", {}, "fake.fault('AddTake', value=False)", {"ti-1", "ti-2"},
       {"AddTake returned false", "AddTake returned false"}, 0},
      {"refused finalise", {}, "fake.fault('FinalizeTake', value=False)", {"ti-1"}, {"FinalizeTake returned false"}, 0},
      {"take accepted but not added", {}, "fake.fault('AddTake', hook=lambda w, *a: True)", {"ti-1"},
       {"GetTakesCount returned 0"}, 0},
      {"take left on the item", {}, "fake.fault('FinalizeTake', value=False)\nfake.fault('DeleteTakeByIndex', value=False)",
       {"ti-1"}, {"FinalizeTake returned false (added take left on timeline item) (duplicate left in media pool)"}, 1},
      {"refused delete", {}, "fake.fault('FinalizeTake', value=False)\nfake.fault('DeleteClips', value=False)", {"ti-1"},
       {"FinalizeTake returned false (duplicate left in media pool)"}, 1},
      {"variant of an earlier swap", {"ti-1"}, "fake.fault('AddTake', value=False)", {"ti-2"}, {"AddTake returned false"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().load("colour");
    // The clip count is taken before the first swap, so every duplicate left in the pool shows in
    // the difference.
    const int before = fake().clip_count();
    IdtVariantCache cache;
    testing::internal::CaptureStderr();
    if (!c.first.empty()) {
      EXPECT_EQ(swap_batch(c.first, "Sony SLog3", cache), (Texts{"A001 - Sony SLog3"}));
    }
    fake().exec(c.setup);
    EXPECT_EQ(swap_batch(c.uids, "Sony SLog3", cache), c.expected);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake().clip_count(), before + c.clips_added);
    // Only the earlier successful swap may change what the items play.
    EXPECT_EQ(fake().eval("[i.clip.name for i in fake.timeline('Edit').items_in_order()]"),
              c.first.empty() ? "['A001', 'A001', 'A002']" : "['A001 - Sony SLog3', 'A001', 'A002']");
  }
}

TEST_F(Workflow, ImportInsistsOnANewClip) {
  // Imports now return the clip already in the pool, so each route answers with the source clip
  // itself.
  fake().exec("fake.world.dedupe_imports = True");
  py::Ref a001 = clip("A001");
  auto imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), a001.get(), "/media/A001.mov");
  const std::string same = "(source_unique=mp-a001, new_unique=mp-a001, source_media=media-mp-a001, "
                           "new_media=media-mp-a001)";
  // Each of the three routes reports the same non-distinct clip, by unique id and by media id.
  EXPECT_EQ(imported.error().full(),
            "MediaStorage.AddItemListToMediaPool(itemInfo) (source) returned non-distinct media pool item " + same +
                "; MediaStorage.AddItemListToMediaPool(paths) (source) returned non-distinct media pool item " + same +
                "; MediaPool.ImportMedia (source) returned non-distinct media pool item " + same);
  fake().clear_calls();
  // With media storage unreachable, only ImportMedia is tried, and it yields a new clip.
  fake().exec("fake.world.dedupe_imports = False\nfake.fault('GetMediaStorage', raises='x')");
  imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), a001.get(), "/media/A001.mov");
  ASSERT_TRUE(imported) << imported.error().full();
  EXPECT_EQ(item_unique_id(imported->get()), "mp-0001");
  EXPECT_EQ(calls_of("ImportMedia"), (Texts{"MediaPool[Grade].ImportMedia(['/media/A001.mov'])"}));
}

// A clip whose id cannot be read may be new all the same: it goes again instead of staying in
// the pool behind an error.
TEST_F(Workflow, ImportDeletesTheClipsItCouldNotTellApart) {
  fake().exec("seen = set()\n"
              "def first_read_fails(w):\n"
              "    if w._e.uid.startswith('mp-0') and w._e.uid not in seen:\n"
              "        seen.add(w._e.uid)\n"
              "        return None\n"
              "    return w._e.uid\n"
              "fake.fault('GetUniqueId', kind='MediaPoolItem', hook=first_read_fails)");
  const int before = fake().clip_count();
  py::Ref a001 = clip("A001");
  auto imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), a001.get(), "/media/A001.mov");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().full().find("MediaPool.ImportMedia (source) returned non-distinct media pool item "
                                         "(source_unique=mp-a001, new_unique=<none>, source_media=media-mp-a001, "
                                         "new_media=media-mp-a001)"),
            std::string::npos)
      << imported.error().full();
  EXPECT_EQ(fake().clip_count(), before);
  // Each of the three routes made a clip it could not tell apart, and each was deleted.
  EXPECT_EQ(fake().count("DeleteClips"), 3);

  // A refused delete is said.
  fake().exec("seen.clear()\nfake.fault('DeleteClips', value=False)");
  imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), a001.get(), "/media/A001.mov");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().full().find("new_media=media-mp-a001) (clip left in media pool)"), std::string::npos)
      << imported.error().full();
  // All three clips stay in the pool when deletion is refused.
  EXPECT_EQ(fake().clip_count(), before + 3);

  fake().load("colour");
  fake().exec("fake.world.dedupe_imports = True\nfake.fault('GetUniqueId', kind='MediaPoolItem', value=None)");
  imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), clip("A001").get(), "/media/A001.mov");
  ASSERT_FALSE(imported);
  // Every id reads None, but the import returns the clip the pool already held, so nothing is
  // deleted.
  EXPECT_EQ(fake().count("DeleteClips"), 0);  // nothing new in the pool: the old clip stays
  EXPECT_EQ(fake().clip_count(), before);
}

// Re-importing a file may give a clip the pool already held, here the plain A001 for an item
// that plays a variant of it: that clip may be playing elsewhere and is never re-tagged.
TEST_F(Workflow, ImportNeverTakesAClipThePoolHeld) {
  // The first Edit item plays a variant of A001, and imports of the same path return the plain
  // A001.
  fake().exec("p = fake.project()\n"
              "p.root.clips.append(drs.world.Clip(fake.world, {'name': 'A001 v', 'uid': 'mp-v', "
              "'path': '/media/A001.mov', 'properties': {'IDT': 'Sony SLog3'}}, p.root))\n"
              "fake.timeline('Edit').tracks[1][0].clip = fake.clip('A001 v')\n"
              "fake.world.dedupe_imports = True");
  const int before = fake().clip_count();
  IdtVariantCache cache;
  testing::internal::CaptureStderr();
  const Texts got = swap_batch({"ti-1"}, "Canon Log", cache);
  (void)testing::internal::GetCapturedStderr();
  const std::string held = " returned non-distinct media pool item (source_unique=mp-v, new_unique=mp-a001, "
                           "source_media=media-mp-v, new_media=media-mp-a001) (already in media pool)";
  // The clip returned by each route was already in the pool, so it is rejected without being
  // renamed, re-tagged or deleted.
  EXPECT_EQ(got, (Texts{"MediaStorage.AddItemListToMediaPool(itemInfo) (source)" + held +
                        "; MediaStorage.AddItemListToMediaPool(paths) (source)" + held +
                        "; MediaPool.ImportMedia (source)" + held}));
  EXPECT_EQ(fake().eval("(fake.clip('A001').name, fake.clip('A001').properties['IDT'])"), "('A001', '')");
  EXPECT_EQ(fake().clip_count(), before);
  EXPECT_EQ(fake().count("DeleteClips"), 0);
  EXPECT_EQ(fake().eval("[i.clip.name for i in fake.timeline('Edit').items_in_order()]"), "['A001 v', 'A001', 'A002']");

  fake().load("colour");
  fake().exec("fake.fault('GetRootFolder', raises='x')\nfake.fault('GetCurrentFolder', raises='x')");
  auto imported = import_clip_to_media_pool(resolve().get(), media_pool().get(), clip("A001").get(), "/media/A001.mov");
  // The pool must be listed before importing, so a listing failure stops the import before any
  // route is tried.
  EXPECT_EQ(imported ? "ok" : imported.error().full(), "Media pool clips could not be listed before the import");
  EXPECT_EQ(fake().count("AddItemListToMediaPool") + fake().count("ImportMedia"), 0);
}

// The colour scenario is ACES: a colour-science setting, an IDT and an ODT.
TEST_F(Workflow, InheritAces) {
  py::Ref edit = timeline("Edit");
  auto result = copy_project_color_settings(project().get(), edit.get());
  ASSERT_TRUE(result) << result.error().full();
  ColorInheritResult expected;
  // The count is written as a sum of its parts.
  expected.settings_applied = 1 + 4 + 1;
  expected.odt_applied = 1;
  expected.idt_items_updated = 1;
  expected.extra_timeline_clips_skipped = 2;
  expected.workflow = ColorWorkflow::Aces;
  expected.is_aces = expected.odt_found = expected.idt_found = true;
  EXPECT_EQ(*result, expected);
  // The IDT is set on a variant of A001, not on A001 itself.
  EXPECT_EQ(fake().eval("fake.clip('A001 - Sony SLog3 SGamut3.Cine').properties['IDT']"), "Sony SLog3 SGamut3.Cine");
  // Other stays current once the copy is done.
  EXPECT_EQ(fake().eval("fake.project().current_timeline.name"), "Other");
  Texts writes = calls_of("SetSetting");
  // The own-settings switch comes first, then the colour-science mode.
  EXPECT_EQ(Texts(writes.begin(), writes.begin() + 5),
            (Texts{"Timeline[Edit].SetSetting('useProjectSettings', '0')", "Timeline[Edit].SetSetting('useProjectSettings', 0)",
                   "Timeline[Edit].SetSetting('useCustomSettings', '1')", "Timeline[Edit].SetSetting('useCustomSettings', 1)",
                   "Timeline[Edit].SetSetting('colorScienceMode', 'acescct')"}));
}

TEST_F(Workflow, InheritAcesEdges) {
  // A project setting that the timeline does not have (a build whose timelines lack the key)
  // is not written, but still chosen as ODT.
  fake().exec("fake.fault('GetSetting', kind='Timeline', hook=lambda w, *a: w._e.settings.answer(*a) if a else "
              "{k: v for k, v in w._e.settings.answer().items() if k != 'colorAcesODT'})\n"
              "fake.fault('SetSetting', kind='Timeline', hook=lambda w, k, v: False if k == 'colorAcesODT' else "
              "w._e.settings.set(k, v))\n"
              "fake.timeline('Edit').tracks = []");
  auto result = copy_project_color_settings(project().get(), timeline("Edit").get());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->odt_found);
  EXPECT_EQ(result->odt_applied, 0u);
  EXPECT_EQ(result->settings_applied, 1u + 3u);
  EXPECT_TRUE(result->idt_found);
  EXPECT_EQ(result->idt_items_updated, 0u);
  EXPECT_EQ(result->extra_timeline_clips_skipped, 0u);
  // With no tracks, no item needs an IDT and no timeline is switched to.
  EXPECT_EQ(fake().count("SetCurrentTimeline"), 0);

  fake().load("colour");
  fake().fault_value("SetSetting", "None", "Edit");
  // A None answer to every timeline write is not an error; it is just not counted as applied.
  EXPECT_EQ(copy_project_color_settings(project().get(), timeline("Edit").get())->settings_applied, 0u);
}

// Resolve answers an IDT write without keeping it: the clip is not counted and not renamed.
TEST_F(Workflow, InheritAcesCountsOnlyAnIdtThatReadsBack) {
  for (const char* answer : {"True", "None"}) {
    SCOPED_TRACE(answer);
    fake().load("colour");
    fake().fault_value("SetClipProperty", answer);
    auto result = copy_project_color_settings(project().get(), timeline("Edit").get());
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_TRUE(result->idt_found);
    EXPECT_EQ(result->idt_items_updated, 0u);
    EXPECT_EQ(fake().eval("(fake.clip('A001').name, fake.clip('A001').properties['IDT'])"), "('A001', '')");
  }
}

TEST_F(Workflow, InheritErrors) {
  // Each failing read or switch ends the copy with its own error text.
  const std::pair<const char*, const char*> cases[] = {
      {"fake.fault('GetSetting', target='Grade', value=[])", "GetSetting did not return dict"},
      {"fake.fault('GetSetting', target='Grade', raises='x')", "GetSetting failed: FakeResolveError: x"},
      {"fake.fault('GetSetting', target='Edit', value=None)", "Timeline GetSetting did not return dict"},
      {"fake.fault('GetSetting', target='Edit', raises='x')", "Timeline GetSetting failed: FakeResolveError: x"},
      {"fake.fault('SetCurrentTimeline', raises='x')", "SetCurrentTimeline failed: FakeResolveError: x"},
  };
  for (const auto& [setup, expected] : cases) {
    SCOPED_TRACE(setup);
    fake().load("colour");
    fake().exec(setup);
    auto result = copy_project_color_settings(project().get(), timeline("Edit").get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), expected);
    // The own-settings switch is made before the failure.
    EXPECT_GE(fake().count("SetSetting"), 4);  // the own-settings switch came first
    // Neither the current timeline nor A001's name is changed by a failed copy.
    EXPECT_EQ(fake().eval("fake.project().current_timeline.name"), "Other");
    EXPECT_EQ(fake().eval("fake.clip('A001').name"), "A001");
  }
}

TEST_F(Workflow, InheritRcmv2) {
  fake().exec("for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
              "    for k in ('colorAcesIDT', 'colorAcesODT', 'colorAcesGamutCompressType'):\n"
              "        s.values.pop(k)\n"
              "    s.values.update(colorScienceMode='davinciYRGBColorManagedv2', inputDRT='None', outputDRT='DaVinci',\n"
              "                    isAutoColorManage='1', timelineWorkingLuminance='100')");
  auto result = copy_project_color_settings(project().get(), timeline("Edit").get());
  ASSERT_TRUE(result) << result.error().full();
  // Science group: colorScienceMode, isAutoColorManage; other group: only separateColorSpaceAndGamma,
  // which the colour-management writer owns; the writer: outputDRT, isAutoColorManage,
  // timelineWorkingLuminance, separateColorSpaceAndGamma.
  EXPECT_EQ(result->settings_applied, 2u + 4u);
  EXPECT_EQ(result->drt_keys_applied, 1u);
  EXPECT_TRUE(result->drt_found);
  EXPECT_EQ(result->workflow, ColorWorkflow::Rcmv2);
  // An RCM v2 copy finds no ODT or IDT.
  EXPECT_FALSE(result->is_aces || result->odt_found || result->idt_found);
  std::size_t output_drt = 0;
  std::size_t auto_manage = 0;
  for (const std::string& line : calls_of("SetSetting")) {
    // outputDRT is written once, and isAutoColorManage twice, once from the science group and once
    // by the writer.
    output_drt += line.find("'outputDRT'") != std::string::npos;
    auto_manage += line.find("'isAutoColorManage'") != std::string::npos;
  }
  EXPECT_EQ(output_drt, 1u);
  EXPECT_EQ(auto_manage, 2u);

  // The colour-management writer reads the project's settings again; its failure ends the copy.
  fake().exec("reads = [0]\n"
              "def second_read_fails(w, *a):\n"
              "    if not a:\n"
              "        reads[0] += 1\n"
              "        if reads[0] == 2:\n"
              "            raise drs.FakeResolveError('late')\n"
              "    return w._e.settings.get(*a)\n"
              "fake.fault('GetSetting', target='Grade', hook=second_read_fails)");
  EXPECT_EQ(copy_project_color_settings(project().get(), timeline("Edit").get()).error().full(),
            "GetSetting failed: FakeResolveError: late");
}

TEST_F(Workflow, InheritOtherWorkflow) {
  fake().exec("for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
              "    for k in ('colorAcesIDT', 'colorAcesODT', 'colorAcesGamutCompressType'):\n"
              "        s.values.pop(k)\n"
              "    s.values['colorScienceMode'] = 'davinciYRGB'");
  auto result = copy_project_color_settings(project().get(), timeline("Edit").get());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->workflow, ColorWorkflow::Other);
  // An Other copy applies 2 settings and finds no ODT, IDT or DRT.
  EXPECT_EQ(result->settings_applied, 2u);
  EXPECT_FALSE(result->odt_found || result->idt_found || result->drt_found);
}

TEST_F(Workflow, ColorManagementWriter) {
  py::Ref edit = timeline("Edit");
  fake().exec("fake.project().settings.values.update(INPUTDRT=' NONE ', outputDRT='DaVinci', isAutoColorManage='none')\n"
              "fake.timeline('Edit').settings.values['isAutoColorManage'] = '1'");
  auto result = apply_color_management_settings(project().get(), edit.get(), {"OutputDRT", "isAutoColorManage"}, {});
  ASSERT_TRUE(result);
  // OutputDRT is not among the timeline's settings, and a flag takes only "0" or "1": Resolve
  // refuses both writes, though "none" is no skip word outside the DRT keys.
  EXPECT_EQ(result->applied_count, 0u);
  EXPECT_EQ(result->drt_applied_count, 0u);
  EXPECT_TRUE(result->drt_attempted);
  EXPECT_EQ(calls_of("SetSetting"), (Texts{"Timeline[Edit].SetSetting('OutputDRT', 'DaVinci')",
                                           "Timeline[Edit].SetSetting('isAutoColorManage', 'none')"}));
  fake().clear_calls();
  // A key that is not among the given keys is not written.
  EXPECT_FALSE(set_setting_matched_key(edit.get(), {"other"}, "inputDRT", "x"));
  EXPECT_EQ(fake().count("SetSetting"), 0);
  // An empty key list allows the write.
  EXPECT_TRUE(set_setting_matched_key(edit.get(), {}, "isAutoColorManage", "0"));
  fake().fault_value("SetSetting", "None", "Edit");
  EXPECT_FALSE(set_setting_matched_key(edit.get(), {}, "isAutoColorManage", "1"));
  // Keys are matched without regard to case, and the second map answers when the first lacks the
  // key.
  EXPECT_EQ(find_setting_value("INPUTdrt", {{"x", "1"}}, {{"inputDRT", "y"}}), "y");

  fake().fault_value("GetSetting", "[1]", "Grade");
  // A non-dict project read is an error.
  EXPECT_EQ(apply_color_management_settings(project().get(), edit.get(), {}, {}).error().full(),
            "GetSetting did not return dict");
}

}  // namespace

TEST(TimelineNamingInResolve, UniqueTimelineName) {
  test::FakeResolve fake("colour");
  fake.exec("tl = fake.project().timelines\ntl[0].name = 'Cut'\ntl[1].name = 'Cut 2'\n"
            "tl.append(drs.world.Timeline(fake.world, fake.project(), {'name': 'Cut 4'}))");
  // "Cut" and "Cut 2" are taken, so the first free suffix from 2 gives "Cut 3".
  EXPECT_EQ(unique_timeline_name("Cut"), "Cut 3");
  // Names are compared case-sensitively, so "cut" is free.
  EXPECT_EQ(unique_timeline_name("cut"), "cut");
  // "Cut 4" is taken, so the suffix is added to the whole name.
  EXPECT_EQ(unique_timeline_name("Cut 4"), "Cut 4 2");
  fake.fault_raise("GetTimelineCount");
  // When the timelines cannot be listed, the name is returned as given.
  EXPECT_EQ(unique_timeline_name("Cut"), "Cut");
}

}  // namespace corvane
