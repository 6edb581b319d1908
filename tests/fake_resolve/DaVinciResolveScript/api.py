"""The scripting objects handed to callers. Every call returns fresh wrappers around the
world's entities, so a caller must compare unique ids, never objects. Every method call is
logged and may be held by a block or replaced by an injected fault.

As on Resolve, an object answers None for any attribute it lacks, so calling a method that
Resolve's documentation does not list raises TypeError ("'NoneType' object is not callable").
The few undocumented methods the bridge's fallbacks name exist only when the scenario lists
them in "extra_methods" ("Timeline.SetCurrentTime", ...)."""

import base64
import os

from . import media
from .world import (CLIP_COLORS, DEFAULT_DURATION, IDT_PROPERTIES, PAGES, READ_ONLY_PROPERTIES, Album, Clip,
                    Folder as FolderEntity, Group, Item, Still, Timeline, text_form, value_kind)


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


def _dispatch(wrapper, name, args, fn):
    world = wrapper._w
    entity = wrapper._e
    world.calls.append({"kind": wrapper.KIND, "id": getattr(entity, "uid", ""), "label": entity.label(),
                        "method": name, "args": [repr(a) for a in args]})
    # A Resolve that has quit answers nothing, and a proxy it handed out before it quit stays
    # dead when it runs again (assumed: no documentation says what such a call answers).
    if not world.running or wrapper._run != world.run:
        return None
    for block in world.blocks:
        if block.matches(wrapper.KIND, entity, name) and not block.hold():
            raise FakeResolveError("%s held past its %s s block" % (name, block.timeout))
    for fault in world.faults:
        if fault.matches(wrapper.KIND, entity, name):
            return fault.apply(wrapper, args)
    # A modal window in Resolve, or a proxy of an item that a take swap replaced: calls fail.
    if world.modal or getattr(entity, "dead", False):
        return None
    return fn(wrapper, *args)


def logged(fn):
    name = fn.__name__

    def call(self, *args):
        return _dispatch(self, name, args, fn)

    call.__name__ = name
    call.__doc__ = fn.__doc__
    return call


def extra(name):
    """An undocumented method: present only when the scenario's "extra_methods" names it."""

    def wrap(fn):
        def call(self, *args):
            return _dispatch(self, name, args, fn)

        call.__name__ = name
        call.__doc__ = fn.__doc__
        call.extra_name = name
        return call

    return wrap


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
        self._run = world.run  # which run of Resolve handed it out

    def __repr__(self):
        return "%s(%s)" % (self.KIND, self._e.label())

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        world = self.__dict__.get("_w")
        method = getattr(type(self), "_extra_" + name, None)
        if world is not None and method is not None and "%s.%s" % (self.KIND, name) in world.extra_methods:
            return method.__get__(self, type(self))
        if world is not None:
            world.calls.append({"kind": self.KIND, "id": getattr(self._e, "uid", ""), "label": self._e.label(),
                                "method": name, "args": ["<missing>"]})
        return None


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
        return self._e.settings.answer(key)

    @logged
    def SetSetting(self, key, value):
        return self._e.settings.set(key, value)


class WithClipColor(Wrapper):
    @logged
    def SetClipColor(self, color):
        if color not in CLIP_COLORS or getattr(self._e, "transition", False):
            return False
        self._e.color = color
        if hasattr(self._e, "properties") and "Clip Color" in getattr(self._e, "properties", {}):
            self._e.properties["Clip Color"] = color
        return True

    @logged
    def GetClipColor(self):
        return self._e.color


class Resolve(Wrapper):
    KIND = "Resolve"

    @property
    def EXPORT_EDL(self):
        # A Resolve without the constant answers None for it, like any missing attribute.
        return 1 if self._w.constants else None

    @property
    def EXPORT_NONE(self):
        return 0 if self._w.constants else None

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
        if page not in PAGES:
            return False
        if page != self._w.page:
            project = self._w.current_project
            if project is not None and project.current_timeline is not None:
                project.current_timeline.fresh_seek = True
        self._w.page = page
        return True

    @logged
    def GetProductName(self):
        return "DaVinci Resolve Studio"

    @logged
    def GetVersionString(self):
        return "19.1.3.7"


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
        if isinstance(index, int) and not isinstance(index, bool) and 1 <= index <= len(self._e.timelines):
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
        if not isinstance(name, str) or not name or any(g.name == name for g in self._e.groups):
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

    @extra("RemoveColorGroup")
    def _extra_RemoveColorGroup(self, group):
        return self._drop_group(group)

    @extra("RenameColorGroup")
    def _extra_RenameColorGroup(self, group, new_name):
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
    def AddItemListToMediaPool(self, *items):
        # A list of paths or of {"media": path, ...} dicts, or the paths as separate arguments.
        entries = _as_list(items[0]) if len(items) == 1 and isinstance(items[0], (list, dict)) else list(items)
        paths = []
        for entry in entries:
            path = entry.get("media") if isinstance(entry, dict) else entry
            if isinstance(path, str):
                paths.append(path)
        return _import_paths(self._w, self._w.current_project, paths)


