"""The demo library of the help screenshots: generated GIFs in a scratch home, indexed by the
program's own command runner, then given tags, favourites, a sticker, a hidden item, usage counts
and folder display names, and saved as the library snapshot.

Every picture is drawn here (gradients and simple shapes, ImageMagick), so the screenshots hold no
third-party pictures. The same inputs give the same files, so the pictures only change when the
interface does.
"""

import datetime
import json
import os
import shutil
import subprocess
import uuid

# Folder (under ~/Pictures/Demo GIFs), display name or None.
FOLDERS = [
    ("reactions", "Reactions"),
    ("nature", "Nature loops"),
    ("work-chat", "Work chat"),
]

# name, folder, size, two gradient colours, shape colour, shape, tags, extra
# extra: "favorite", "hidden", "sticker", "copy" (a second file with the same content), "uses N"
ITEMS = [
    ("happy-dance", "reactions", (320, 240), "#ff9a9e", "#fad0c4", "#ffffff", "circle",
     ["happy", "dance"], ["favorite", "uses 14"]),
    ("thumbs-up", "reactions", (300, 300), "#a1c4fd", "#c2e9fb", "#2f6eff", "square",
     ["thanks", "work"], ["uses 9"]),
    ("mind-blown", "reactions", (360, 240), "#f6d365", "#fda085", "#7a2e0e", "star",
     ["wow", "reaction"], ["uses 6"]),
    ("slow-clap", "reactions", (280, 280), "#d4fc79", "#96e6a1", "#1e5f3a", "circle",
     ["thanks", "reaction"], []),
    ("party-popper", "reactions", (400, 240), "#fbc2eb", "#a6c1ee", "#8e2de2", "star",
     ["celebrate", "happy"], ["favorite", "uses 11"]),
    ("facepalm", "reactions", (240, 300), "#fddb92", "#d1fdff", "#b35c00", "square",
     ["funny", "reaction"], ["uses 3"]),
    ("cat-nap", "reactions", (320, 320), "#e0c3fc", "#8ec5fc", "#4b2a7b", "circle",
     ["cats", "sleepy"], ["favorite", "uses 8"]),
    ("cat-wave", "reactions", (360, 270), "#ffecd2", "#fcb69f", "#a04b00", "circle",
     ["cats", "hello"], ["uses 5"]),
    ("cat-zoomies", "reactions", (300, 225), "#f093fb", "#f5576c", "#ffffff", "star",
     ["cats", "funny"], []),
    ("high-five", "reactions", (300, 300), "#84fab0", "#8fd3f4", "#0b5e7a", "square",
     ["celebrate", "work"], []),
    ("sunset-loop", "nature", (400, 225), "#ff7e5f", "#feb47b", "#fff3b0", "circle",
     ["nature", "calm"], ["copy", "uses 4"]),
    ("ocean-waves", "nature", (420, 240), "#2193b0", "#6dd5ed", "#ffffff", "wave",
     ["nature", "ocean", "calm"], ["uses 7"]),
    ("forest-rain", "nature", (320, 240), "#56ab2f", "#a8e063", "#dff5ff", "wave",
     ["nature", "rain"], []),
    ("night-sky", "nature", (360, 240), "#141e30", "#243b55", "#ffe680", "star",
     ["nature", "night"], ["favorite"]),
    ("autumn-leaves", "nature", (280, 350), "#f12711", "#f5af19", "#5a1a00", "circle",
     ["nature", "autumn"], []),
    ("snowfall", "nature", (300, 300), "#e6dada", "#274046", "#ffffff", "circle",
     ["nature", "winter"], []),
    ("mountain-mist", "nature", (420, 260), "#bdc3c7", "#2c3e50", "#ecf0f1", "wave",
     ["nature", "calm"], []),
    ("northern-lights", "nature", (400, 240), "#11998e", "#38ef7d", "#c9fff0", "wave",
     ["nature", "night", "wow"], []),
    ("deadline-panic", "work-chat", (320, 240), "#ff512f", "#dd2476", "#ffffff", "star",
     ["work", "funny"], ["uses 2"]),
    ("coffee-break", "work-chat", (300, 300), "#c79081", "#dfa579", "#3e2212", "circle",
     ["work", "coffee"], ["uses 12"]),
    ("meeting-nod", "work-chat", (360, 240), "#4facfe", "#00f2fe", "#0a2a66", "square",
     ["work", "reaction"], []),
    ("ship-it", "work-chat", (320, 240), "#43e97b", "#38f9d7", "#004d40", "star",
     ["work", "celebrate"], ["uses 1"]),
    ("friday-feeling", "work-chat", (400, 240), "#fa709a", "#fee140", "#5b0e2d", "circle",
     ["happy", "work"], []),
    ("old-meme", "work-chat", (300, 225), "#868f96", "#596164", "#d0d0d0", "square",
     ["funny"], ["hidden"]),
    ("waving-star", "work-chat", (256, 256), None, None, "#ffb400", "star",
     ["hello"], ["sticker", "uses 3"]),
    ("loading-dots", "work-chat", (320, 120), "#e0eafc", "#cfdef3", "#4f8cff", "dots",
     [], []),
    ("blue-spinner", "work-chat", (200, 200), "#dfe9f3", "#ffffff", "#2f6eff", "circle",
     [], []),
]

