"""The stand-in's world: the state of one Resolve, built from a scenario, kept in memory.

The rules here are Resolve's as its documentation and public reports describe them (see
README.md beside this package): settings and clip properties take only text, only known keys
and only the values Resolve's menus offer; a timeline answers its project's settings until it
is given custom settings; grades are copied from the node-stack layer the user has selected.
"""

import copy
import json
import os
import threading

from .looks import LOOKS

DEFAULT_START = 86400
DEFAULT_DURATION = 48

# The sixteen clip colours Resolve accepts (SetClipColor and the "Clip Color" property).
CLIP_COLORS = ("Orange", "Apricot", "Yellow", "Lime", "Olive", "Green", "Teal", "Navy", "Blue", "Purple",
               "Violet", "Pink", "Tan", "Beige", "Brown", "Chocolate")

TRANSITION_ALIGNMENTS = ("center", "start", "end")

# How long, in seconds, a held call and a wait for one go on before the test is taken for hung:
# a guard only, far beyond the steps of a test on a loaded machine, and as the tests' own.
HANG_GUARD = 300.0

# Resolve's pages, as GetCurrentPage names them and OpenPage takes them.
PAGES = ("media", "cut", "edit", "fusion", "color", "fairlight", "deliver")

# The frame-rate menu of the project and timeline settings.
FRAME_RATES = ("16", "18", "23.976", "24", "25", "29.97", "29.97 DF", "30", "47.952", "48", "50", "59.94",
               "59.94 DF", "60", "72", "95.904", "96", "100", "119.88", "119.88 DF", "120")

# Input-transform menus (ACES IDTs and colour-managed input colour spaces) as the scenarios
# use them; a scenario widens the list with "idt_values".
IDT_VALUES = (
    "No Input Transform", "Rec.709", "Rec.709 (Scene)", "Rec.709 Gamma 2.4", "Rec.2020", "sRGB", "P3-D65",
    "Inverse Rec.709 BT.1886", "ARRI LogC3", "ARRI LogC4", "ARRI Wide Gamut 3/LogC3", "ARRI Wide Gamut 4/LogC4",
    "Sony SLog3 SGamut3", "Sony SLog3 SGamut3Cine", "Sony SLog3 SGamut3.Cine", "Sony S-Gamut3/S-Log3",
    "Sony S-Gamut3.Cine/S-Log3", "REDWideGamutRGB Log3G10", "REDWideGamutRGB/Log3G10",
    "Blackmagic Design Film Gen 5", "Blackmagic Design Wide Gamut Gen 5/Film Gen 5", "Canon CLog3 Cinema Gamut",
    "Canon Cinema Gamut/Canon Log 3", "Panasonic V-Log V-Gamut", "Panasonic V-Gamut/V-Log", "DJI D-Gamut D-Log",
    "DJI D-Gamut/D-Log")

# Resolve stores an input colour space under its own spelling (21.1.1 note).
IDT_READ_BACK = {"Rec.709": "Rec.709 (Scene)"}

IDT_PROPERTIES = ("IDT", "Input Color Space")
READ_ONLY_PROPERTIES = ("File Path", "File Name", "Type", "Frames", "Resolution", "FPS", "Format", "Duration",
                        "Input LUT")

# The settings Resolve answers as numbers (21.1 stub).
FLOAT_SETTINGS = ("timelineFrameRate",)
INT_SETTINGS = ("superScale",)
READ_ONLY_SETTINGS = ("timelinePlaybackFrameRate",)
# A setting holding "0" or "1" is a flag, unless its name says it counts or measures something.
NUMBER_WORDS = ("width", "height", "layers", "index", "count", "rate", "luminance", "resolution", "scale", "size",
                "limit", "start")


class Ids:
    def __init__(self):
        self.counters = {}

    def next(self, prefix):
        n = self.counters.get(prefix, 0) + 1
        self.counters[prefix] = n
        return "%s-%04d" % (prefix, n)


