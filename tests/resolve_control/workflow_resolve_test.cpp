// The colour workflows' Resolve lookups and writers against the stand-in Resolve.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_resolve.h"
#include "resolve_control/clip_props.h"
#include "resolve_control/color_inherit.h"
#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/logic.h"
#include "resolve_control/output_sizing.h"
#include "resolve_control/timeline_format.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::py_quote;
using Texts = std::vector<std::string>;

// The stand-in loaded with the "colour" scenario and the interpreter lock held, as inside a
// Resolve operation.
class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.emplace("colour");
    gil_.emplace();
  }
  void TearDown() override { gil_.reset(); }

  FakeResolve& fake() { return *fake_; }
  py::Ref obj(const std::string& expression) { return fake_->object(expression); }
  py::Ref project() { return obj("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()"); }
  py::Ref media_pool() { return obj("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject().GetMediaPool()"); }
  py::Ref resolve() { return obj("drs.scriptapp('Resolve')"); }
  py::Ref timeline(const std::string& name) {
    return obj("drs.api.TimelineApi(fake.world, fake.timeline(" + py_quote(name) + "))");
  }
  py::Ref clip(const std::string& name) {
    return obj("drs.api.MediaPoolItem(fake.world, fake.clip(" + py_quote(name) + "))");
  }
  py::Ref item(const std::string& uid) {
    return obj("drs.api.TimelineItem(fake.world, next(i for t in fake.project().timelines for i in t.items_in_order()"
               " if i.uid == " + py_quote(uid) + "))");
  }
  // Every GetClipProperty call answers from `props` (a Python dict literal); a missing key is None.
  void clip_properties(const std::string& props) {
    fake_->exec("props = " + props + "\nfake.fault('GetClipProperty', hook=lambda w, *a: props.get(a[0]) if a else dict(props))");
  }
  // The log lines of `method` calls, "Kind[label].Method(args)".
  Texts calls_of(const std::string& method) {
    Texts out;
    for (const std::string& line : fake_->calls()) {
      if (line.find("." + method + "(") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::optional<FakeResolve> fake_;
  std::optional<py::GilGuard> gil_;
};

std::string shown(const std::optional<SettingEntry>& entry) {
  return entry ? entry->key + "=" + entry->value : "absent";
}

TEST_F(Workflow, FindIdtClipProperty) {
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
  fake().fault_value("GetClipProperty", "['IDT']");
  EXPECT_EQ(shown(find_idt_clip_property(a001.get())), "absent");
}

TEST_F(Workflow, ItemHasIdtAndInputTransformProperty) {
  EXPECT_TRUE(item_has_idt(clip("A002").get(), " arri LOGC3 "));
  EXPECT_FALSE(item_has_idt(clip("A002").get(), "  "));
  EXPECT_TRUE(item_has_idt(clip("A001").get(), "rec.709"));
  clip_properties("{'IDT': ''}");
  EXPECT_FALSE(item_has_idt(clip("A001").get(), ""));
  EXPECT_FALSE(item_has_idt(clip("A001").get(), "Rec.709"));

  fake().exec("fake.clear_faults()");
  clip_properties("{'IDT': ' ', 'Input Transform': 'Sony', 'colorAcesIDT': 'ARRI'}");
  EXPECT_EQ(shown(find_input_transform_property(clip("A001").get())), "colorAcesIDT=ARRI");
  fake().exec("fake.clear_faults()");
  clip_properties("{'Input Transform': 'Sony', 'x': None}");
  EXPECT_EQ(shown(find_input_transform_property(clip("A001").get())), "absent");
}

TEST_F(Workflow, FilePathFrameRateAndSourceKey) {
  py::Ref a001 = clip("A001");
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
  fake().exec("fake.clip('A001').properties['File Path'] = ' /Media/A.MOV '\n"
              "fake.clip('A002').properties['File Path'] = '/media/a.mov'\n"
              "del fake.clip('B001').properties['File Path']\nfake.clip('B001').media_id = ' MID-7 '");
  EXPECT_EQ(media_source_key(clip("A001").get()), media_source_key(clip("A002").get()));
  EXPECT_EQ(media_source_key(clip("B001").get()).value_or("absent"), "mid-7");
  fake().fault_value("GetMediaId", "'  '", "B001");
  EXPECT_EQ(media_source_key(clip("B001").get()).value_or("absent"), "absent");
}

TEST_F(Workflow, ClipResolution) {
  py::Ref a001 = clip("A001");
  EXPECT_EQ(read_current_clip_resolution(a001.get()), (Resolution{1920, 1080}));
  clip_properties("{'resolution': '4096 x 2160'}");
  EXPECT_EQ(read_current_clip_resolution(a001.get()), (Resolution{4096, 2160}));
  fake().exec("fake.clear_faults()");
  clip_properties("{'Resolution': 'unknown'}");
  EXPECT_EQ(read_current_clip_resolution(a001.get()), std::nullopt);
}

TEST_F(Workflow, UidIndexAndItemLookup) {
  fake().exec("fake.clip('B001').uid = ' MP-A001 '");
  UidIndex index = index_media_pool_by_uid(media_pool().get());
  ASSERT_EQ(index.size(), 2u);
  ASSERT_TRUE(index.contains("mp-a001"));
  EXPECT_EQ(item_unique_id(index["mp-a001"].get()), "mp-a001");

  // Nothing under the root: the current folder is read instead.
  fake().fault_value("GetRootFolder", "None");
  fake().exec("p = fake.project(); p.current_folder = p.root.folders[0]");
  index = index_media_pool_by_uid(media_pool().get());
  EXPECT_EQ(index.size(), 1u);

  py::Ref edit = timeline("Edit");
  auto found = find_timeline_item_by_uid(edit.get(), "  TI-2 ");
  ASSERT_TRUE(found);
  EXPECT_EQ(item_unique_id(found->get()), "ti-2");
  EXPECT_FALSE(find_timeline_item_by_uid(edit.get(), "   "));
  EXPECT_FALSE(find_timeline_item_by_uid(edit.get(), "ti-9"));
}

TEST_F(Workflow, CurrentSourceClip) {
  py::Ref edit = timeline("Edit");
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
  EXPECT_EQ(name_of(current_source_clip(other.get())), "GetMediaPoolItem failed: FakeResolveError: boom");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetMediaPoolItem", "None");
  EXPECT_EQ(name_of(current_source_clip(other.get())), "MediaPoolItem not found");
}

TEST_F(Workflow, VideoTrackItemsInRecordOrder) {
  fake().exec("fake.timeline('Edit').tracks[0] = [drs.world.Item(fake.world, fake.timeline('Edit'), 1, "
              "{'uid': 'ti-0'}, 86400, fake.clip('B001'))]");
  auto items = list_video_track_items(timeline("Edit").get());
  ASSERT_TRUE(items);
  Texts order;
  for (const VideoTrackItem& entry : *items) {
    order.push_back(*item_unique_id(entry.item.get()) + "@" + std::to_string(entry.start) + "/" +
                    std::to_string(entry.track) + "/" + std::to_string(entry.position));
  }
  EXPECT_EQ(order, (Texts{"ti-0@86400/1/0", "ti-1@86400/2/0", "ti-2@86448/2/1", "ti-3@86472/2/2"}));

  fake().fault_raise("GetStart", "ti-2", "gone");
  EXPECT_EQ(list_video_track_items(timeline("Edit").get()).error().full(), "FakeResolveError: gone");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetStart", "'soon'", "ti-3");
  EXPECT_EQ(list_video_track_items(timeline("Edit").get()).error().full(), "GetStart returned non-numeric");
  fake().exec("fake.clear_faults()");
  fake().fault_value("GetStart", "'86500.6'", "ti-3");
  EXPECT_EQ(list_video_track_items(timeline("Edit").get())->back().start, 86501);
}

TEST_F(Workflow, TimelineSettingsWithProjectFallback) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{1920, 1080, 24000, 1001, false}));
  fake().exec("fake.project().settings.values.update(timelineFrameRate='25', timelineResolutionWidth='0')");
  fake().fault_raise("GetSetting", "Edit");
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{std::nullopt, 1080, 25, 1, false}));
  fake().fault_raise("GetSetting", "Grade");
  EXPECT_EQ(read_timeline_settings(edit.get(), grade.get()), (TimelineSettings{std::nullopt, std::nullopt, 24, 1, false}));
}

