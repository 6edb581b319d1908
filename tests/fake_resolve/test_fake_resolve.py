"""Self-tests of the stand-in Resolve: it answers as strictly as Resolve on each point of the
README's table, and its log, faults, blocks, builders and files work."""

import base64
import os
import struct
import tempfile
import threading
import unittest
import zlib

import DaVinciResolveScript as drs
from DaVinciResolveScript import builders, fake, media
from DaVinciResolveScript.world import HANG_GUARD

HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "scenarios", "basic.json")
DEMO = os.path.join(HERE, "scenarios", "demo.json")


def png_size_and_pixels(data):
    """Width, height and raw scanlines of an 8-bit RGB PNG, checking every chunk's CRC."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return width, height, zlib.decompress(idat)


def gradient_bits(rgb, width, height):
    """A coarse gradient hash (16 x 16 sign bits of neighbouring grey samples)."""
    grey = [(rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3 for i in range(0, len(rgb), 3)]
    small = [[grey[(y * height // 16) * width + (x * width // 17)] for x in range(17)] for y in range(16)]
    return [small[y][x + 1] > small[y][x] for y in range(16) for x in range(16)]


def bit_distance(a, b):
    return sum(x != y for x, y in zip(a, b))


class StandInTest(unittest.TestCase):
    def setUp(self):
        fake.load(BASIC)
        self.resolve = drs.scriptapp("Resolve")
        self.project = self.resolve.GetProjectManager().GetCurrentProject()
        self.timeline = self.project.GetCurrentTimeline()

    def items(self, track=1):
        return self.timeline.GetItemListInTrack("video", track)


class ObjectsAndLogTest(StandInTest):
    def test_not_running_gives_none_and_the_first_call_raises_attribute_error(self):
        fake.set_running(False)
        app = drs.scriptapp("Resolve")
        self.assertIsNone(app)
        with self.assertRaises(AttributeError):
            app.GetProjectManager()

    def test_objects_from_before_a_quit_never_answer_again(self):
        fake.set_running(False)
        self.assertIsNone(self.project.GetTimelineCount())
        self.assertIsNone(self.resolve.GetProjectManager())
        fake.set_running(True)
        self.assertIsNone(self.timeline.GetName())
        again = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()
        self.assertEqual(again.GetTimelineCount(), 2)
        # A new scenario is the same running Resolve: what it handed out still answers.
        fake.load(BASIC)
        self.assertEqual(again.GetTimelineCount(), 2)
        fake.load({"running": False})
        fake.set_running(True)
        self.assertIsNone(again.GetTimelineCount())

    def test_listing_and_fresh_wrappers(self):
        names = [self.project.GetTimelineByIndex(i).GetName()
                 for i in range(1, self.project.GetTimelineCount() + 1)]
        self.assertEqual(names, ["Cut A", "Cut B"])
        self.assertIsNone(self.project.GetTimelineByIndex(3))
        first, second = self.project.GetCurrentTimeline(), self.project.GetCurrentTimeline()
        self.assertIsNot(first, second)
        self.assertEqual(first.GetUniqueId(), second.GetUniqueId())

    def test_items_keep_record_order_and_an_exclusive_source_end(self):
        self.assertEqual(self.timeline.GetTrackCount("video"), 2)
        self.assertEqual(self.timeline.GetStartFrame(), 86400)
        track = self.items()
        self.assertEqual([i.GetStart(False) for i in track], [86400, 86448, 86472])
        self.assertEqual(track[0].GetStart(True), 86400.0)
        self.assertEqual((track[0].GetSourceStartFrame(), track[0].GetSourceEndFrame()), (100, 148))
        self.assertEqual(track[0].GetColorGroup().GetName(), "Day")
        self.assertIsNone(track[1].GetColorGroup())
        self.assertEqual(track[2].GetTrackTypeAndIndex(), ["video", 1])

    def test_call_log_records_receiver_method_and_arguments(self):
        fake.clear_calls()
        self.project.GetTimelineByIndex(2).GetName()
        self.assertEqual(fake.call_lines(), ["Project[Demo].GetTimelineByIndex(2)", "Timeline[Cut B].GetName()"])
        self.assertEqual(fake.count("GetName"), 1)

    def test_faults_raise_or_answer_oddly_per_method_target_and_count(self):
        fake.fault("GetName", target="Cut B", raises="boom")
        fake.fault("GetTimelineCount", value="2", times=1)
        fake.fault("GetSetting", kind="Timeline", value=None, after=1)
        self.assertEqual(self.project.GetTimelineCount(), "2")
        self.assertEqual(self.project.GetTimelineCount(), 2)
        with self.assertRaises(drs.FakeResolveError) as caught:
            self.project.GetTimelineByIndex(2).GetName()
        self.assertEqual(str(caught.exception), "boom")
        self.assertEqual(self.project.GetTimelineByIndex(1).GetName(), "Cut A")
        self.assertEqual(self.timeline.GetSetting("timelineFrameRate"), 23.976)
        self.assertIsNone(self.timeline.GetSetting("timelineFrameRate"))
        fake.fault("GetClipList", hook=lambda folder: {"a": None, "b": "x"})
        self.assertEqual(self.project.GetMediaPool().GetCurrentFolder().GetClipList(), {"a": None, "b": "x"})

    def test_a_modal_window_makes_every_call_fail(self):
        fake.world.modal = True
        self.assertIsNone(self.project.GetName())
        self.assertIsNone(self.timeline.SetCurrentTimecode("01:00:00:00"))


class MissingMethodsTest(StandInTest):
    UNDOCUMENTED = [("Timeline", "SetCurrentTime", (86400,)), ("Project", "RemoveColorGroup", (None,)),
                    ("Project", "RenameColorGroup", ("Day", "Dusk")), ("TimelineItem", "SetClipProperty", ("a", "b")),
                    ("Gallery", "ExportStills", ([], "/tmp", "p", "png"))]

    def receiver(self, kind):
        return {"Timeline": self.timeline, "Project": self.project, "TimelineItem": self.items()[0],
                "Gallery": self.project.GetGallery()}[kind]

    def test_an_undocumented_method_is_none_and_calling_it_raises_type_error(self):
        for kind, method, args in self.UNDOCUMENTED:
            with self.subTest(method=method):
                obj = self.receiver(kind)
                self.assertIsNone(getattr(obj, method))
                with self.assertRaises(TypeError) as caught:
                    getattr(obj, method)(*args)
                self.assertIn("'NoneType' object is not callable", str(caught.exception))
        with self.assertRaises(TypeError):
            self.project.SomethingResolveNeverHad()
        self.assertIn("Project[Demo].SomethingResolveNeverHad(<missing>)", fake.call_lines())

    def test_a_scenario_can_add_the_undocumented_methods(self):
        fake.world.extra_methods = {"%s.%s" % (k, m) for k, m, _ in self.UNDOCUMENTED}
        self.assertTrue(self.timeline.SetCurrentTime(86450))
        self.assertEqual(self.timeline.GetCurrentTimecode(), "01:00:02:02")
        self.assertTrue(self.project.RenameColorGroup("Day", "Dusk"))
        self.assertEqual([g.GetName() for g in self.project.GetColorGroupsList()], ["Dusk", "Night"])

    def test_missing_constants_answer_none_like_any_missing_attribute(self):
        fake.world.constants = False
        self.assertIsNone(self.resolve.EXPORT_EDL)
        with tempfile.TemporaryDirectory() as folder:
            self.assertFalse(self.timeline.Export(os.path.join(folder, "x.edl"), self.resolve.EXPORT_EDL,
                                                  self.resolve.EXPORT_NONE))


class SettingsTest(StandInTest):
    def test_getters_answer_resolve_types_and_a_trivial_value_for_unknown_keys(self):
        self.assertEqual(self.project.GetSetting("timelineFrameRate"), 23.976)
        self.assertEqual(self.project.GetSetting("timelineResolutionWidth"), "1920")
        self.assertEqual(self.project.GetSetting("noSuchKey"), "")
        self.assertEqual(self.project.GetSetting()["timelineFrameRate"], 23.976)
        self.assertEqual(self.project.GetSetting(["timelineFrameRate"]), self.project.GetSetting())
        clip = self.project.GetMediaPool().GetRootFolder().GetClipList()[0]
        self.assertEqual(clip.GetClipProperty("FPS"), 23.976)
        self.assertEqual(clip.GetClipProperty("No Such Property"), "")

    def test_setters_take_only_text_and_only_menu_values(self):
        project = self.project
        self.assertFalse(project.SetSetting("timelineResolutionWidth", 3840))
        self.assertFalse(project.SetSetting("timelineResolutionWidth", "wide"))
        self.assertTrue(project.SetSetting("timelineResolutionWidth", "3840"))
        self.assertFalse(project.SetSetting("timelineDropFrameTimecode", True))
        self.assertFalse(project.SetSetting("timelineDropFrameTimecode", "yes"))
        self.assertTrue(project.SetSetting("timelineDropFrameTimecode", "1"))
        self.assertFalse(project.SetSetting("unknownKey", "1"))
        self.assertFalse(project.SetSetting("timelinePlaybackFrameRate", "24"))

    def test_the_project_frame_rate_is_fixed_once_the_pool_holds_media(self):
        self.assertFalse(self.project.SetSetting("timelineFrameRate", "25"))
        fake.load({"projects": [{"name": "Empty", "settings": {"timelineFrameRate": "24",
                                                               "timelineDropFrameTimecode": "0"}}]})
        project = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()
        self.assertFalse(project.SetSetting("timelineFrameRate", "29.98"))
        self.assertTrue(project.SetSetting("timelineFrameRate", "29.97 DF"))
        self.assertEqual(project.GetSetting("timelineFrameRate"), 29.97)
        self.assertEqual(project.GetSetting("timelineDropFrameTimecode"), "1")

    def test_a_timeline_answers_its_projects_settings_until_it_has_custom_settings(self):
        timeline = self.timeline
        self.assertEqual(timeline.GetSetting("useCustomSettings"), "0")
        self.assertFalse(timeline.SetSetting("timelineFrameRate", "25"))
        fake.project().settings.values["timelineResolutionWidth"] = "2048"
        self.assertEqual(timeline.GetSetting("timelineResolutionWidth"), "2048")
        self.assertFalse(timeline.SetSetting("useCustomSettings", 1))
        self.assertTrue(timeline.SetSetting("useCustomSettings", "1"))
        self.assertTrue(timeline.SetSetting("timelineFrameRate", "25"))
        self.assertEqual(timeline.GetSetting("timelineFrameRate"), 25.0)
        self.assertEqual(self.project.GetSetting("timelineFrameRate"), 23.976)
        fake.project().settings.values["timelineResolutionWidth"] = "4096"
        self.assertEqual(timeline.GetSetting("timelineResolutionWidth"), "2048")

    def test_scenario_rules_narrow_widen_or_ignore_writes(self):
        fake.load({"projects": [{"name": "P", "settings": {"quiet": "a", "layer": "2"},
                                 "setting_rules": {"quiet": {"ignore_writes": True},
                                                   "layer": {"accept_types": ["int"], "answer": "1"}}}]})
        project = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()
        self.assertTrue(project.SetSetting("quiet", "b"))
        self.assertEqual(project.GetSetting("quiet"), "a")
        self.assertFalse(project.SetSetting("layer", "2"))
        self.assertEqual(project.SetSetting("layer", 3), "1")

    def test_clip_properties_take_resolve_values_and_may_normalise_them(self):
        clip = self.project.GetMediaPool().GetRootFolder().GetClipList()[0]
        fake.clip("A001").properties["Input Color Space"] = ""
        self.assertFalse(clip.SetClipProperty("Input Color Space", "Made Up Space"))
        self.assertTrue(clip.SetClipProperty("Input Color Space", "Rec.709"))
        self.assertEqual(clip.GetClipProperty("Input Color Space"), "Rec.709 (Scene)")
        self.assertFalse(clip.SetClipProperty("File Path", "/elsewhere.mov"))
        self.assertFalse(clip.SetClipProperty("Clip Name", 7))
        self.assertFalse(clip.SetClipProperty("No Such Property", "x"))


class ClipColoursAndGroupsTest(StandInTest):
    def test_only_the_sixteen_clip_colours_are_accepted(self):
        item = self.items()[0]
        self.assertEqual(item.GetClipColor(), "")
        self.assertFalse(item.SetClipColor("Red"))
        self.assertFalse(item.SetClipColor("orange"))
        self.assertTrue(item.SetClipColor("Orange"))
        self.assertEqual(item.GetClipColor(), "Orange")
        clip = item.GetMediaPoolItem()
        self.assertTrue(clip.SetClipProperty("Clip Color", "Teal"))
        self.assertEqual(clip.GetClipColor(), "Teal")

    def test_groups_and_an_ungrouped_item_that_refuses_removal(self):
        groups = self.project.GetColorGroupsList()
        self.assertEqual([g.GetName() for g in groups], ["Day", "Night"])
        self.assertIsNone(self.project.AddColorGroup("Day"))
        dusk = self.project.AddColorGroup("Dusk")
        items = self.items()
        self.assertFalse(items[1].RemoveFromColorGroup())
        self.assertTrue(items[1].AssignToColorGroup(dusk))
        self.assertFalse(dusk.SetName("Night"))
        self.assertTrue(dusk.SetName("Evening"))
        self.assertEqual(items[1].GetColorGroup().GetName(), "Evening")
        self.assertTrue(items[1].RemoveFromColorGroup())
        self.assertTrue(self.project.DeleteColorGroup(groups[0]))
        self.assertIsNone(items[0].GetColorGroup())

    def test_grades_copy_the_layer_the_user_selected(self):
        fake.timeline("Cut A").tracks[0][0].grades.update({"1": "warm", "2": "glow"})
        items = self.items()
        self.assertFalse(items[0].CopyGrades([]))
        self.assertTrue(items[0].CopyGrades([items[2]]))
        self.assertEqual(fake.timeline("Cut A").tracks[0][2].grades, {"1": "warm"})
        fake.world.current_layer = 2
        self.assertTrue(items[0].CopyGrades([items[2]]))
        self.assertEqual(fake.timeline("Cut A").tracks[0][2].grades, {"1": "warm", "2": "glow"})
        self.assertNotIn("nodeStackLayerIndex", self.timeline.GetSetting())


class PlayheadAndPicturesTest(StandInTest):
    def test_the_playhead_moves_by_timecode_except_on_the_media_and_fusion_pages(self):
        self.assertTrue(self.timeline.SetCurrentTimecode("01:00:02:02"))
        self.assertEqual(self.timeline.GetCurrentTimecode(), "01:00:02:02")
        self.assertFalse(self.timeline.SetCurrentTimecode("01:00:xx:02"))
        self.assertTrue(self.resolve.OpenPage("fusion"))
        self.assertFalse(self.timeline.SetCurrentTimecode("01:00:00:00"))
        self.assertEqual(self.timeline.GetCurrentTimecode(), "")
        self.assertFalse(self.resolve.OpenPage("Colour"))

    def test_thumbnails_only_on_the_color_page_with_resolve_frontmost(self):
        self.timeline.SetCurrentTimecode("01:00:02:02")
        self.assertIsNone(self.timeline.GetCurrentClipThumbnailImage())
        self.resolve.OpenPage("color")
        image = self.timeline.GetCurrentClipThumbnailImage()
        self.assertEqual((image["width"], image["height"], image["format"]), (32, 18, "RGB 8 bit"))
        item = fake.timeline("Cut A").tracks[0][1]
        self.assertEqual(base64.b64decode(image["data"]), media.picture(item.seed, item.variation, 32, 18))
        self.timeline.SetCurrentTimecode("01:00:02:20")
        self.assertEqual(self.timeline.GetCurrentClipThumbnailImage(), image)
        fake.world.frontmost = False
        self.assertIsNone(self.timeline.GetCurrentClipThumbnailImage())

    def test_a_thumbnail_may_be_none_right_after_a_seek(self):
        fake.world.thumbnail_none_after_seek = True
        self.resolve.OpenPage("color")
        self.timeline.SetCurrentTimecode("01:00:00:10")
        self.assertIsNone(self.timeline.GetCurrentClipThumbnailImage())
        self.assertIsNotNone(self.timeline.GetCurrentClipThumbnailImage())
        self.timeline.SetCurrentTimecode("01:01:00:00")
        fake.world.thumbnail_none_after_seek = False
        self.assertIsNone(self.timeline.GetCurrentClipThumbnailImage())

    def test_pictures_of_one_scene_look_alike_and_other_scenes_differ(self):
        def bits(seed, variation):
            return gradient_bits(media.picture(seed, variation, 64, 36), 64, 36)

        base = bits("scene-1", 0)
        same_scene = max(bit_distance(base, bits("scene-1", v)) for v in (1, 2, 3))
        other_scenes = min(bit_distance(base, bits("scene-%d" % s, 0)) for s in range(2, 12))
        self.assertLess(same_scene, other_scenes)
        self.assertLess(same_scene, 64)
        self.assertEqual(media.picture("scene-1", 2, 8, 4), media.picture("scene-1", 2, 8, 4))


class StillsTest(StandInTest):
    def export(self, folder, album=None):
        album = album or self.project.GetGallery().GetCurrentStillAlbum()
        return album.ExportStills(album.GetStills(), folder, "percept", "png")

    def test_stills_go_to_the_current_album_with_labels(self):
        gallery = self.project.GetGallery()
        album = gallery.GetGalleryStillAlbums()[0]
        self.assertEqual(gallery.GetAlbumName(album), "Stills 1")
        self.assertEqual(self.timeline.GrabAllStills(3), [])
        stills = self.timeline.GrabAllStills(2)
        self.assertEqual(len(stills), 4)
        self.assertEqual([album.GetLabel(s) for s in album.GetStills()], ["1.1.1", "1.1.2", "1.1.3", "1.1.4"])
        album.DeleteStills(album.GetStills()[:3])
        self.assertEqual(len(album.GetStills()), 1)

    def test_export_only_with_the_gallery_shown_on_the_color_page(self):
        self.timeline.GrabAllStills(1)
        with tempfile.TemporaryDirectory() as folder:
            self.assertFalse(self.export(folder))
            self.resolve.OpenPage("color")
            fake.world.gallery_shown = False
            self.assertFalse(self.export(folder))
            self.assertEqual(os.listdir(folder), [])
            fake.world.gallery_shown = True
            self.assertTrue(self.export(folder))
            names = sorted(os.listdir(folder))
            self.assertEqual(names[:2], ["percept_1.1.1.drx", "percept_1.1.1.png"])
            self.assertEqual(len(names), 8)
            with open(os.path.join(folder, "percept_1.1.3.png"), "rb") as src:
                width, height, raw = png_size_and_pixels(src.read())
            self.assertEqual((width, height), (32, 18))
            self.assertEqual(len(raw), height * (1 + width * 3))

    def test_numbered_names_and_corrupt_stills_on_request(self):
        fake.world.page = "color"
        fake.world.still_names = "numbered"
        fake.world.corrupt_stills = {2}
        self.timeline.GrabAllStills(1)
        self.timeline.GrabAllStills(2)
        with tempfile.TemporaryDirectory() as folder:
            self.assertTrue(self.export(folder))
            pngs = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
            self.assertEqual(pngs[:3], ["percept.1.1.png", "percept.1.2.png", "percept.2.1.png"])
            with open(os.path.join(folder, "percept.2.1.png"), "rb") as src:
                self.assertRaises(Exception, png_size_and_pixels, src.read())
            with open(os.path.join(folder, "percept.1.1.png"), "rb") as first, \
                    open(os.path.join(folder, "percept.1.2.png"), "rb") as middle:
                self.assertNotEqual(png_size_and_pixels(first.read())[2], png_size_and_pixels(middle.read())[2])

    def test_one_still_at_a_time_keeps_its_label_and_its_fault(self):
        fake.world.page = "color"
        fake.world.corrupt_stills = {3}
        self.timeline.GrabAllStills(1)
        self.timeline.GrabAllStills(2)
        album = self.project.GetGallery().GetCurrentStillAlbum()
        stills = album.GetStills()
        with tempfile.TemporaryDirectory() as folder:
            for still in (stills[2], stills[6], stills[7]):
                self.assertTrue(album.ExportStills([still], folder, "percept", "png"))
            pngs = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
            self.assertEqual(pngs, ["percept_1.1.3.png", "percept_1.1.7.png", "percept_1.1.8.png"])
            for name, broken in (("percept_1.1.3.png", True), ("percept_1.1.7.png", True),
                                 ("percept_1.1.8.png", False)):
                with open(os.path.join(folder, name), "rb") as src:
                    if broken:
                        self.assertRaises(Exception, png_size_and_pixels, src.read())
                    else:
                        png_size_and_pixels(src.read())


class EdlAndImportTest(StandInTest):
    def export_edl(self, folder):
        path = os.path.join(folder, "Cut A.edl")
        self.assertTrue(self.timeline.Export(path, self.resolve.EXPORT_EDL, self.resolve.EXPORT_NONE))
        return path

    def test_edl_export_writes_a_readable_cmx_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "Cut A.edl")
            self.assertFalse(self.timeline.Export(path, self.resolve.EXPORT_NONE, self.resolve.EXPORT_NONE))
            self.assertFalse(self.timeline.Export(path, "EDL", "NONE"))
            self.assertFalse(self.timeline.Export(os.path.join(folder, "no", "x.edl"), 1, 0))
            self.export_edl(folder)
            with open(path, encoding="utf-8") as src:
                lines = src.read().splitlines()
            self.assertEqual(lines[:2], ["TITLE: Cut A", "FCM: NON-DROP FRAME"])
            self.assertEqual(lines[3], "001  A001     V     C        00:00:04:04 00:00:06:04 01:00:00:00 01:00:02:00")
            self.assertEqual(lines[4], "* FROM CLIP NAME: A001")
            fake.world.edl_export = "garbage"
            self.export_edl(folder)
            with open(path, "rb") as src:
                self.assertRaises(UnicodeDecodeError, src.read().decode, "utf-8")

    def test_import_links_clips_only_from_the_current_folder_and_the_folders_given(self):
        pool = self.project.GetMediaPool()
        with tempfile.TemporaryDirectory() as folder:
            path = self.export_edl(folder)
            options = {"timelineName": "Round trip", "importSourceClips": False}
            imported = pool.ImportTimelineFromFile(path, options)
            self.assertEqual(imported.GetName(), "Round trip")
            items = imported.GetItemListInTrack("video", 1)
            self.assertEqual([i.GetName() for i in items], ["A001", "A002", "A002", "B001"])
            self.assertEqual([i.GetMediaPoolItem() for i in items], [None] * 4)
            self.assertIsNone(pool.ImportTimelineFromFile(path, options))
            self.assertIsNone(pool.ImportTimelineFromFile(path, dict(options, timelineName="Bad",
                                                                     sourceClipsFolders=["Master"])))
            linked = pool.ImportTimelineFromFile(path, dict(options, timelineName="Linked",
                                                            sourceClipsFolders=[pool.GetRootFolder()]))
            self.assertEqual(linked.GetItemListInTrack("video", 1)[0].GetMediaPoolItem().GetName(), "A001")

    def dissolve_timeline(self, align="center", edl_tracks="first", **switches):
        fake.load({"projects": [{"name": "P", "settings": {"timelineFrameRate": "24"},
                                 "media_pool": {"clips": [{"name": n} for n in ("C0", "C1", "C2")]},
                                 "timelines": [{"name": "T", "start": 0, "tracks": [
                                     [{"clip": "C0", "duration": 100},
                                      {"transition": "Cross Dissolve", "duration": 48, "align": align},
                                      {"clip": "C1", "duration": 100, "source_start": 50},
                                      {"clip": "C2", "duration": 100}],
                                     [{"name": "Title", "start": 150, "duration": 20}]]}]}],
                   "edl_tracks": edl_tracks, **switches})
        self.resolve = drs.scriptapp("Resolve")
        return self.resolve.GetProjectManager().GetCurrentProject().GetCurrentTimeline()

    def test_a_transition_is_an_item_of_its_track_that_plays_no_clip_and_takes_no_writes(self):
        timeline = self.dissolve_timeline()
        items = timeline.GetItemListInTrack("video", 1)
        self.assertEqual([(i.GetName(), i.GetStart(), i.GetEnd()) for i in items],
                         [("C0", 0, 100), ("Cross Dissolve", 76, 124), ("C1", 100, 200), ("C2", 200, 300)])
        dissolve = items[1]
        self.assertIsNone(dissolve.GetMediaPoolItem())
        self.assertFalse(dissolve.SetClipColor("Orange"))
        self.assertFalse(dissolve.CopyGrades([items[0]]))
        self.assertFalse(items[0].CopyGrades([dissolve]))
        self.assertFalse(dissolve.AddTake(items[0].GetMediaPoolItem()))
        group = self.resolve.GetProjectManager().GetCurrentProject().AddColorGroup("G")
        self.assertFalse(dissolve.AssignToColorGroup(group))
        self.assertEqual([i.name for i in fake.world.project().timelines[0].items_in_order()],
                         ["C0", "C1", "Title", "C2"])
        starts = {align: [i.GetStart() for i in self.dissolve_timeline(align).GetItemListInTrack("video", 1)]
                  for align in ("start", "end")}
        self.assertEqual(starts, {"start": [0, 100, 100, 200], "end": [0, 52, 100, 200]})

    def test_the_edl_holds_the_first_track_and_a_transition_as_a_dissolve(self):
        timeline = self.dissolve_timeline()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "T.edl")
            self.assertTrue(timeline.Export(path, self.resolve.EXPORT_EDL, self.resolve.EXPORT_NONE))
            with open(path, encoding="utf-8") as src:
                lines = [line for line in src.read().splitlines() if line]
        self.assertEqual(lines[2:], [
            "001  C0       V     C        00:00:00:00 00:00:03:04 00:00:00:00 00:00:03:04",
            "* FROM CLIP NAME: C0",
            "002  C0       V     C        00:00:03:04 00:00:03:04 00:00:03:04 00:00:03:04",
            "002  C1       V     D    048 00:00:01:02 00:00:06:06 00:00:03:04 00:00:08:08",
            "* FROM CLIP NAME: C0",
            "* TO CLIP NAME: C1",
            "003  C2       V     C        00:00:00:00 00:00:04:04 00:00:08:08 00:00:12:12",
            "* FROM CLIP NAME: C2"])
        # A scenario may have every track written instead, in record order.
        timeline = self.dissolve_timeline(edl_tracks="all")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "T.edl")
            self.assertTrue(timeline.Export(path, self.resolve.EXPORT_EDL, self.resolve.EXPORT_NONE))
            with open(path, encoding="utf-8") as src:
                names = [line[18:] for line in src.read().splitlines() if line.startswith("* FROM CLIP NAME")]
        self.assertEqual(names, ["C0", "C0", "Title", "C2"])

    def test_the_grab_takes_no_transition_and_every_track_unless_switched(self):
        grabbed = {}
        for switches in ({}, {"grab_transitions": True}, {"grab_tracks": "first"}):
            stills = self.dissolve_timeline(**switches).GrabAllStills(1)
            grabbed[tuple(switches)] = [s._e.item_name for s in stills]
        self.assertEqual(grabbed, {(): ["C0", "C1", "Title", "C2"],
                                   ("grab_transitions",): ["C0", "Cross Dissolve", "C1", "Title", "C2"],
                                   ("grab_tracks",): ["C0", "C1", "C2"]})
        with self.assertRaises(ValueError):
            fake.load({"grab_tracks": "second"})

    def test_timelines_from_clips_and_the_optional_current_bin_rule(self):
        pool = self.project.GetMediaPool()
        clips = pool.GetRootFolder().GetClipList()
        made = pool.CreateTimelineFromClips("New", clips[:2])
        self.assertEqual([i.GetStart() for i in made.GetItemListInTrack("video", 1)], [86400, 86448])
        self.assertIsNone(pool.CreateTimelineFromClips("New", clips[:1]))
        self.assertIsNone(pool.CreateTimelineFromClips("Empty", []))
        self.assertEqual(self.project.GetTimelineCount(), 3)
        fake.world.create_needs_current_bin = True
        self.assertIsNone(pool.CreateTimelineFromClips("Other", clips[:1]))
        self.assertTrue(pool.SetCurrentFolder(pool.GetRootFolder()))
        self.assertIsNotNone(pool.CreateTimelineFromClips("Other", clips[:1]))


class MediaAndTakesTest(StandInTest):
    def test_media_import_makes_a_new_clip_unless_deduplicating_and_delete_removes_it(self):
        storage = self.resolve.GetMediaStorage()
        before = fake.clip_count()
        first = storage.AddItemListToMediaPool([{"media": "/media/A001.mov"}])
        self.assertEqual(len(first), 1)
        self.assertNotEqual(first[0].GetUniqueId(), fake.clip("A001").uid)
        self.assertEqual(first[0].GetMediaId(), fake.clip("A001").media_id)
        self.assertEqual(fake.clip_count(), before + 1)
        pool = self.project.GetMediaPool()
        self.assertFalse(pool.DeleteClips([first[0], "A001"]))
        self.assertTrue(pool.DeleteClips([first[0]]))
        self.assertEqual(fake.clip_count(), before)
        self.assertFalse(pool.DeleteClips([first[0]]))
        fake.world.dedupe_imports = True
        again = pool.ImportMedia(["/media/A001.mov"])
        self.assertEqual(again[0].GetUniqueId(), fake.clip("A001").uid)
        self.assertEqual(storage.AddItemListToMediaPool(["/nowhere/x.mov"]), [])

    def test_takes_honour_their_range_and_finalize_needs_a_selected_take(self):
        item = self.items()[0]
        self.assertFalse(item.FinalizeTake())
        self.assertEqual(item.GetTakesCount(), 0)
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        self.assertFalse(item.AddTake(variant, 100))
        self.assertTrue(item.AddTake(variant, 110, 140))
        self.assertEqual(item.GetTakesCount(), 2)
        self.assertFalse(item.SelectTakeByIndex(3))
        self.assertTrue(item.SelectTakeByIndex(2))
        self.assertTrue(item.FinalizeTake())
        self.assertEqual(item.GetMediaPoolItem().GetUniqueId(), variant.GetUniqueId())
        self.assertEqual((item.GetSourceStartFrame(), item.GetSourceEndFrame()), (110, 140))
        self.assertEqual(item.GetTakesCount(), 0)

    def test_a_take_goes_again_by_index_but_never_the_selected_one(self):
        item = self.items()[0]
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        self.assertFalse(item.DeleteTakeByIndex(1))
        self.assertTrue(item.AddTake(variant, 110, 140))
        self.assertTrue(item.SelectTakeByIndex(2))
        self.assertFalse(item.DeleteTakeByIndex(2))
        self.assertFalse(item.DeleteTakeByIndex(3))
        self.assertTrue(item.SelectTakeByIndex(1))
        self.assertTrue(item.DeleteTakeByIndex(2))
        self.assertEqual(item.GetTakesCount(), 1)
        self.assertEqual(item.GetMediaPoolItem().GetUniqueId(), fake.clip("A001").uid)

    def test_the_selected_take_index_is_zero_without_a_take_selector(self):
        item = self.items()[0]
        self.assertEqual(item.GetSelectedTakeIndex(), 0)
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        self.assertTrue(item.AddTake(variant, 110, 140))
        self.assertEqual(item.GetSelectedTakeIndex(), 1)
        self.assertTrue(item.SelectTakeByIndex(2))
        self.assertEqual(item.GetSelectedTakeIndex(), 2)
        self.assertTrue(item.FinalizeTake())
        self.assertEqual(item.GetSelectedTakeIndex(), 0)

    def test_the_replacing_switch_gives_a_new_item_and_kills_the_old_proxy(self):
        fake.world.replace_on_finalize = True
        item = self.items()[0]
        old_uid = item.GetUniqueId()
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        item.AddTake(variant, 100, 148)
        item.SelectTakeByIndex(2)
        self.assertTrue(item.FinalizeTake())
        self.assertIsNone(item.GetUniqueId())
        self.assertIsNone(item.GetMediaPoolItem())
        fresh = self.items()[0]
        self.assertNotEqual(fresh.GetUniqueId(), old_uid)
        self.assertEqual(fresh.GetStart(), 86400)
        self.assertEqual(fresh.GetMediaPoolItem().GetUniqueId(), variant.GetUniqueId())
        self.assertEqual(fresh.GetColorGroup().GetName(), "Day")

    def test_grades_reach_no_item_a_take_swap_replaced(self):
        fake.world.replace_on_finalize = True
        item, source = self.items()[0], self.items()[1]
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        item.AddTake(variant, 100, 148)
        item.SelectTakeByIndex(2)
        self.assertTrue(item.FinalizeTake())
        self.assertFalse(source.CopyGrades([item]))
        self.assertFalse(source.CopyGrades([self.items()[0], item]))
        self.assertTrue(source.CopyGrades([self.items()[0]]))


class BlocksTest(StandInTest):
    def test_a_blocked_call_waits_for_its_release(self):
        block = fake.block("GrabAllStills")
        done = []
        worker = threading.Thread(target=lambda: done.append(self.timeline.GrabAllStills(1)))
        worker.start()
        self.assertTrue(block.wait_entered())
        self.assertEqual(done, [])
        block.release()
        worker.join(HANG_GUARD)
        self.assertFalse(worker.is_alive())
        self.assertEqual(len(done[0]), 4)
        self.assertEqual(len(self.timeline.GrabAllStills(1)), 4)

    def test_a_block_never_released_times_out_with_an_error(self):
        fake.block("Export", timeout=0.05)
        with self.assertRaises(drs.FakeResolveError):
            self.timeline.Export("/tmp/x.edl", 1, 0)


class BuilderTest(unittest.TestCase):
    def test_a_built_timeline_has_scenes_of_look_alike_shots(self):
        fake.load(builders.timeline_scenario(items=10, scene_size=4, second_cut=True))
        project = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()
        cut = project.GetCurrentTimeline()
        items = cut.GetItemListInTrack("video", 1)
        self.assertEqual(len(items), 10)
        self.assertEqual([i.GetStart() for i in items[:3]], [86400, 86448, 86496])
        self.assertEqual([i.GetMediaPoolItem().GetName() for i in items[3:5]], ["S0001", "S0002"])
        entity = fake.timeline("Cut A").tracks[0][5]
        self.assertEqual((entity.seed, entity.variation), ("scene-0002", 1))
        second = [i.GetMediaPoolItem().GetName() for i in project.GetTimelineByIndex(2).GetItemListInTrack("video", 1)]
        self.assertEqual(second[:3], ["S0003", "S0003", "S0002"])

    def test_a_few_thousand_shots_build_quickly(self):
        scenario = builders.timeline_scenario(items=3000)
        fake.load(scenario)
        self.assertEqual(len(fake.timeline("Cut A").tracks[0]), 3000)
        self.assertEqual(fake.clip_count(), 750)


class DemoTest(unittest.TestCase):
    """The demo of scripts/run.sh: as strict as every other scenario, with stills that export
    as they are and pictures drawn in the items' looks."""

    def setUp(self):
        fake.load(DEMO)
        self.project = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()

    def test_two_cuts_two_groups_and_nothing_undocumented(self):
        self.assertEqual(fake.world.extra_methods, set())
        self.assertEqual(self.project.GetTimelineCount(), 2)
        self.assertEqual([g.GetName() for g in self.project.GetColorGroupsList()], ["Beach at dusk", "Night street"])
        self.assertIsNone(self.project.GetGallery().ExportStills)
        cuts = [{i.media_pool_item().name for i in fake.timeline(name).items_in_order()}
                for name in ("Reel 1 v1", "Reel 1 v2")]
        self.assertEqual(len(cuts[0]), 12)
        self.assertNotEqual(cuts[0], cuts[1])

    def test_stills_are_the_items_looks_first_and_middle(self):
        timeline = self.project.GetCurrentTimeline()
        timeline.GrabAllStills(1)
        timeline.GrabAllStills(2)
        album = self.project.GetGallery().GetCurrentStillAlbum()
        stills = album.GetStills()
        item = fake.timeline("Reel 1 v1").items_in_order()[3]
        self.assertEqual(item.look, "night")
        with tempfile.TemporaryDirectory() as folder:
            self.assertTrue(album.ExportStills([stills[3], stills[15]], folder, "demo", "png"))
            for label, variation in (("1.1.4", item.variation), ("1.1.16", item.variation + 1.5)):
                with open(os.path.join(folder, "demo_%s.png" % label), "rb") as src:
                    self.assertEqual(src.read(), media.png_bytes(256, 144, media.picture(
                        item.seed, variation, 256, 144, "night")))

    def test_an_unknown_look_is_refused_when_loaded(self):
        scenario = {"projects": [{"name": "P", "media_pool": {"clips": [{"name": "A"}]},
                                  "timelines": [{"name": "T", "tracks": [[{"clip": "A", "picture": {"look": "noir"}}]]}]}]}
        with self.assertRaisesRegex(ValueError, "unknown look 'noir'"):
            fake.load(scenario)


if __name__ == "__main__":
    unittest.main()