def _import_paths(world, project, paths):
    """New clips in the current folder for existing files (a file already in the pool gives the
    clip it already has when the scenario deduplicates imports)."""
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
            clip.color = existing.color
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
        if not isinstance(entity, FolderEntity):
            return False
        self._e.current_folder = entity
        return True

    @logged
    def ImportMedia(self, items):
        paths = []
        for entry in _as_list(items):
            path = entry.get("FilePath") if isinstance(entry, dict) else entry
            if isinstance(path, str):
                paths.append(path)
        return _import_paths(self._w, self._e, paths)

    @logged
    def DeleteClips(self, clips):
        entities = [_entity(c) for c in _as_list(clips)] if isinstance(clips, (list, dict)) else []
        if not entities or any(not isinstance(e, Clip) or e not in e.folder.clips for e in entities):
            return False
        for clip in entities:
            clip.folder.clips.remove(clip)
            for timeline in self._e.timelines:
                for item in timeline.items_in_order():
                    if item.clip is clip:
                        item.clip = None
                    item.takes = [t for t in item.takes if t[0] is not clip]
        return True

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
        entries = []
        for entry in _as_list(clips) if isinstance(clips, (list, dict)) else []:
            if isinstance(entry, dict):
                clip = _entity(entry.get("mediaPoolItem"))
                start, end = entry.get("startFrame", 0), entry.get("endFrame")
            else:
                clip, start, end = _entity(entry), 0, None
            if not isinstance(clip, Clip) or not clip.is_media():
                return None
            entries.append((clip, start, end))
        if not entries:
            return None
        if self._w.create_needs_current_bin and any(c.folder is not self._e.current_folder for c, _, _ in entries):
            return None
        timeline = self._new_timeline(name)
        if timeline is None:
            return None
        at = timeline.start
        for clip, start, end in entries:
            frames = (end - start + 1) if isinstance(end, int) else clip.frames()
            item = Item(self._w, timeline, 1, {"start": at, "duration": frames, "source_start": start}, at, clip)
            timeline.tracks[0].append(item)
            at = item.end
        self._e.current_timeline = timeline
        return TimelineApi(self._w, timeline)

    @logged
    def ImportTimelineFromFile(self, path, options=None):
        options = {} if options is None else options
        if not isinstance(path, str) or not isinstance(options, dict) or not os.path.exists(path):
            return None
        folders = options.get("sourceClipsFolders", [])
        if not isinstance(folders, list) or any(not isinstance(_entity(f), FolderEntity) for f in folders):
            return None
        if not path.lower().endswith(".edl"):
            return None
        name = options.get("timelineName", os.path.splitext(os.path.basename(path))[0])
        timeline = self._new_timeline(name)
        if timeline is None:
            return None
        # Clips are linked by name from the current folder and the folders given, never from
        # elsewhere in the pool; media import from "sourceClipsPath" is not modelled.
        searched = ([self._e.current_folder] if self._e.current_folder is not None else []) + \
            [_entity(f) for f in folders]
        events = media.read_edl_events(path, timeline.fps(), timeline.drop_frame())
        for clip_name, src_in, src_out, rec_in, rec_out in events:
            if rec_out <= rec_in:
                continue  # the outgoing side of a dissolve; the dissolve itself becomes a cut
            clip = next((c for folder in searched for c in folder.clips if c.name == clip_name and c.is_media()), None)
            desc = {"name": clip_name, "start": rec_in, "end": rec_out, "source_start": src_in,
                    "source_end": max(src_in, src_out)}
            timeline.tracks[0].append(Item(self._w, timeline, 1, desc, rec_in, clip))
        return TimelineApi(self._w, timeline)


class Folder(Named):
    KIND = "Folder"

    @logged
    def GetClipList(self):
        return [MediaPoolItem(self._w, c) for c in self._e.clips]

    @logged
    def GetSubFolderList(self):
        return [Folder(self._w, f) for f in self._e.folders]