def text_form(value):
    """How a value is kept: Resolve keeps texts."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (int, float)):
        return repr(value)
    return value if isinstance(value, str) else repr(value)


def value_kind(value):
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, int):
        return "int"
    if isinstance(value, float):
        return "float"
    return "str" if isinstance(value, str) else type(value).__name__


def typed_setting(key, text):
    """A stored setting as Resolve answers it."""
    if text is None:
        return ""
    try:
        if key in FLOAT_SETTINGS:
            return float(str(text).split()[0])
        if key in INT_SETTINGS:
            return int(text)
    except (ValueError, IndexError):
        pass
    return text


class Settings:
    """A project's settings with Resolve's write rules.

    Writes take text only, for keys the store holds (or has a rule for): a flag ("0"/"1") takes
    "0" or "1", a whole number takes digits, `timelineFrameRate` takes an entry of its menu (a
    " DF" entry also turns drop frame on) and only while the project holds no media; read-only
    keys refuse every write. A scenario rule per key may hold "accept" (the texts accepted),
    "accept_types" (of "str", "int", "bool", "float"; "str" alone by default), "read_only",
    "ignore_writes" (answer as accepted, keep the old value), "read_back" {written: kept},
    "answer" (True by default) and "refuse_answer" (False by default).
    """

    def __init__(self, values=None, rules=None, owner=None):
        self.values = dict(values or {})
        self.rules = dict(rules or {})
        self.owner = owner

    def keys(self):
        return list(self.values)

    def get(self, key=None):
        """The stored texts (all as a dict, or one; None when absent)."""
        if key is None:
            return {k: self.get(k) for k in self.keys()}
        return self.values.get(key)

    def answer(self, key=None):
        """GetSetting as Resolve answers it: the dict of all settings for no key (also for ""
        and for a list, which Resolve ignores), "" for a key it does not know, numbers where
        Resolve answers numbers."""
        if key is None or key == "" or isinstance(key, list):
            return {k: typed_setting(k, self.get(k)) for k in self.keys()}
        if not isinstance(key, str) or key not in self.keys():
            return ""
        return typed_setting(key, self.get(key))

    def known(self, key):
        return key in self.keys() or key in self.rules

    def refused(self, rule):
        return rule.get("refuse_answer", False)

    def allowed(self, key, text):
        """Whether the value may be written now, besides the rule's own list."""
        if key == "timelineFrameRate":
            return text in FRAME_RATES
        current = self.get(key)
        numeric_name = any(word in key.lower() for word in NUMBER_WORDS)
        if current in ("0", "1") and not numeric_name:
            return text in ("0", "1")
        if isinstance(current, str) and current.isdigit():
            return text.isdigit()
        return True

    def set(self, key, value):
        if not isinstance(key, str) or not self.known(key):
            return False
        rule = self.rules.get(key, {})
        if value_kind(value) not in rule.get("accept_types", ["str"]):
            return self.refused(rule)
        if rule.get("read_only", key in READ_ONLY_SETTINGS):
            return self.refused(rule)
        text = text_form(value)
        if "accept" in rule:
            if text not in [text_form(v) for v in rule["accept"]]:
                return self.refused(rule)
        elif not self.allowed(key, text):
            return self.refused(rule)
        if not rule.get("ignore_writes", False):
            self.store(key, rule.get("read_back", {}).get(text, text))
        return rule.get("answer", True)

    def store(self, key, text):
        if key == "timelineFrameRate" and text.endswith(" DF"):
            text = text[:-3]
            if "timelineDropFrameTimecode" in self.keys():
                self.store("timelineDropFrameTimecode", "1")
        self.values[key] = text


class ProjectSettings(Settings):
    def allowed(self, key, text):
        # The project's frame rate is fixed once its media pool holds media (pydavinci notes).
        if key == "timelineFrameRate" and self.owner is not None and self.owner.holds_media():
            return False
        return Settings.allowed(self, key, text)


