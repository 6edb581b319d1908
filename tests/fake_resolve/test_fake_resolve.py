"""Self-tests of the stand-in Resolve: its answers, its log, its faults and its files."""

import base64
import os
import struct
import tempfile
import unittest
import zlib

import DaVinciResolveScript as drs
from DaVinciResolveScript import fake, media

HERE = os.path.dirname(os.path.abspath(__file__))
BASIC = os.path.join(HERE, "scenarios", "basic.json")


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


class FakeResolveTest(unittest.TestCase):
    def setUp(self):
        fake.load(BASIC)
        self.resolve = drs.scriptapp("Resolve")
        self.project = self.resolve.GetProjectManager().GetCurrentProject()

    def test_not_running_gives_none_and_the_first_call_raises_attribute_error(self):
        fake.set_running(False)
        app = drs.scriptapp("Resolve")
        self.assertIsNone(app)
        with self.assertRaises(AttributeError):
            app.GetProjectManager()

    def test_listing_and_fresh_wrappers(self):
        names = [self.project.GetTimelineByIndex(i).GetName()
                 for i in range(1, self.project.GetTimelineCount() + 1)]
        self.assertEqual(names, ["Cut A", "Cut B"])
        self.assertIsNone(self.project.GetTimelineByIndex(3))
        first, second = self.project.GetCurrentTimeline(), self.project.GetCurrentTimeline()
        self.assertIsNot(first, second)
        self.assertEqual(first.GetUniqueId(), second.GetUniqueId())

    def test_items_keep_record_order_and_source_range(self):
        timeline = self.project.GetCurrentTimeline()
        self.assertEqual(timeline.GetTrackCount("video"), 2)
        track = timeline.GetItemListInTrack("video", 1)
        self.assertEqual([i.GetStart(False) for i in track], [86400, 86448, 86472])
        self.assertEqual([i.GetStart() for i in track], [86400, 86448, 86472])
        self.assertEqual((track[0].GetSourceStartFrame(), track[0].GetSourceEndFrame()), (100, 147))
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
        timeline = self.project.GetCurrentTimeline()
        self.assertEqual(timeline.GetSetting("timelineFrameRate"), "23.976")
        self.assertIsNone(timeline.GetSetting("timelineFrameRate"))
        fake.fault("GetClipList", hook=lambda folder: {"a": None, "b": "x"})
        self.assertEqual(self.project.GetMediaPool().GetCurrentFolder().GetClipList(), {"a": None, "b": "x"})

    def test_settings_follow_their_write_rules(self):
        fake.load({"projects": [{"name": "P", "settings": {"timelineFrameRate": "24", "quiet": "a"},
                                 "setting_rules": {"timelineFrameRate": {"accept": ["29.97 DF"]},
                                                   "quiet": {"ignore_writes": True},
                                                   "layer": {"accept_types": ["int"], "answer": "1"}}}]})
        project = drs.scriptapp("Resolve").GetProjectManager().GetCurrentProject()
        self.assertFalse(project.SetSetting("timelineFrameRate", "29.97"))
        self.assertTrue(project.SetSetting("timelineFrameRate", "29.97 DF"))
        self.assertTrue(project.SetSetting("quiet", "b"))
        self.assertEqual(project.GetSetting("quiet"), "a")
        self.assertFalse(project.SetSetting("layer", "2"))
        self.assertEqual(project.SetSetting("layer", 2), "1")
        self.assertFalse(project.SetSetting("unknown", "1"))
        self.assertEqual(project.GetSetting()["timelineFrameRate"], "29.97 DF")

    def test_edl_export_writes_a_readable_cmx_file_and_imports_back(self):
        timeline = self.project.GetCurrentTimeline()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "Cut A.edl")
            self.assertFalse(timeline.Export(path, self.resolve.EXPORT_NONE, self.resolve.EXPORT_NONE))
            self.assertTrue(timeline.Export(path, self.resolve.EXPORT_EDL, self.resolve.EXPORT_NONE))
            with open(path, encoding="utf-8") as src:
                lines = src.read().splitlines()
            self.assertEqual(lines[:2], ["TITLE: Cut A", "FCM: NON-DROP FRAME"])
            self.assertEqual(lines[3], "001  A001     V     C        00:00:04:04 00:00:06:04 01:00:00:00 01:00:02:00")
            self.assertEqual(lines[4], "* FROM CLIP NAME: A001")
            fake.timeline("Cut A").tracks[1][0].name = "Plate 7"
            self.assertTrue(timeline.Export(path, self.resolve.EXPORT_EDL, self.resolve.EXPORT_NONE))
            with open(path, encoding="utf-8") as src:
                self.assertIn("002  Plate_7  V     C        ", src.read())
            events = media.read_edl_events(path, 23.976, False)
            self.assertEqual(len(events), 4)
            pool = self.project.GetMediaPool()
            imported = pool.ImportTimelineFromFile(path, {"timelineName": "Round trip", "importSourceClips": False})
            self.assertEqual(imported.GetName(), "Round trip")
            items = imported.GetItemListInTrack("video", 1)
            self.assertEqual([i.GetName() for i in items], ["A001", "Plate 7", "A002", "B001"])
            self.assertEqual(items[0].GetMediaPoolItem().GetName(), "A001")
            self.assertIsNone(pool.ImportTimelineFromFile(path, {"timelineName": "Round trip"}))

    def test_drop_frame_timecodes(self):
        self.assertEqual(media.frames_to_timecode(1800, 29.97, True), "00:01:00;02")
        self.assertEqual(media.frames_to_timecode(17982, 29.97, True), "00:10:00;00")
        self.assertEqual(media.timecode_to_frames("00:01:00;02", 29.97, True), 1800)
        self.assertEqual(media.frames_to_timecode(86400, 24, False), "01:00:00:00")

    def test_stills_grab_and_export_write_png_and_drx_files(self):
        gallery = self.project.GetGallery()
        album = gallery.GetGalleryStillAlbums()[0]
        self.assertEqual(gallery.GetAlbumName(album), "Stills 1")
        stills = self.project.GetCurrentTimeline().GrabAllStills(2)
        self.assertEqual(len(stills), 4)
        self.assertEqual(len(album.GetStills()), 4)
        with tempfile.TemporaryDirectory() as folder:
            self.assertTrue(album.ExportStills(album.GetStills(), folder, "percept", "png"))
            names = sorted(os.listdir(folder))
            self.assertEqual(names[:2], ["percept.1.2.drx", "percept.1.2.png"])
            self.assertEqual(len(names), 8)
            with open(os.path.join(folder, "percept.3.2.png"), "rb") as src:
                width, height, raw = png_size_and_pixels(src.read())
            self.assertEqual((width, height), (32, 18))
            self.assertEqual(len(raw), height * (1 + width * 3))
        album.DeleteStills(album.GetStills()[:3])
        self.assertEqual(len(album.GetStills()), 1)

    def test_thumbnail_of_the_item_under_the_playhead(self):
        timeline = self.project.GetCurrentTimeline()
        timeline.SetCurrentTime(86450)
        self.assertEqual(timeline.GetCurrentTimecode(), "01:00:02:02")
        image = timeline.GetCurrentClipThumbnailImage()
        self.assertEqual((image["width"], image["height"], image["format"]), (32, 18, "RGB"))
        self.assertEqual(base64.b64decode(image["data"]), media.picture_for("A002", 32, 18))

    def test_media_import_makes_a_new_clip_unless_deduplicating(self):
        storage = self.resolve.GetMediaStorage()
        first = storage.AddItemListToMediaPool([{"media": "/media/A001.mov"}])
        self.assertEqual(len(first), 1)
        self.assertNotEqual(first[0].GetUniqueId(), fake.clip("A001").uid)
        self.assertEqual(first[0].GetMediaId(), fake.clip("A001").media_id)
        fake.world.dedupe_imports = True
        again = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])
        self.assertEqual(again[0].GetUniqueId(), fake.clip("A001").uid)
        self.assertEqual(storage.AddItemListToMediaPool(["/nowhere/x.mov"]), [])

    def test_takes_change_the_items_clip(self):
        item = self.project.GetCurrentTimeline().GetItemListInTrack("video", 1)[0]
        variant = self.project.GetMediaPool().ImportMedia(["/media/A001.mov"])[0]
        self.assertTrue(item.AddTake(variant, 100, 147))
        self.assertEqual(item.GetTakesCount(), 2)
        self.assertTrue(item.SelectTakeByIndex(2))
        self.assertTrue(item.FinalizeTake())
        self.assertEqual(item.GetMediaPoolItem().GetUniqueId(), variant.GetUniqueId())

    def test_color_groups_and_grades(self):
        groups = self.project.GetColorGroupsList()
        self.assertEqual([g.GetName() for g in groups], ["Day", "Night"])
        self.assertIsNone(self.project.AddColorGroup("Day"))
        dusk = self.project.AddColorGroup("Dusk")
        items = self.project.GetCurrentTimeline().GetItemListInTrack("video", 1)
        self.assertTrue(items[1].AssignToColorGroup(dusk))
        self.assertTrue(self.project.RenameColorGroup("Dusk", "Evening"))
        self.assertEqual(items[1].GetColorGroup().GetName(), "Evening")
        self.assertTrue(self.project.DeleteColorGroup(groups[0]))
        self.assertIsNone(items[0].GetColorGroup())
        fake.timeline("Cut A").tracks[0][0].grades["1"] = "warm"
        self.assertTrue(items[0].CopyGrades([items[2]]))
        self.assertEqual(fake.timeline("Cut A").tracks[0][2].grades["1"], "warm")

    def test_bins_and_timelines_from_clips(self):
        pool = self.project.GetMediaPool()
        root = pool.GetRootFolder()
        self.assertEqual([c.GetName() for c in root.GetClipList()], ["A001", "A002", "B001"])
        self.assertEqual(pool.GetCurrentFolder().GetName(), "Timelines")
        props = root.GetClipList()[0].GetClipProperty()
        self.assertEqual((props["FPS"], props["File Path"]), ("23.976", "/media/A001.mov"))
        self.assertEqual(root.GetClipList()[0].GetClipProperty("Resolution"), "1920x1080")
        made = pool.CreateTimelineFromClips("New", root.GetClipList()[:2])
        self.assertEqual([i.GetStart() for i in made.GetItemListInTrack("video", 1)], [86400, 86448])
        self.assertIsNone(pool.CreateTimelineFromClips("New", []))
        self.assertEqual(self.project.GetTimelineCount(), 3)

    def test_missing_constants_raise_attribute_error(self):
        fake.world.constants = False
        with self.assertRaises(AttributeError):
            self.resolve.EXPORT_EDL


if __name__ == "__main__":
    unittest.main()
