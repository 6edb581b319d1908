"""The scripting objects handed to callers. Every call returns fresh wrappers around the
world's entities, so a caller must compare unique ids, never objects. Every method call is
logged and may be replaced by an injected fault."""

import base64
import os

from . import media
from .world import DEFAULT_DURATION, Album, Clip, Group, Item, Still, Timeline, text_form


class FakeResolveError(Exception):
    """What an injected fault raises."""


NO_VALUE = object()


class Fault:
    def __init__(self, method, kind=None, target=None, raises=None, value=NO_VALUE, hook=None,
                 times=None, after=0):
        self.method, self.kind, self.target = method, kind, target
        self.raises, self.value, self.hook = raises, value, hook
        self.times, self.after, self.seen = times, after, 0

    def matches(self, kind, entity, method):
        if method != self.method or (self.kind is not None and kind != self.kind):
            return False
        if self.target is not None and self.target not in (getattr(entity, "uid", None), entity.label()):
            return False
        self.seen += 1
        if self.seen <= self.after:
            return False
        if self.times is not None:
            if self.times <= 0:
                return False
            self.times -= 1
        return True

    def apply(self, wrapper, args):
        if self.hook is not None:
            return self.hook(wrapper, *args)
        if self.raises is not None:
            if isinstance(self.raises, BaseException) or (
                    isinstance(self.raises, type) and issubclass(self.raises, BaseException)):
                raise self.raises
            raise FakeResolveError(self.raises)
        return None if self.value is NO_VALUE else self.value


def _arg_text(arg):
    return repr(arg)


def logged(fn):
    name = fn.__name__

    def call(self, *args):
        world = self._w
        entity = self._e
        world.calls.append({"kind": self.KIND, "id": getattr(entity, "uid", ""), "label": entity.label(),
                            "method": name, "args": [_arg_text(a) for a in args]})
        for fault in world.faults:
            if fault.matches(self.KIND, entity, name):
                return fault.apply(self, args)
        return fn(self, *args)

    call.__name__ = name
    call.__doc__ = fn.__doc__
    return call


def _entity(value):
    return getattr(value, "_e", None)


def _as_list(value):
    if isinstance(value, dict):
        return [v for v in value.values() if v is not None]
    return list(value or [])


class Wrapper:
    KIND = "Object"

    def __init__(self, world, entity):
        self._w = world
        self._e = entity

    def __repr__(self):
        return "%s(%s)" % (self.KIND, self._e.label())


class Named(Wrapper):
    @logged
    def GetName(self):
        return self._e.name

    @logged
    def GetUniqueId(self):
        return self._e.uid


class WithSettings(Wrapper):
    @logged
    def GetSetting(self, key=None):
        return self._e.settings.get(key)

    @logged
    def SetSetting(self, key, value):
        return self._e.settings.set(key, value)


class WithClipColor(Wrapper):
    @logged
    def SetClipColor(self, color):
        self._e.color = color
        return True

    @logged
    def GetClipColor(self):
        return self._e.color


class Resolve(Wrapper):
    KIND = "Resolve"

    @property
    def EXPORT_EDL(self):
        if not self._w.constants:
            raise AttributeError("'Resolve' object has no attribute 'EXPORT_EDL'")
        return 1

    @property
    def EXPORT_NONE(self):
        if not self._w.constants:
            raise AttributeError("'Resolve' object has no attribute 'EXPORT_NONE'")
        return 0

    @logged
    def GetProjectManager(self):
        return ProjectManager(self._w, self._e)

    @logged
    def GetMediaStorage(self):
        return MediaStorage(self._w, self._e)

    @logged
    def GetCurrentPage(self):
        return self._w.page

    @logged
    def OpenPage(self, page):
        self._w.page = page
        return True


class ProjectManager(Wrapper):
    KIND = "ProjectManager"

    @logged
    def GetCurrentProject(self):
        project = self._w.current_project
        return Project(self._w, project) if project is not None else None