TEST_F(Workflow, ProjectColorSettings) {
  auto settings = read_project_color_settings(project().get());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->at("colorAcesIDT"), "Sony SLog3 SGamut3.Cine");
  EXPECT_TRUE(settings->contains("separateColorSpaceAndGamma"));
  EXPECT_FALSE(settings->contains("timelineFrameRate"));
  fake().fault_value("GetSetting", "[]", "Grade");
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
  const char* no_science =
      "for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
      "    s.values.pop('colorScienceMode', None)\n";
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
  EXPECT_FALSE(set_project_aces_odt(edit.get(), {}, "  "));
  EXPECT_TRUE(calls_of("SetSetting").empty());

  EXPECT_TRUE(set_project_aces_odt(edit.get(), {"acesODT"}, " P3-D65 "));
  EXPECT_EQ(calls_of("SetSetting"), (Texts{"Timeline[Edit].SetSetting('acesODT', 'P3-D65')",
                                           "Timeline[Edit].SetSetting('colorAcesODT', 'P3-D65')"}));
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['colorAcesODT']"), "P3-D65");

  fake().clear_calls();
  fake().fault_value("SetSetting", "'no'", "Edit");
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
  fake().exec("fake.timeline('Edit').settings.rules['timelineFrameRate'] = {'accept': ['29.97']}");
  ASSERT_TRUE(set_timeline_frame_rate(edit.get(), grade.get(), 30000, 1001, true));
  EXPECT_EQ(calls_of("SetSetting"),
            (Texts{"Timeline[Edit].SetSetting('useProjectSettings', '0')", "Timeline[Edit].SetSetting('useProjectSettings', 0)",
                   "Timeline[Edit].SetSetting('useCustomSettings', '1')", "Timeline[Edit].SetSetting('useCustomSettings', 1)",
                   "Timeline[Edit].SetSetting('timelineFrameRate', '29.97 DF')",
                   "Timeline[Edit].SetSetting('timelineFrameRate', '29.97')",
                   "Timeline[Edit].SetSetting('timelineDropFrameTimecode', True)"}));

  fake().clear_calls();
  fake().exec("fake.timeline('Edit').settings.rules['timelineFrameRate'] = {'accept': []}");
  ASSERT_TRUE(set_timeline_frame_rate(edit.get(), grade.get(), 25, 1, false));
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineFrameRate']"), "25");
  EXPECT_EQ(calls_of("SetSetting").back(), "Timeline[Edit].SetSetting('timelineDropFrameTimecode', False)");

  // A timeline whose GetSetting fails gets no drop-frame write; the project does.
  fake().clear_calls();
  fake().fault_raise("GetSetting", "Edit");
  fake().exec("fake.project().settings.rules['timelineFrameRate'] = {'accept': []}");
  EXPECT_EQ(set_timeline_frame_rate(edit.get(), grade.get(), 24, 1, false).error().full(), "SetSetting returned false");
  EXPECT_EQ(calls_of("SetSetting").back(), "Project[Grade].SetSetting('timelineDropFrameTimecode', False)");
  EXPECT_EQ(fake().count("SetSetting"), 4 + 1 + 1 + 1);

  fake().clear_calls();
  EXPECT_EQ(set_timeline_frame_rate(edit.get(), grade.get(), 0, 1, false).error().full(), "Invalid frame rate: 0/1");
  EXPECT_EQ(fake().count("SetSetting"), 0);
}

