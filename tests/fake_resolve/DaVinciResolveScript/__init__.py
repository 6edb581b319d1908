"""A stand-in for DaVinci Resolve's scripting module, for tests and demos without Resolve.

The bridge imports it as `DaVinciResolveScript` and calls `scriptapp("Resolve")`. It answers as
strictly as Resolve does: README.md beside this package lists what it models and what it
leaves out. Tests steer it through `fake`: load a scenario (a JSON file or text, or a dict),
let Resolve "close", inject faults or odd answers per method, hold a method until the test
releases it, and read the log of every call made. When the environment variable
FAKE_RESOLVE_SCENARIO names a scenario file, it is loaded on import. Standard library only.

A scenario is a JSON object (all keys optional; README.md explains each):
  running, constants, dedupe_imports, page ("edit"), gallery_shown (true), frontmost (true),
  modal, extra_methods ["Kind.Method"], still_names ("label" or "numbered"), replace_on_finalize,
  thumbnail_none_after_seek, create_needs_current_bin, grades_need_color_page, layer_key,
  current_layer (1), edl_export ("ok" or "garbage"), edl_tracks ("first" or "all"),
  grab_transitions (false), grab_tracks ("all" or "first"),
  corrupt_stills [n], idt_values [text], idt_read_back {written: kept}, thumbnail_size
  ([32, 18]), current_project, projects:
    name, uid, settings {key: value}, setting_rules {key: rule} (see world.Settings),
    color_groups [names], media_pool (a folder), current_folder ("Master/Sub"; null for
    none), current_timeline (name; the first one; null for none), gallery {albums: [names]},
    timelines: list of
      name, uid, settings, setting_rules, custom_settings (false), start (86400), playhead,
      timecode (a fixed GetCurrentTimecode text), current_item (uid or name),
      tracks: list of video tracks, each a list of items:
        clip (media-pool clip name), name, uid, start (end of the previous item),
        duration (48) or end, source_start (0), source_end (exclusive), group, color,
        transition (its name: a transition across the edit point before the next item, with
        duration (24) and align ("center", "start" or "end")),
        grades {layer: grade}, picture (a seed, or {seed, variation, middle_seed,
        middle_variation, look}; look: "dusk", "night", "day" or "interior")
  A folder: name, uid, clips [clip], folders [folder]. A clip: name, uid, media_id, type
  ("Video"; "Timeline" for timeline clips), path, fps, resolution, frames, color, start_tc,
  properties {key: value}, property_rules {key: rule}.
"""

import os

from . import api
from .api import NO_VALUE, FakeResolveError, Fault
from .world import HANG_GUARD, Block, World, load_scenario

__all__ = ["scriptapp", "fake", "FakeResolveError"]


class FakeControl:
    def __init__(self):
        self.world = World({"running": False})

    def load(self, scenario):
        """Replaces the whole world (log, faults and blocks included) by the scenario's. The
        world object itself stays, so an application object handed out earlier sees the new
        one. Calls still held by a block are let go first."""
        self.release_all()
        run = self.world.run
        self.world.__init__(load_scenario(scenario))
        self.world.run = run if self.world.running else run + 1
        return self.world

    def set_running(self, running):
        """Quits or starts Resolve. Once it has quit, no object handed out before answers
        again, not even after it runs again: only a new scriptapp("Resolve") reaches it."""
        if self.world.running and not running:
            self.world.run += 1
        self.world.running = bool(running)

    def fault(self, method, kind=None, target=None, raises=None, value=NO_VALUE, hook=None,
              times=None, after=0):
        """Makes calls of `method` (on objects of `kind`, or the one whose uid or name is
        `target`) raise FakeResolveError(raises), return `value`, or run hook(obj, *args)
        instead. `after` calls pass untouched first; `times` limits how often it strikes."""
        fault = Fault(method, kind, target, raises, value, hook, times, after)
        self.world.faults.append(fault)
        return fault

    def clear_faults(self):
        self.world.faults.clear()

    def block(self, method, kind=None, target=None, timeout=HANG_GUARD):
        """Holds the first call of `method` (on objects of `kind`, or on `target`) until
        release(); the held call raises FakeResolveError after `timeout` seconds."""
        block = Block(method, kind, target, timeout)
        self.world.blocks.append(block)
        return block

    def release_all(self):
        for block in self.world.blocks:
            block.release()

    @property
    def calls(self):
        return self.world.calls

    def call_lines(self):
        """The log as texts "Kind[label].Method(args)", args by their repr."""
        return ["%s[%s].%s(%s)" % (c["kind"], c["label"], c["method"], ", ".join(c["args"]))
                for c in self.world.calls]

    def methods_called(self):
        return ["%s.%s" % (c["kind"], c["method"]) for c in self.world.calls]

    def clear_calls(self):
        self.world.calls.clear()

    def count(self, method, kind=None):
        return sum(1 for c in self.world.calls
                   if c["method"] == method and (kind is None or c["kind"] == kind))

    def project(self, name=None):
        return self.world.project(name)

    def switch_project(self, name):
        self.world.current_project = self.world.project(name)

    def timeline(self, name, project=None):
        return next(t for t in self.world.project(project).timelines if t.name == name)

    def clip(self, name, project=None):
        return self.world.project(project).find_clip(name)

    def clip_count(self, project=None):
        """Media clips in the whole media pool (timelines not counted)."""
        return sum(1 for c in self.world.project(project).all_clips() if c.is_media())


fake = FakeControl()


def scriptapp(name):
    """The application object, or None while Resolve is not running (or not reachable: the free
    edition, external scripting not set to Local)."""
    world = fake.world
    if name != "Resolve" or not world.running:
        return None
    return api.Resolve(world, world)


if os.environ.get("FAKE_RESOLVE_SCENARIO"):
    fake.load(os.environ["FAKE_RESOLVE_SCENARIO"])