class Project(Named, WithSettings):
    KIND = "Project"

    @logged
    def GetCurrentTimeline(self):
        timeline = self._e.current_timeline
        return TimelineApi(self._w, timeline) if timeline is not None else None

    @logged
    def SetCurrentTimeline(self, timeline):
        entity = _entity(timeline)
        if entity not in self._e.timelines:
            return False
        self._e.current_timeline = entity
        return True

    @logged
    def GetTimelineCount(self):
        return len(self._e.timelines)

    @logged
    def GetTimelineByIndex(self, index):
        if isinstance(index, int) and 1 <= index <= len(self._e.timelines):
            return TimelineApi(self._w, self._e.timelines[index - 1])
        return None

    @logged
    def GetMediaPool(self):
        return MediaPool(self._w, self._e)

    @logged
    def GetGallery(self):
        return Gallery(self._w, self._e)

    @logged
    def GetColorGroupsList(self):
        return [ColorGroup(self._w, g) for g in self._e.groups]

    @logged
    def AddColorGroup(self, name):
        if any(g.name == name for g in self._e.groups):
            return None
        group = Group(self._w, name)
        self._e.groups.append(group)
        return ColorGroup(self._w, group)

    def _drop_group(self, group):
        entity = _entity(group)
        if entity not in self._e.groups:
            return False
        self._e.groups.remove(entity)
        for timeline in self._e.timelines:
            for item in timeline.items_in_order():
                if item.group is entity:
                    item.group = None
        return True

    @logged
    def DeleteColorGroup(self, group):
        return self._drop_group(group)

    @logged
    def RemoveColorGroup(self, group):
        return self._drop_group(group)

    @logged
    def RenameColorGroup(self, group, new_name):
        entity = _entity(group)
        if entity is None:
            entity = next((g for g in self._e.groups if g.name == group), None)
        if entity not in self._e.groups:
            return False
        entity.name = new_name
        return True


class MediaStorage(Wrapper):
    KIND = "MediaStorage"

    @logged
    def AddItemListToMediaPool(self, items):
        paths = []
        for item in _as_list(items):
            path = item.get("media") if isinstance(item, dict) else item
            if isinstance(path, str):
                paths.append(path)
        return _import_paths(self._w, self._w.current_project, paths)


def _import_paths(world, project, paths):
    added = []
    for path in paths:
        existing = next((c for c in project.all_clips() if c.properties.get("File Path") == path), None)
        if existing is not None and world.dedupe_imports:
            added.append(MediaPoolItem(world, existing))
            continue
        if existing is None and not os.path.exists(path):
            continue
        folder = project.current_folder or project.root
        desc = {"name": os.path.splitext(os.path.basename(path))[0], "path": path}
        clip = Clip(world, desc, folder)
        if existing is not None:
            clip.properties = dict(existing.properties)
            clip.property_rules = dict(existing.property_rules)
            clip.media_id = existing.media_id
            clip.name = existing.name
        folder.clips.append(clip)
        added.append(MediaPoolItem(world, clip))
    return added


class MediaPool(Wrapper):
    KIND = "MediaPool"

    @logged
    def GetRootFolder(self):
        return Folder(self._w, self._e.root)

    @logged
    def GetCurrentFolder(self):
        folder = self._e.current_folder
        return Folder(self._w, folder) if folder is not None else None

    @logged
    def SetCurrentFolder(self, folder):
        entity = _entity(folder)
        if entity is None:
            return False
        self._e.current_folder = entity
        return True

    @logged
    def ImportMedia(self, paths):
        return _import_paths(self._w, self._e, [p for p in _as_list(paths) if isinstance(p, str)])

    def _new_timeline(self, name):
        if not isinstance(name, str) or not name or any(t.name == name for t in self._e.timelines):
            return None
        timeline = Timeline(self._w, self._e, {"name": name, "tracks": [[]]})
        self._e.timelines.append(timeline)
        folder = self._e.current_folder or self._e.root
        folder.clips.append(Clip(self._w, {"name": name, "type": "Timeline"}, folder))
        return timeline

    @logged
    def CreateTimelineFromClips(self, name, clips):
        timeline = self._new_timeline(name)
        if timeline is None:
            return None
        at = timeline.start
        for clip in _as_list(clips):
            entity = _entity(clip)
            if not isinstance(entity, Clip):
                continue
            frames = int(str(entity.properties.get("Frames", DEFAULT_DURATION)) or DEFAULT_DURATION)
            item = Item(self._w, timeline, 1, {"start": at, "duration": frames}, at, entity)
            timeline.tracks[0].append(item)
            at = item.end
        self._e.current_timeline = timeline
        return TimelineApi(self._w, timeline)

    @logged
    def ImportTimelineFromFile(self, path, options=None):
        options = options or {}
        name = options.get("timelineName") or os.path.splitext(os.path.basename(path))[0]
        if not os.path.exists(path):
            return None
        timeline = self._new_timeline(name)
        if timeline is None:
            return None
        events = media.read_edl_events(path, timeline.fps(), timeline.drop_frame())
        for clip_name, src_in, src_out, rec_in, rec_out in events:
            desc = {"name": clip_name, "start": rec_in, "end": rec_out, "source_start": src_in,
                    "source_end": max(src_in, src_out - 1)}
            timeline.tracks[0].append(Item(self._w, timeline, 1, desc, rec_in, self._e.find_clip(clip_name)))
        return TimelineApi(self._w, timeline)