def _set_property(world, entity, key, value):
    rule = entity.property_rules.get(key)
    if not isinstance(key, str) or (rule is None and key not in entity.properties):
        return False
    rule = rule or {}
    refuse = rule.get("refuse_answer", False)
    if value_kind(value) not in rule.get("accept_types", ["str"]):
        return refuse
    text = text_form(value)
    if "accept" in rule:
        if text not in [text_form(v) for v in rule["accept"]]:
            return refuse
    elif rule.get("read_only", key in READ_ONLY_PROPERTIES):
        return refuse
    elif key == "Clip Color" and text not in CLIP_COLORS and text != "":
        return refuse
    elif key in IDT_PROPERTIES and text not in world.idt_values:
        return refuse
    if rule.get("ignore_writes", False):
        return rule.get("answer", True)
    if key in IDT_PROPERTIES:
        text = world.idt_read_back.get(text, text)
    text = rule.get("read_back", {}).get(text, text)
    entity.properties[key] = text
    if key == "Clip Color":
        entity.color = text
    if key == "Clip Name":
        entity.name = text
    return rule.get("answer", True)


def _clip_property(key, text):
    """A clip property as Resolve answers it: "FPS" as a float, "Super Scale" as an int."""
    try:
        if key == "FPS":
            return float(text)
        if key == "Super Scale":
            return int(text)
    except (TypeError, ValueError):
        pass
    return text


class MediaPoolItem(Named, WithClipColor):
    KIND = "MediaPoolItem"

    @logged
    def SetName(self, name):
        if not isinstance(name, str) or not name:
            return False
        self._e.name = name
        self._e.properties["Clip Name"] = name
        return True

    @logged
    def GetMediaId(self):
        return self._e.media_id

    @logged
    def GetClipProperty(self, key=None):
        if key is None or key == "" or isinstance(key, list):
            return {k: _clip_property(k, v) for k, v in self._e.properties.items()}
        if not isinstance(key, str) or key not in self._e.properties:
            return ""
        return _clip_property(key, self._e.properties[key])

    @logged
    def SetClipProperty(self, key, value):
        return _set_property(self._w, self._e, key, value)


class TimelineApi(Named, WithSettings):
    KIND = "Timeline"

    def _page_allows_playhead(self):
        return self._w.page not in ("media", "fusion")

    @logged
    def GetCurrentTimecode(self):
        if not self._page_allows_playhead():
            return ""
        if self._e.timecode is not None:
            return self._e.timecode
        return media.frames_to_timecode(self._e.playhead, self._e.fps(), self._e.drop_frame())

    @logged
    def SetCurrentTimecode(self, timecode):
        if not isinstance(timecode, str) or not self._page_allows_playhead():
            return False
        try:
            frames = media.timecode_to_frames(timecode, self._e.fps(), self._e.drop_frame())
        except ValueError:
            return False
        self._e.playhead = frames
        self._e.timecode = None
        self._e.fresh_seek = True
        return True

    @extra("SetCurrentTime")
    def _extra_SetCurrentTime(self, frame):
        self._e.playhead = int(frame)
        self._e.timecode = None
        self._e.fresh_seek = True
        return True

    def _item_under_playhead(self):
        for track in self._e.tracks:
            for item in track:
                if not item.transition and item.start <= self._e.playhead < item.end:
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
        # Only on the Color page with Resolve frontmost; optionally None on the first read
        # after a seek. Seeking inside one item gives the same picture.
        world = self._w
        if world.page != "color" or not world.frontmost:
            return None
        if world.thumbnail_none_after_seek and self._e.fresh_seek:
            self._e.fresh_seek = False
            return None
        item = self._item_under_playhead()
        if item is None:
            return None
        width, height = world.thumbnail_size
        data = media.picture(item.seed, item.variation, width, height, item.look)
        return {"width": width, "height": height, "format": "RGB 8 bit",
                "data": base64.b64encode(data).decode("ascii")}

    @logged
    def GetStartFrame(self):
        return self._e.start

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
        if source not in (1, 2) or isinstance(source, bool):
            return []
        album = self._e.project.current_album
        stills = []
        for number, item in enumerate(self._e.grabbed_items(self._w), start=1):
            label = "1.1.%d" % ((len(album.stills) if album is not None else 0) + 1)
            still = Still(self._w, item, number, source, label)
            if album is not None:
                album.stills.append(still)
            stills.append(GalleryStill(self._w, still))
        return stills

    @logged
    def Export(self, path, export_type, export_subtype):
        if not isinstance(path, str) or export_type != 1 or export_subtype != 0:
            return False
        if not os.path.isdir(os.path.dirname(path) or "."):
            return False
        if self._w.edl_export == "garbage":
            with open(path, "wb") as out:
                out.write(media.garbage_edl_bytes())
            return True
        try:
            media.write_edl(path, self._e.name, _edl_events(self._w, self._e), self._e.fps(), self._e.drop_frame())
        except OSError:
            return False
        return True


