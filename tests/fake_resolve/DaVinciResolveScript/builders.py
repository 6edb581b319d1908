"""Scenario builders for timelines of any size (three shots to a few thousand).

The shots come in scenes: the shots of one scene are cut from one source clip and their
pictures are one seed family with nearby variations, so they look alike as the shots of one
scene do; shots of different scenes look different."""

DEFAULT_START = 86400


def timeline_scenario(items, scene_size=4, fps="24", duration=48, second_cut=False, page="color",
                      project="Built", timeline="Cut A", second_timeline="Cut B", extra=None):
    """One project with one timeline of `items` shots (and, with `second_cut`, a second cut of
    the same shots with the scenes in reverse order). Clip names are "S0001" and on; item uids
    "a-00001" (and "b-00001" in the second cut), numbered in record order; the item picture
    seeds are "scene-0001" with the variation of the shot in its scene."""
    if items < 0 or scene_size < 1 or duration < 1:
        raise ValueError("items must be >= 0, scene_size and duration >= 1")
    scenes = [list(range(start, min(items, start + scene_size))) for start in range(0, items, scene_size)]
    clips, shots = [], []
    for number, scene in enumerate(scenes, start=1):
        name = "S%04d" % number
        clips.append({"name": name, "uid": "mp-" + name, "path": "/media/%s.mov" % name, "fps": fps,
                      "frames": duration * len(scene) + duration})
        for take, shot in enumerate(scene):
            shots.append({"clip": name, "scene": number, "take": take, "source_start": take * duration})

    def cut(order, prefix):
        track = []
        for position, shot in enumerate(order, start=1):
            track.append({"clip": shot["clip"], "uid": "%s-%05d" % (prefix, position), "duration": duration,
                          "source_start": shot["source_start"],
                          "picture": {"seed": "scene-%04d" % shot["scene"], "variation": shot["take"]}})
        return track

    timelines = [{"name": timeline, "uid": "tl-a", "tracks": [cut(shots, "a")]}]
    if second_cut:
        reordered = [shot for scene in reversed(range(1, len(scenes) + 1)) for shot in shots
                     if shot["scene"] == scene]
        timelines.append({"name": second_timeline, "uid": "tl-b", "tracks": [cut(reordered, "b")]})
    scenario = {
        "page": page,
        "projects": [{
            "name": project,
            "settings": {"timelineFrameRate": fps, "timelineResolutionWidth": "1920",
                         "timelineResolutionHeight": "1080", "timelineDropFrameTimecode": "0",
                         "colorScienceMode": "davinciYRGB"},
            "media_pool": {"name": "Master", "clips": clips},
            "timelines": timelines,
            "current_timeline": timeline,
        }],
    }
    scenario.update(extra or {})
    return scenario
