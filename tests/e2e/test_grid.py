"""The library grid in the real window: each card is given its height (so that the grid sizes its
rows without laying out the cards' content), and that height must be the one its content has, at
every card size, with and without tags, and as the inspector comes and goes; and the info block
must hold its lines whole."""

import os
import shutil
import time
import unittest
import uuid

from harness import Program, wait_until

TAGS = [[], ["cat"], ["cat", "dog"], ["cat", "dog", "party", "retro", "space", "ocean", "rain"]]

# Per card: its box, the boxes of the picture area and the info block it holds, and the height
# of that block's content beside the height it gives it.
CARDS = """
return [...document.querySelectorAll('.gif-card')].map((card) => {
  const box = (el) => { const r = el.getBoundingClientRect(); return [r.top, r.height, r.width]; };
  const info = card.querySelector('.card-info');
  return { id: card.dataset.gifId, card: box(card),
           thumb: box(card.querySelector('.thumb-area')),
           info: box(info), infoContent: [info.scrollHeight, info.clientHeight] };
});
"""


def write_library(program, count=12):
    """COUNT items on copies of the harness's GIF, with titles that differ from their file names
    (so the file name line shows), a long one among them, and none to seven tags."""
    folder = program.library
    source = os.path.join(folder, sorted(os.listdir(folder))[0])
    items = []
    for n in range(count):
        path = os.path.join(folder, "card %02d.gif" % n)
        shutil.copy(source, path)
        items.append({
            "id": str(uuid.uuid4()), "file_path": path, "file_name": os.path.basename(path),
            "file_size": os.path.getsize(path), "date_added": "2024-01-01T00:00:%02dZ" % n,
            "title": ("a title long enough to be cut at the card's edge %d" % n) if n % 3 == 0
            else "card %d" % n,
            "tags": TAGS[n % len(TAGS)], "usage_count": 0, "file_type": "gif",
            "is_sticker": False, "indexed": True,
        })
    program.write_snapshot(items)


class GridCards(unittest.TestCase):
    def setUp(self):
        self.program = Program()
        write_library(self.program)
        self.program.start()

    def tearDown(self):
        self.program.cleanup()

    def click(self, selector):
        self.program.script("document.querySelector(arguments[0]).click()", selector)

    def assert_cards_fit(self, label):
        p = self.program
        # Laid out once the grid has measured itself: cards shown (the rows near the view), with
        # a width, and the same boxes on two reads a moment apart.
        seen = []

        def settled():
            first = p.script(CARDS)
            seen[:] = [len(first), [c["card"] for c in first[:3]]]
            if not first or not all(c["card"][2] > 0 for c in first):
                return None
            time.sleep(0.3)
            return first if p.script(CARDS) == first else None
        cards = wait_until(settled, timeout=60)
        self.assertTrue(cards, "%s: the grid never settled: %s" % (label, seen))
        tops = sorted({round(c["card"][0]) for c in cards})
        self.assertGreater(len(tops), 1, "%s: one row only, nothing to compare" % label)
        for c in cards:
            card_top, card_height, card_width = c["card"]
            thumb_top, thumb_height, _ = c["thumb"]
            info_top, info_height, _ = c["info"]
            # The picture area is square, the info block follows it, and together they fill the
            # card exactly: nothing cut off at its foot, no gap left under it.
            self.assertAlmostEqual(thumb_height, card_width, delta=1, msg="%s: %s" % (label, c))
            self.assertAlmostEqual(thumb_top, card_top, delta=1, msg="%s: %s" % (label, c))
            self.assertAlmostEqual(info_top + info_height, card_top + card_height, delta=1,
                                   msg="%s: %s" % (label, c))
            # And the info block holds its lines whole: none is cut at its foot.
            content, inner = c["infoContent"]
            self.assertLessEqual(content, inner, "%s: info lines cut: %s" % (label, c))
        # Rows follow one another at the card height plus the same gap.
        steps = {b - a for a, b in zip(tops, tops[1:])}
        self.assertLessEqual(max(steps) - min(steps), 1, "%s: rows %s" % (label, tops))
        self.assertGreater(min(steps), cards[0]["card"][1], "%s: rows overlap" % label)

    def test_each_card_is_as_tall_as_its_content(self):
        p = self.program
        self.assertTrue(wait_until(
            lambda: p.script("return document.querySelectorAll('.gif-card').length"), timeout=120))
        for size, title in (("S", "Small"), ("M", "Medium"), ("L", "Large")):
            self.click('.grid-size-segment button[title*="%s"]' % title)
            for tags in ("shown", "hidden"):
                self.assert_cards_fit("size %s, tags %s" % (size, tags))
                self.click('.header-actions button[title$=" tags"]')
        self.click('.header-actions button[title$=" details"]')
        self.assert_cards_fit("inspector toggled")


if __name__ == "__main__":
    unittest.main()