class Folder(Named):
    KIND = "Folder"

    @logged
    def GetClipList(self):
        return [MediaPoolItem(self._w, c) for c in self._e.clips]

    @logged
    def GetSubFolderList(self):
        return [Folder(self._w, f) for f in self._e.folders]


def _set_property(entity, key, value):
    rule = entity.property_rules.get(key) if hasattr(entity, "property_rules") else None
    if rule is None and key not in entity.properties:
        return False
    rule = rule or {}
    if "accept" in rule and text_form(value) not in rule["accept"]:
        return rule.get("refuse_answer", False)
    entity.properties[key] = text_form(value)
    return rule.get("answer", True)


class MediaPoolItem(Named, WithClipColor):
    KIND = "MediaPoolItem"

    @logged
    def SetName(self, name):
        self._e.name = name
        self._e.properties["Clip Name"] = name
        return True

    @logged
    def GetMediaId(self):
        return self._e.media_id

    @logged
    def GetClipProperty(self, key=None):
        if key is None:
            return dict(self._e.properties)
        return self._e.properties.get(key, "")

    @logged
    def SetClipProperty(self, key, value):
        return _set_property(self._e, key, value)


class TimelineApi(Named, WithSettings):
    KIND = "Timeline"

    @logged
    def GetCurrentTimecode(self):
        if self._e.timecode is not None:
            return self._e.timecode
        return media.frames_to_timecode(self._e.playhead, self._e.fps(), self._e.drop_frame())

    @logged
    def SetCurrentTimecode(self, timecode):
        self._e.playhead = media.timecode_to_frames(timecode, self._e.fps(), self._e.drop_frame())
        self._e.timecode = None
        return True

    @logged
    def SetCurrentTime(self, frame):
        self._e.playhead = int(frame)
        self._e.timecode = None
        return True

    def _item_under_playhead(self):
        for track in self._e.tracks:
            for item in track:
                if item.start <= self._e.playhead < item.end:
                    return item
        return None

    @logged
    def GetCurrentVideoItem(self):
        item = None
        if self._e.current_item is not None:
            item = next((i for i in self._e.items_in_order() if self._e.current_item in (i.uid, i.name)), None)
        item = item or self._item_under_playhead()
        return TimelineItem(self._w, item) if item is not None else None

    @logged
    def GetCurrentClipThumbnailImage(self):
        item = self._item_under_playhead()
        if item is None:
            return {}
        width, height = self._w.thumbnail_size
        data = media.picture_for(item.name, width, height)
        return {"width": width, "height": height, "format": "RGB", "data": base64.b64encode(data).decode("ascii")}

    @logged
    def GetTrackCount(self, track_type):
        return len(self._e.tracks) if track_type == "video" else 0

    @logged
    def GetItemListInTrack(self, track_type, index):
        if track_type != "video" or not isinstance(index, int) or not 1 <= index <= len(self._e.tracks):
            return None
        return [TimelineItem(self._w, i) for i in self._e.tracks[index - 1]]

    @logged
    def GrabAllStills(self, source):
        album = self._e.project.current_album
        stills = []
        for number, item in enumerate(self._e.items_in_order(), start=1):
            still = Still(self._w, item, number, source)
            if album is not None:
                album.stills.append(still)
            stills.append(GalleryStill(self._w, still))
        return stills

    @logged
    def Export(self, path, export_type, export_subtype):
        if export_type != 1 or export_subtype != 0:
            return False
        events = []
        for item in self._e.items_in_order():
            reel = "_".join(item.name.split()) or "AX"
            events.append((reel, item.name, item.source_start, item.source_end + 1, item.start, item.end))
        try:
            media.write_edl(path, self._e.name, events, self._e.fps(), self._e.drop_frame())
        except OSError:
            return False
        return True