# Tag decorations chosen by the user (the others keep the sidebar's default decoration).
TAG_EMOJI = {"cats": "🐱", "celebrate": "🎉", "nature": "🌿", "work": "💼", "ocean": "🌊"}

FRAMES = 6
DELAY_CS = 40  # frame delay in centiseconds


def shape_draw(shape, width, height, step):
    """ImageMagick -draw text of one frame's shape; it moves across the picture frame by frame."""
    t = step / FRAMES
    cx = int(width * (0.2 + 0.6 * t))
    cy = int(height * 0.5)
    r = max(12, min(width, height) // 6)
    if shape == "circle":
        return "circle %d,%d %d,%d" % (cx, cy, cx + r, cy)
    if shape == "square":
        return "roundrectangle %d,%d %d,%d 10,10" % (cx - r, cy - r, cx + r, cy + r)
    if shape == "star":
        import math
        points = []
        for k in range(10):
            angle = math.pi / 2 + k * math.pi / 5 + t * math.pi / 3
            radius = r * 1.4 if k % 2 == 0 else r * 0.6
            points.append("%d,%d" % (cx + radius * math.cos(angle), cy - radius * math.sin(angle)))
        return "polygon " + " ".join(points)
    if shape == "wave":
        y = int(height * (0.45 + 0.1 * ((step % 3) - 1)))
        return "ellipse %d,%d %d,%d 0,360" % (width // 2, y + height // 2, width, height // 3)
    if shape == "dots":
        lit = step % 3
        parts = []
        for k in range(3):
            x = width // 2 + (k - 1) * width // 6
            rr = r // 2 if k != lit else r // 2 + 6
            parts.append("circle %d,%d %d,%d" % (x, height // 2, x + rr, height // 2))
        return " ".join(parts)
    raise ValueError(shape)


def make_gif(path, size, colour_a, colour_b, shape_colour, shape):
    width, height = size
    args = ["convert", "-delay", str(DELAY_CS), "-loop", "0"]
    if colour_a is None:
        args += ["-dispose", "Background"]
    for step in range(FRAMES):
        background = ("xc:none" if colour_a is None
                      else "gradient:%s-%s" % (colour_a, colour_b))
        args += ["(", "-size", "%dx%d" % (width, height), background, "-fill", shape_colour,
                 "-stroke", "#00000030", "-strokewidth", "2",
                 "-draw", shape_draw(shape, width, height, step), ")"]
    args += ["+dither", "-colors", "64", path]
    subprocess.run(args, check=True)


class Runner:
    """The command runner in the demo home: one run per batch of commands."""

    def __init__(self, binary, env):
        self.binary = binary
        self.env = env

    def run(self, commands):
        lines = "".join(json.dumps({"id": i, "cmd": name, "args": args}) + "\n"
                        for i, (name, args) in enumerate(commands))
        done = subprocess.run([self.binary], input=lines, capture_output=True, text=True,
                              env=self.env, timeout=600, check=True)
        answers = {}
        for line in done.stdout.splitlines():
            message = json.loads(line)
            if "id" in message:
                answers[message["id"]] = message
        results = []
        for i, (name, _) in enumerate(commands):
            answer = answers.get(i)
            if answer is None or "err" in answer:
                raise RuntimeError("%s failed: %s" % (name, answer))
            results.append(answer["ok"])
        return results


def folder_record(index, path, display_name):
    record = {"id": str(uuid.UUID(int=0x5e1f0000 + index, version=4)), "path": path,
              "date_added": "2026-01-0%dT09:00:00.000Z" % (index + 1), "last_scan": None,
              "error": None}
    if display_name:
        record["display_name"] = display_name
    return record


def build(home, runner_binary, env):
    """Makes the demo files under home and saves the library. Answers the folder records."""
    root = os.path.join(home, "Pictures", "Demo GIFs")
    shutil.rmtree(root, ignore_errors=True)
    for folder, _ in FOLDERS:
        os.makedirs(os.path.join(root, folder))
    extras = {}
    for name, folder, size, a, b, c, shape, tags, extra in ITEMS:
        path = os.path.join(root, folder, name + ".gif")
        make_gif(path, size, a, b, c, shape)
        if "copy" in extra:
            shutil.copy(path, os.path.join(root, folder, name + " copy.gif"))
        extras[path] = (tags, extra)

    folders = [folder_record(i, os.path.join(root, f), display)
               for i, (f, display) in enumerate(FOLDERS)]
    runner = Runner(runner_binary, env)
    (synced,) = runner.run([("sync_index", {"folders": folders, "existingItems": []})])
    items = synced["items"]
    # Added three hours apart in list order, so "Recent" shows the list's order; the copy last.
    order = {os.path.join(root, f, n + ".gif"): i for i, (n, f, *_r) in enumerate(ITEMS)}
    newest = datetime.datetime(2026, 3, 28, 18, 0, tzinfo=datetime.timezone.utc)
    for item in items:
        position = order.get(item["file_path"], len(ITEMS))
        added = newest - datetime.timedelta(hours=3 * position)
        item["date_added"] = added.strftime("%Y-%m-%dT%H:%M:%S.000Z")
        tags, extra = extras.get(item["file_path"], ([], []))
        if item["file_path"] not in extras:  # the copy of a near-duplicate
            tags, extra = extras[item["file_path"].replace(" copy.gif", ".gif")]
            extra = [e for e in extra if not e.startswith("uses")]
        item["tags"] = list(tags)
        if "favorite" in extra:
            item["tags"].append("favorite")
        if "hidden" in extra:
            item["tags"].append("hidden")
        item["is_sticker"] = "sticker" in extra
        for e in extra:
            if e.startswith("uses "):
                item["usage_count"] = int(e.split()[1])
    items.sort(key=lambda item: item["date_added"], reverse=True)
    for folder in folders:
        folder["last_scan"] = "2026-03-28T12:00:00.000Z"
    snapshot = {
        "version": "V2",
        "indexed_folders": folders,
        "gifs": items,
        "sort_preference": "DateAddedDescending",
        "autoplay_enabled": False,
        "view_mode": "grid",
        "view_preferences": {},
        "query": "",
        "filter_mode": "All",
        "tag_colors": {tag: "emoji:" + emoji for tag, emoji in TAG_EMOJI.items()},
        "tag_sort_preference": "name",
    }
    runner.run([("save_snapshot", {"snapshot": snapshot})])
    return folders


def add_new_file(home):
    """A file that appears after the library was indexed (what a refresh picks up)."""
    path = os.path.join(home, "Pictures", "Demo GIFs", "reactions", "new-arrival.gif")
    make_gif(path, (320, 240), "#667eea", "#764ba2", "#ffffff", "star")
    return path