TEST_F(Workflow, ResolutionWrites) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  EXPECT_TRUE(set_timeline_resolution(edit.get(), grade.get(), 3840, 2160));
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['timelineResolutionWidth']"), "3840");
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineResolutionWidth']"), "1920");

  fake().exec("fake.timeline('Edit').settings.rules.update(timelineResolutionWidth={'ignore_writes': True}, "
              "timelineResolutionHeight={'ignore_writes': True})");
  EXPECT_EQ(set_timeline_resolution(edit.get(), grade.get(), 1280, 720).error().full(), "SetSetting returned false");
  EXPECT_EQ(fake().eval("fake.project().settings.values['timelineResolutionWidth']"), "1280");

  // The read-back asks the project only when the timeline's call raises.
  fake().exec("fake.fault('GetSetting', target='Edit', raises='x')");
  EXPECT_TRUE(set_timeline_resolution(edit.get(), grade.get(), 2048, 1080));

  fake().clear_calls();
  EXPECT_EQ(set_timeline_resolution(edit.get(), grade.get(), 0, 1080).error().full(), "Invalid resolution: 0x1080");
  EXPECT_TRUE(fake().calls().empty());
}

TEST_F(Workflow, SdiLinkWrites) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  EXPECT_FALSE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(fake().count("SetSetting"), 0);

  fake().exec("fake.fault('GetSetting', hook=lambda w, *a: {} if not a else None)");
  EXPECT_FALSE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(fake().count("SetSetting"), 10 * 10 * 2);

  fake().clear_calls();
  fake().exec("fake.project().settings.rules['videoMonitorLinkMode'] = {'accept': ['Quad_Link']}");
  EXPECT_TRUE(write_sdi_link_values(grade.get(), "videoMonitorLinkMode", SdiLinkMode::Quad));
  EXPECT_EQ(calls_of("SetSetting").back(), "Project[Grade].SetSetting('videoMonitorLinkMode', 'Quad_Link')");
  EXPECT_EQ(fake().count("SetSetting"), 4);

  fake().clear_calls();
  fake().exec("fake.timeline('Edit').settings.rules['videoMonitorSDIConfig'] = {'accept': [2], 'accept_types': ['int']}");
  EXPECT_TRUE(apply_sdi_link_mode(edit.get(), grade.get(), SdiLinkMode::Dual));
  EXPECT_EQ(calls_of("SetSetting").back(), "Timeline[Edit].SetSetting('videoMonitorSDIConfig', 2)");
}