class TimelineSettings(Settings):
    """A timeline's settings: its project's until `useCustomSettings` is "1" (written as text);
    then a copy of the project's taken at that moment, with the timeline's own values over it.
    Only a timeline with custom settings takes writes."""

    def __init__(self, project_settings, values=None, rules=None, custom=False):
        Settings.__init__(self, values, rules)
        self.project_settings = project_settings
        self.custom = custom
        if custom:
            self.values = {**project_settings.values, **self.values}

    def keys(self):
        keys = list(self.project_settings.keys())
        keys += [k for k in self.values if k not in keys]
        if "useCustomSettings" not in keys:
            keys.append("useCustomSettings")
        return keys

    def get(self, key=None):
        if key is None:
            return {k: self.get(k) for k in self.keys()}
        if key == "useCustomSettings":
            return "1" if self.custom else "0"
        if not self.custom and key in self.project_settings.values:
            return self.project_settings.values[key]
        return self.values.get(key)

    def known(self, key):
        return key in self.keys() or key in self.rules or key in self.project_settings.rules

    def set(self, key, value):
        if key == "useCustomSettings":
            if not isinstance(value, str) or value not in ("0", "1"):
                return False
            if value == "1" and not self.custom:
                self.values = {**self.project_settings.values, **self.values}
            self.custom = value == "1"
            return True
        if not self.custom:
            rule = self.rules.get(key, {})
            return self.refused(rule) if self.known(key) else False
        if key not in self.rules and key in self.project_settings.rules:
            self.rules[key] = self.project_settings.rules[key]
        return Settings.set(self, key, value)