def _edl_events(world, timeline):
    """The events an EDL export writes: the first video track's (an EDL holds one track; the
    scenario's `edl_tracks: "all"` takes every track's, in record order instead), each
    transition into a clip as a dissolve: the clip before it cut where the dissolve starts, a
    zero-length cut of that clip there (of black after a gap), and the incoming clip from the
    dissolve's start, with the dissolve's length."""
    if world.edl_tracks == "all":
        track = [i for t in timeline.tracks for i in t]
    else:
        track = timeline.tracks[0] if timeline.tracks else []
    clips = sorted((i for i in track if not i.transition), key=lambda i: (i.start, i.track))
    dissolves = [i for i in track if i.transition]

    def reel(item):
        return "_".join(item.name.split()) or "AX"

    events = []  # reel, clip name, src in, src out, rec in, rec out, dissolve length (0: a cut)
    for item in clips:
        into = next((d for d in dissolves if d.start <= item.start <= d.end), None)
        if into is None:
            events.append((reel(item), item.name, item.source_start, item.source_end, item.start, item.end, 0))
            continue
        if events and events[-1][5] >= into.start:
            name_reel, name, src_in, _, rec_in, _, length = events[-1]
            cut = src_in + (into.start - rec_in)
            events[-1] = (name_reel, name, src_in, cut, rec_in, into.start, length)
            events.append((name_reel, name, cut, cut, into.start, into.start, 0))
        else:
            events.append(("BL", "BL", 0, 0, into.start, into.start, 0))
        lead = item.start - into.start
        events.append((reel(item), item.name, item.source_start - lead, item.source_end, into.start, item.end,
                       into.end - into.start))
    return events


class TimelineItem(Named, WithClipColor):
    KIND = "TimelineItem"

    @logged
    def GetMediaPoolItem(self):
        clip = self._e.media_pool_item()
        return MediaPoolItem(self._w, clip) if clip is not None else None

    @logged
    def GetStart(self, subframe=False):
        return float(self._e.start) if subframe is True else self._e.start

    @logged
    def GetEnd(self, subframe=False):
        return float(self._e.end) if subframe is True else self._e.end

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
        if self._e.transition or not isinstance(entity, Group) or entity not in self._e.timeline.project.groups:
            return False
        self._e.group = entity
        return True

    @logged
    def RemoveFromColorGroup(self):
        if self._e.group is None:
            return False
        self._e.group = None
        return True

    @logged
    def CopyGrades(self, targets):
        # Resolve copies the node-stack layer the user has selected; a scenario may name a
        # timeline setting that selects it instead ("layer_key").
        world = self._w
        entries = [_entity(t) for t in _as_list(targets)] if isinstance(targets, (list, dict)) else []
        if not entries or any(not isinstance(e, Item) or e.transition for e in entries) or self._e.transition:
            return False
        # An item that left its track (a take swap replaced it) is no longer on the timeline.
        if any(e.dead or e not in e.timeline.tracks[e.track - 1] for e in entries):
            return False
        if world.grades_need_color_page and world.page != "color":
            return False
        layer = str(world.current_layer)
        if world.layer_key:
            timeline = self._e.timeline.project.current_timeline or self._e.timeline
            layer = str(timeline.settings.get(world.layer_key) or layer)
        grade = self._e.grades.get(layer, "")
        for entity in entries:
            entity.grades[layer] = grade
        return True

    @extra("SetClipProperty")
    def _extra_SetClipProperty(self, key, value):
        self._e.properties[key] = text_form(value)
        return True

    @logged
    def AddTake(self, clip, start=None, end=None):
        entity = _entity(clip)
        if not isinstance(entity, Clip) or not entity.is_media() or self._e.transition:
            return False
        if (start is None) != (end is None):
            return False
        if start is None:
            start, end = 0, entity.frames()
        elif not all(isinstance(v, int) and not isinstance(v, bool) for v in (start, end)) or end < start:
            return False
        item = self._e
        if not item.takes:
            item.takes = [(item.clip, item.source_start, item.source_end)]
            item.take_index = 1
        item.takes.append((entity, start, end))
        return True

    @logged
    def GetTakesCount(self):
        return len(self._e.takes)

    @logged
    def GetSelectedTakeIndex(self):
        return self._e.take_index if self._e.takes else 0

    @logged
    def SelectTakeByIndex(self, index):
        if not isinstance(index, int) or isinstance(index, bool) or not 1 <= index <= len(self._e.takes):
            return False
        self._e.take_index = index
        return True

    @logged
    def DeleteTakeByIndex(self, index):
        # Documented (1 <= index <= count). Whether the selected take may go is not: the
        # stand-in refuses it, the stricter reading. The last take left keeps the selector.
        item = self._e
        if not isinstance(index, int) or isinstance(index, bool) or not 1 <= index <= len(item.takes):
            return False
        if index == item.take_index:
            return False
        del item.takes[index - 1]
        if item.take_index > index:
            item.take_index -= 1
        return True

    @logged
    def FinalizeTake(self):
        item = self._e
        if not item.takes or not 1 <= item.take_index <= len(item.takes):
            return False
        clip, start, end = item.takes[item.take_index - 1]
        if self._w.replace_on_finalize:
            item = _replace_item(self._w, item)
        item.clip = clip
        item.source_start, item.source_end = start, end
        item.takes, item.take_index = [], 0
        return True


