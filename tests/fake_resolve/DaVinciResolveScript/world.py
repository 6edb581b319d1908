"""The stand-in's world: the state of one Resolve, built from a scenario, kept in memory."""

import copy
import json
import os

DEFAULT_START = 86400
DEFAULT_DURATION = 48


class Ids:
    def __init__(self):
        self.counters = {}

    def next(self, prefix):
        n = self.counters.get(prefix, 0) + 1
        self.counters[prefix] = n
        return "%s-%04d" % (prefix, n)


def text_form(value):
    """How a written setting or property value is stored: Resolve keeps texts."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (int, float)):
        return repr(value)
    return value if isinstance(value, str) else repr(value)


class Settings:
    """A settings store with per-key write rules.

    A rule may hold: "accept" (the text forms accepted), "accept_types" (of "str", "int",
    "bool"), "ignore_writes" (accept but keep the old value), "answer" (returned on
    acceptance, True by default) and "refuse_answer" (returned on refusal, False by default).
    Keys that are neither set nor ruled refuse every write.
    """

    def __init__(self, values=None, rules=None):
        self.values = dict(values or {})
        self.rules = dict(rules or {})

    def get(self, key=None):
        if key is None:
            return dict(self.values)
        return self.values.get(key)

    def set(self, key, value):
        rule = self.rules.get(key)
        if rule is None and key not in self.values:
            return False
        rule = rule or {}
        kind = "bool" if isinstance(value, bool) else "int" if isinstance(value, int) else (
            "str" if isinstance(value, str) else type(value).__name__)
        accepted = True
        if "accept_types" in rule and kind not in rule["accept_types"]:
            accepted = False
        if "accept" in rule and text_form(value) not in [text_form(v) for v in rule["accept"]]:
            accepted = False
        if not accepted:
            return rule.get("refuse_answer", False)
        if not rule.get("ignore_writes", False):
            self.values[key] = text_form(value)
        return rule.get("answer", True)


class Clip:
    def __init__(self, world, desc, folder):
        self.uid = desc.get("uid") or world.ids.next("mp")
        self.media_id = desc.get("media_id", "media-" + self.uid)
        self.name = desc["name"]
        props = {"Clip Name": self.name, "Type": desc.get("type", "Video")}
        if props["Type"] != "Timeline":
            props.update({"File Path": desc.get("path", "/media/%s.mov" % self.name),
                          "FPS": desc.get("fps", "24"), "Resolution": desc.get("resolution", "1920x1080"),
                          "Frames": str(desc.get("frames", DEFAULT_DURATION))})
        props.update(desc.get("properties", {}))
        self.properties = props
        self.property_rules = dict(desc.get("property_rules", {}))
        self.color = desc.get("color", "")
        self.folder = folder

    def label(self):
        return self.name


class Folder:
    def __init__(self, world, desc, parent):
        self.uid = desc.get("uid") or world.ids.next("bin")
        self.name = desc.get("name", "Master")
        self.parent = parent
        self.clips = [Clip(world, c, self) for c in desc.get("clips", [])]
        self.folders = [Folder(world, f, self) for f in desc.get("folders", [])]

    def label(self):
        return self.name

    def path(self):
        return self.name if self.parent is None else self.parent.path() + "/" + self.name

    def walk(self):
        yield self
        for sub in self.folders:
            yield from sub.walk()


class Group:
    def __init__(self, world, name):
        self.uid = world.ids.next("cg")
        self.name = name

    def label(self):
        return self.name


class Item:
    def __init__(self, world, timeline, track, desc, start, clip):
        self.uid = desc.get("uid") or world.ids.next("ti")
        self.timeline = timeline
        self.track = track
        self.clip = clip
        self.name = desc.get("name", clip.name if clip else "Item")
        self.start = desc.get("start", start)
        self.end = desc.get("end", self.start + desc.get("duration", DEFAULT_DURATION))
        self.source_start = desc.get("source_start", 0)
        self.source_end = desc.get("source_end", self.source_start + (self.end - self.start) - 1)
        self.group = None
        self.color = desc.get("color", "")
        self.properties = dict(desc.get("properties", {}))
        self.takes = []
        self.take_index = 0
        self.grades = dict(desc.get("grades", {}))

    def label(self):
        return self.uid

    def media_pool_item(self):
        if self.takes and 1 <= self.take_index <= len(self.takes):
            return self.takes[self.take_index - 1]
        return self.clip


class Timeline:
    def __init__(self, world, project, desc):
        self.uid = desc.get("uid") or world.ids.next("tl")
        self.name = desc["name"]
        self.project = project
        values = dict(project.settings.values) if desc.get("inherit_project_settings", True) else {}
        values.update(desc.get("settings", {}))
        self.settings = Settings(values, desc.get("setting_rules", project.settings.rules))
        self.start = desc.get("start", DEFAULT_START)
        self.playhead = desc.get("playhead", self.start)
        self.timecode = desc.get("timecode")
        self.tracks = []
        for index, track_desc in enumerate(desc.get("tracks", []), start=1):
            track, at = [], self.start
            for item_desc in track_desc:
                clip = project.find_clip(item_desc["clip"]) if "clip" in item_desc else None
                item = Item(world, self, index, item_desc, at, clip)
                if item_desc.get("group"):
                    item.group = project.ensure_group(world, item_desc["group"])
                track.append(item)
                at = item.end
            self.tracks.append(track)
        self.current_item = desc.get("current_item")

    def label(self):
        return self.name

    def items_in_order(self):
        flat = [(item.start, t, p, item) for t, track in enumerate(self.tracks, start=1)
                for p, item in enumerate(track)]
        return [entry[3] for entry in sorted(flat, key=lambda e: e[:3])]

    def fps(self):
        text = str(self.settings.get("timelineFrameRate") or "24").split()[0]
        try:
            return float(text)
        except ValueError:
            return 24.0

    def drop_frame(self):
        flag = str(self.settings.get("timelineDropFrameTimecode") or "0").strip()
        return flag in ("1", "on", "On", "ON", "yes", "YES", "true", "True", "TRUE")


class Still:
    def __init__(self, world, item, number, variant):
        self.uid = world.ids.next("still")
        self.item_name = item.name
        self.number = number
        self.variant = variant

    def label(self):
        return self.uid


class Album:
    def __init__(self, world, name):
        self.uid = world.ids.next("album")
        self.name = name
        self.stills = []

    def label(self):
        return self.name


class Project:
    def __init__(self, world, desc):
        self.uid = desc.get("uid") or world.ids.next("pr")
        self.name = desc.get("name", "Project")
        self.settings = Settings(desc.get("settings", {"timelineFrameRate": "24"}), desc.get("setting_rules", {}))
        self.groups = []
        for name in desc.get("color_groups", []):
            self.ensure_group(world, name)
        self.root = Folder(world, desc.get("media_pool", {"name": "Master"}), None)
        self.current_folder = self.root
        wanted = desc.get("current_folder")
        for folder in self.root.walk():
            if wanted is not None and folder.path() == wanted:
                self.current_folder = folder
        if desc.get("current_folder", "") is None:
            self.current_folder = None
        self.timelines = [Timeline(world, self, t) for t in desc.get("timelines", [])]
        current = desc.get("current_timeline", self.timelines[0].name if self.timelines else None)
        self.current_timeline = next((t for t in self.timelines if t.name == current), None)
        gallery = desc.get("gallery", {})
        self.albums = [Album(world, name) for name in gallery.get("albums", ["Stills 1"])]
        self.current_album = self.albums[0] if self.albums else None

    def label(self):
        return self.name

    def find_clip(self, name):
        for folder in self.root.walk():
            for clip in folder.clips:
                if clip.name == name:
                    return clip
        return None

    def all_clips(self):
        return [clip for folder in self.root.walk() for clip in folder.clips]

    def ensure_group(self, world, name):
        for group in self.groups:
            if group.name == name:
                return group
        group = Group(world, name)
        self.groups.append(group)
        return group


class World:
    """Everything one scenario describes, plus the call log and the injected faults."""

    def __init__(self, scenario):
        self.scenario = copy.deepcopy(scenario)
        self.ids = Ids()
        self.running = scenario.get("running", True)
        self.constants = scenario.get("constants", True)
        self.dedupe_imports = scenario.get("dedupe_imports", False)
        self.page = scenario.get("page", "edit")
        self.thumbnail_size = tuple(scenario.get("thumbnail_size", (32, 18)))
        self.projects = [Project(self, p) for p in scenario.get("projects", [])]
        current = scenario.get("current_project", self.projects[0].name if self.projects else None)
        self.current_project = next((p for p in self.projects if p.name == current), None)
        self.calls = []
        self.faults = []

    def project(self, name=None):
        if name is None:
            return self.current_project
        return next(p for p in self.projects if p.name == name)


def load_scenario(source):
    """A scenario from a dict, a JSON text or the path of a JSON file."""
    if isinstance(source, dict):
        return source
    if isinstance(source, str) and source.lstrip().startswith("{"):
        return json.loads(source)
    with open(os.fspath(source), encoding="utf-8") as handle:
        return json.load(handle)