class Clip:
    def __init__(self, world, desc, folder):
        self.uid = desc.get("uid") or world.ids.next("mp")
        self.media_id = desc.get("media_id", "media-" + self.uid)
        self.name = desc["name"]
        self.kind = desc.get("type", "Video")
        props = {"Clip Name": self.name, "Type": self.kind}
        if self.kind != "Timeline":
            path = desc.get("path", "/media/%s.mov" % self.name)
            props.update({"File Path": path, "File Name": os.path.basename(path),
                          "FPS": str(desc.get("fps", "24")), "Resolution": desc.get("resolution", "1920x1080"),
                          "Frames": str(desc.get("frames", DEFAULT_DURATION)), "Clip Color": desc.get("color", ""),
                          "Start TC": desc.get("start_tc", "00:00:00:00")})
        props.update(desc.get("properties", {}))
        self.properties = props
        self.property_rules = dict(desc.get("property_rules", {}))
        self.color = desc.get("color", "")
        self.folder = folder

    def label(self):
        return self.name

    def is_media(self):
        return self.kind != "Timeline"

    def frames(self):
        try:
            return int(str(self.properties.get("Frames", DEFAULT_DURATION)) or DEFAULT_DURATION)
        except ValueError:
            return DEFAULT_DURATION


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
    """A timeline item. Its source end is exclusive (start + duration), as Resolve answers when
    media and timeline rates match. `picture` is the seed of its pictures: items of one seed
    family with nearby variations look alike, as the shots of one scene do; with a `look`
    (looks.LOOKS) they are frames of a scene of that kind rather than colour grids."""

    def __init__(self, world, timeline, track, desc, start, clip):
        self.uid = desc.get("uid") or world.ids.next("ti")
        self.timeline = timeline
        self.track = track
        self.clip = clip
        # A transition lies across the edit point `start` (centred unless aligned to start or
        # end there) and plays no clip.
        self.transition = "transition" in desc
        self.name = desc.get("name", desc["transition"] if self.transition else clip.name if clip else "Item")
        if self.transition:
            length = desc.get("duration", 24)
            align = desc.get("align", "center")
            if align not in TRANSITION_ALIGNMENTS:
                raise ValueError("item %s: unknown alignment %r" % (self.name, align))
            self.start = desc.get("start", {"center": start - length // 2, "start": start, "end": start - length}[align])
            self.end = desc.get("end", self.start + length)
        else:
            self.start = desc.get("start", start)
            self.end = desc.get("end", self.start + desc.get("duration", DEFAULT_DURATION))
        self.source_start = desc.get("source_start", 0)
        self.source_end = desc.get("source_end", self.source_start + (self.end - self.start))
        self.group = None
        self.color = desc.get("color", "")
        self.properties = dict(desc.get("properties", {}))
        self.takes = []
        self.take_index = 0
        self.grades = dict(desc.get("grades", {}))
        picture = desc.get("picture", {})
        if not isinstance(picture, dict):
            picture = {"seed": picture}
        self.seed = picture.get("seed", "%s@%s" % (self.name, self.source_start))
        self.variation = picture.get("variation", 0)
        self.middle_seed = picture.get("middle_seed", self.seed)
        self.middle_variation = picture.get("middle_variation", self.variation + 1.5)
        self.look = picture.get("look")
        if self.look is not None and self.look not in LOOKS:
            raise ValueError("item %s: unknown look %r (one of %s)" % (self.name, self.look, ", ".join(LOOKS)))
        self.dead = False

    def label(self):
        return self.uid

    def media_pool_item(self):
        if self.takes and 1 <= self.take_index <= len(self.takes):
            return self.takes[self.take_index - 1][0]
        return self.clip


class Timeline:
    def __init__(self, world, project, desc):
        self.uid = desc.get("uid") or world.ids.next("tl")
        self.name = desc["name"]
        self.project = project
        self.settings = TimelineSettings(project.settings, desc.get("settings", {}), desc.get("setting_rules", {}),
                                         desc.get("custom_settings", False))
        self.start = desc.get("start", DEFAULT_START)
        self.playhead = desc.get("playhead", self.start)
        self.timecode = desc.get("timecode")
        self.fresh_seek = False
        self.tracks = []
        for index, track_desc in enumerate(desc.get("tracks", []), start=1):
            track, at = [], self.start
            for item_desc in track_desc:
                clip = project.find_clip(item_desc["clip"]) if "clip" in item_desc else None
                item = Item(world, self, index, item_desc, at, clip)
                if item_desc.get("group"):
                    item.group = project.ensure_group(world, item_desc["group"])
                track.append(item)
                if not item.transition:
                    at = item.end
            self.tracks.append(track)
        self.current_item = desc.get("current_item")

    def label(self):
        return self.name

    def items_in_order(self):
        """The clips, titles and generators of every track in record order; no transitions."""
        flat = [(item.start, t, p, item) for t, track in enumerate(self.tracks, start=1)
                for p, item in enumerate(track) if not item.transition]
        return [entry[3] for entry in sorted(flat, key=lambda e: e[:3])]

    def grabbed_items(self, world):
        """The items GrabAllStills takes a still of, in record order: by default those of
        items_in_order; the scenario's `grab_transitions` adds the transitions, `grab_tracks`
        "first" keeps the first track's."""
        flat = [(item.start, t, p, item) for t, track in enumerate(self.tracks, start=1)
                for p, item in enumerate(track)
                if (world.grab_transitions or not item.transition) and (world.grab_tracks == "all" or t == 1)]
        return [entry[3] for entry in sorted(flat, key=lambda e: e[:3])]

    def number_of(self, item):
        """The item's number on the timeline (1-based, in record order)."""
        return self.items_in_order().index(item) + 1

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
    def __init__(self, world, item, number, variant, label):
        self.uid = world.ids.next("still")
        self.item_name = item.name
        self.number = number
        self.variant = variant
        self.label_text = label
        self.look = item.look
        if variant == 2:
            self.seed, self.variation = item.middle_seed, item.middle_variation
        else:
            self.seed, self.variation = item.seed, item.variation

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
        self.settings = ProjectSettings(desc.get("settings", {"timelineFrameRate": "24"}),
                                        desc.get("setting_rules", {}), self)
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

    def holds_media(self):
        return any(clip.is_media() for clip in self.all_clips())

    def ensure_group(self, world, name):
        for group in self.groups:
            if group.name == name:
                return group
        group = Group(world, name)
        self.groups.append(group)
        return group


class Block:
    """Holds the first matching call until the test releases it; a call held longer than the
    timeout raises, so a broken test fails instead of hanging."""

    def __init__(self, method, kind=None, target=None, timeout=HANG_GUARD):
        self.method, self.kind, self.target, self.timeout = method, kind, target, timeout
        self.entered = threading.Event()
        self.released = threading.Event()
        self.used = False
        self.timed_out = False

    def matches(self, kind, entity, method):
        if self.used or method != self.method or (self.kind is not None and kind != self.kind):
            return False
        if self.target is not None and self.target not in (getattr(entity, "uid", None), entity.label()):
            return False
        self.used = True
        return True

    def hold(self):
        self.entered.set()
        if not self.released.wait(self.timeout):
            self.timed_out = True
            return False
        return True

    def wait_entered(self, timeout=HANG_GUARD):
        return self.entered.wait(timeout)

    def release(self):
        self.released.set()


class World:
    """Everything one scenario describes, plus the call log, the faults and the blocks."""

    def __init__(self, scenario):
        self.scenario = copy.deepcopy(scenario)
        self.ids = Ids()
        self.running = scenario.get("running", True)
        self.run = 0  # counts the times Resolve quit; see FakeControl.set_running
        self.constants = scenario.get("constants", True)
        self.dedupe_imports = scenario.get("dedupe_imports", False)
        self.page = scenario.get("page", "edit")
        self.gallery_shown = scenario.get("gallery_shown", True)
        self.frontmost = scenario.get("frontmost", True)
        self.modal = scenario.get("modal", False)
        self.extra_methods = set(scenario.get("extra_methods", []))
        self.still_names = scenario.get("still_names", "label")
        self.replace_on_finalize = scenario.get("replace_on_finalize", False)
        self.thumbnail_none_after_seek = scenario.get("thumbnail_none_after_seek", False)
        self.create_needs_current_bin = scenario.get("create_needs_current_bin", False)
        self.grades_need_color_page = scenario.get("grades_need_color_page", False)
        self.layer_key = scenario.get("layer_key")
        self.current_layer = scenario.get("current_layer", 1)
        self.edl_export = scenario.get("edl_export", "ok")
        self.edl_tracks = scenario.get("edl_tracks", "first")
        self.grab_transitions = scenario.get("grab_transitions", False)
        self.grab_tracks = scenario.get("grab_tracks", "all")
        if self.grab_tracks not in ("all", "first"):
            raise ValueError("grab_tracks: %r (\"all\" or \"first\")" % (self.grab_tracks,))
        self.corrupt_stills = set(scenario.get("corrupt_stills", []))
        self.idt_values = list(IDT_VALUES) + list(scenario.get("idt_values", []))
        self.idt_read_back = dict(IDT_READ_BACK)
        self.idt_read_back.update(scenario.get("idt_read_back", {}))
        self.thumbnail_size = tuple(scenario.get("thumbnail_size", (32, 18)))
        self.projects = [Project(self, p) for p in scenario.get("projects", [])]
        current = scenario.get("current_project", self.projects[0].name if self.projects else None)
        self.current_project = next((p for p in self.projects if p.name == current), None)
        self.calls = []
        self.faults = []
        self.blocks = []

    def project(self, name=None):
        if name is None:
            return self.current_project
        return next(p for p in self.projects if p.name == name)

    def label(self):
        return "Resolve"


def load_scenario(source):
    """A scenario from a dict, a JSON text or the path of a JSON file."""
    if isinstance(source, dict):
        return source
    if isinstance(source, str) and source.lstrip().startswith("{"):
        return json.loads(source)
    with open(os.fspath(source), encoding="utf-8") as handle:
        return json.load(handle)