def _replace_item(world, old):
    """`replace_on_finalize`: the finalised item is a new object with a new id; the old proxy goes
    dead (every call on it answers None)."""
    track = old.timeline.tracks[old.track - 1]
    new = Item(world, old.timeline, old.track, {"start": old.start, "end": old.end, "name": old.name,
                                                "source_start": old.source_start, "source_end": old.source_end,
                                                "grades": old.grades, "picture": {
                                                    "seed": old.seed, "variation": old.variation,
                                                    "middle_seed": old.middle_seed,
                                                    "middle_variation": old.middle_variation,
                                                    "look": old.look}},
               old.start, old.clip)
    new.group, new.color = old.group, old.color
    track[track.index(old)] = new
    old.dead = True
    return new


class ColorGroup(Wrapper):
    KIND = "ColorGroup"

    @logged
    def GetName(self):
        return self._e.name

    @logged
    def SetName(self, name):
        if not isinstance(name, str) or not name:
            return False
        project = self._w.current_project
        if project is not None and any(g is not self._e and g.name == name for g in project.groups):
            return False
        self._e.name = name
        return True


def _still_base_name(world, entity, prefix):
    if world.still_names == "numbered":
        return "%s.%d.%d" % (prefix, entity.number, entity.variant)
    return "%s_%s" % (prefix, entity.label_text) if prefix else entity.label_text


def _export_stills(world, stills, folder, prefix, fmt):
    # Resolve exports nothing unless the Gallery panel is open on the Color page (19.1.3.7).
    if world.page != "color" or not world.gallery_shown:
        return False
    if not isinstance(folder, str) or not os.path.isdir(folder) or not isinstance(prefix, str):
        return False
    if fmt not in ("dpx", "cin", "tif", "jpg", "png", "ppm", "bmp", "xpm", "drx"):
        return False
    width, height = world.thumbnail_size
    for still in _as_list(stills):
        entity = _entity(still)
        if not isinstance(entity, Still):
            continue
        base = os.path.join(folder, _still_base_name(world, entity, prefix))
        with open(base + "." + fmt, "wb") as out:
            # By the item the still shows, so the fault strikes however the stills are batched.
            if entity.number in world.corrupt_stills:
                out.write(media.corrupt_png_bytes())
            else:
                out.write(media.png_bytes(width, height, media.picture(entity.seed, entity.variation, width,
                                                                       height, entity.look)))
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
        if not isinstance(entity, Album) or not isinstance(name, str):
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

    @extra("ExportStills")
    def _extra_ExportStills(self, stills, folder, prefix, fmt):
        return _export_stills(self._w, stills, folder, prefix, fmt)


class GalleryStillAlbum(Wrapper):
    KIND = "GalleryStillAlbum"

    @logged
    def GetStills(self):
        return [GalleryStill(self._w, s) for s in self._e.stills]

    @logged
    def GetLabel(self, still):
        entity = _entity(still)
        return entity.label_text if isinstance(entity, Still) and entity in self._e.stills else ""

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