TEST_F(Workflow, OutputSizingThroughKeySets) {
  py::Ref edit = timeline("Edit");
  py::Ref grade = project();
  fake().exec("fake.timeline('Edit').settings.values['outputResolutionWidth'] = '1'\n"
              "fake.project().settings.values.update(outputResolutionWidth='1', outputResolutionHeight='1')");
  OutputSizingResult result = apply_output_sizing(edit.get(), grade.get(), 3000, 2000, {{1920, 1080}, {3840, 2160}});
  EXPECT_EQ(result, (OutputSizingResult{true, 3840, 2160, false, 3840, 2160}));
  EXPECT_EQ(fake().eval("fake.project().settings.values['outputResolutionHeight']"), "2160");
  EXPECT_EQ(fake().eval("fake.timeline('Edit').settings.values['outputResolutionWidth']"), "1");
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
    if (line.starts_with("Timeline[Edit].SetSetting('videoMonitorFormat', ")) formats.push_back(line.substr(48));
    if (line.starts_with("Project[Grade].SetSetting('videoMonitorResolution', ")) sizes.push_back(line.substr(52));
  }
  EXPECT_EQ(Texts(formats.begin(), formats.begin() + 6),
            (Texts{"'HD 1080p')", "'HD 1080p 29.97')", "'HD 1080p 30')", "'HD 1080p 29.97 DF')", "'HD 1080p 30 DF')",
                   "'1080p')"}));
  EXPECT_EQ(formats.back(), "'UHD 2160p 29.97 DF')");
  EXPECT_EQ(sizes, (Texts{"'3840x2160')", "'3840 x 2160')"}));
  // Every output single name was offered both texts on the timeline and then on the project.
  std::size_t offers = 0;
  for (const std::string& line : calls_of("SetSetting")) {
    if (line.find("SetSetting('outputFormatResolution', ") != std::string::npos) ++offers;
  }
  EXPECT_EQ(offers, 4u);
}

}  // namespace
}  // namespace corvane