class TimelineItem(Named, WithClipColor):
    KIND = "TimelineItem"

    @logged
    def GetMediaPoolItem(self):
        clip = self._e.media_pool_item()
        return MediaPoolItem(self._w, clip) if clip is not None else None

    @logged
    def GetStart(self, subframe=False):
        return self._e.start

    @logged
    def GetEnd(self, subframe=False):
        return self._e.end

    @logged
    def GetSourceStartFrame(self):
        return self._e.source_start

    @logged
    def GetSourceEndFrame(self):
        return self._e.source_end

    @logged
    def GetTrackTypeAndIndex(self):
        return ["video", self._e.track]

    @logged
    def GetColorGroup(self):
        group = self._e.group
        return ColorGroup(self._w, group) if group is not None else None

    @logged
    def AssignToColorGroup(self, group):
        entity = _entity(group)
        if not isinstance(entity, Group) or entity not in self._e.timeline.project.groups:
            return False
        self._e.group = entity
        return True

    @logged
    def RemoveFromColorGroup(self):
        self._e.group = None
        return True

    @logged
    def CopyGrades(self, targets):
        # The node-stack layer selected on the project's current timeline is the one copied.
        timeline = self._e.timeline.project.current_timeline or self._e.timeline
        layer = str(timeline.settings.get(self._w.scenario.get("layer_key", "")) or "1")
        grade = self._e.grades.get(layer, "")
        for target in _as_list(targets):
            entity = _entity(target)
            if isinstance(entity, Item):
                entity.grades[layer] = grade
        return True

    @logged
    def SetClipProperty(self, key, value):
        self._e.properties[key] = text_form(value)
        return True

    @logged
    def AddTake(self, clip, start=None, end=None):
        entity = _entity(clip)
        if not isinstance(entity, Clip):
            return False
        if not self._e.takes:
            self._e.takes = [self._e.clip]
            self._e.take_index = 1
        self._e.takes.append(entity)
        return True

    @logged
    def GetTakesCount(self):
        return len(self._e.takes)

    @logged
    def SelectTakeByIndex(self, index):
        if not isinstance(index, int) or not 1 <= index <= len(self._e.takes):
            return False
        self._e.take_index = index
        return True

    @logged
    def FinalizeTake(self):
        if not self._e.takes:
            return False
        self._e.clip = self._e.media_pool_item()
        self._e.takes, self._e.take_index = [], 0
        return True


class ColorGroup(Wrapper):
    KIND = "ColorGroup"

    @logged
    def GetName(self):
        return self._e.name

    @logged
    def SetName(self, name):
        self._e.name = name
        return True


def _export_stills(world, stills, folder, prefix, fmt):
    if not os.path.isdir(folder):
        return False
    width, height = world.thumbnail_size
    for still in _as_list(stills):
        entity = _entity(still)
        if not isinstance(entity, Still):
            continue
        base = os.path.join(folder, "%s.%d.%d" % (prefix, entity.number, entity.variant))
        with open(base + "." + fmt, "wb") as out:
            out.write(media.png_bytes(width, height, media.picture_for(entity.item_name, width, height)))
        with open(base + ".drx", "w", encoding="utf-8") as out:
            out.write("<drx still='%s'/>\n" % entity.uid)
    return True


class Gallery(Wrapper):
    KIND = "Gallery"

    @logged
    def GetGalleryStillAlbums(self):
        return [GalleryStillAlbum(self._w, a) for a in self._e.albums]

    @logged
    def GetAlbumName(self, album):
        entity = _entity(album)
        return entity.name if isinstance(entity, Album) else None

    @logged
    def SetAlbumName(self, album, name):
        entity = _entity(album)
        if not isinstance(entity, Album):
            return False
        entity.name = name
        return True

    @logged
    def CreateGalleryStillAlbum(self):
        album = Album(self._w, "Stills %d" % (len(self._e.albums) + 1))
        self._e.albums.append(album)
        return GalleryStillAlbum(self._w, album)

    @logged
    def SetCurrentStillAlbum(self, album):
        entity = _entity(album)
        if not isinstance(entity, Album):
            return False
        self._e.current_album = entity
        return True

    @logged
    def GetCurrentStillAlbum(self):
        album = self._e.current_album
        return GalleryStillAlbum(self._w, album) if album is not None else None

    @logged
    def ExportStills(self, stills, folder, prefix, fmt):
        return _export_stills(self._w, stills, folder, prefix, fmt)


class GalleryStillAlbum(Wrapper):
    KIND = "GalleryStillAlbum"

    @logged
    def GetStills(self):
        return [GalleryStill(self._w, s) for s in self._e.stills]

    @logged
    def DeleteStills(self, stills):
        doomed = {id(_entity(s)) for s in _as_list(stills)}
        self._e.stills = [s for s in self._e.stills if id(s) not in doomed]
        return True

    @logged
    def ExportStills(self, stills, folder, prefix, fmt):
        return _export_stills(self._w, stills, folder, prefix, fmt)


class GalleryStill(Wrapper):
    KIND = "GalleryStill"
