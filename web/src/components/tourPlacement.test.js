import { describe, expect, it } from 'vitest';
import { cardPosition, dimPieces, highlightFrame } from './tourPlacement.js';

const box = (left, top, width, height) => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});
const W = 1280;
const H = 800;

describe('tour card placement', () => {
  it.each([
    ['centred without a target', null, W, H, { left: 480, top: 280 }],
    ['right of a control in the middle', box(500, 300, 100, 40), W, H, { left: 616, top: 200 }],
    [
      'left of a control 10 px from the right edge',
      box(1170, 300, 100, 40),
      W,
      H,
      { left: 834, top: 200 },
    ],
    ['below a wide control at the top', box(16, 10, 1248, 40), W, H, { left: 480, top: 66 }],
    ['above a wide control at the bottom', box(16, 740, 1248, 40), W, H, { left: 480, top: 484 }],
    [
      'top limited to 16 px beside a control at the top left',
      box(8, 8, 120, 32),
      W,
      H,
      { left: 144, top: 16 },
    ],
    ['in a window that reports no size', box(500, 300, 100, 40), 0, 0, { left: 616, top: 200 }],
  ])('%s', (_, target, width, height, expected) => {
    expect(cardPosition(target, width, height)).toEqual(expected);
  });

  it('goes below and right, inside the window, when every side overlaps the target', () => {
    // A target filling almost the whole window leaves no free side.
    expect(cardPosition(box(40, 40, 1200, 720), W, H)).toEqual({ left: 944, top: 544 });
  });
});

describe('tour dimming and highlight', () => {
  it('cuts four pieces around the target grown by 14 px, clipped to the window', () => {
    expect(dimPieces(box(5, 100, 50, 20), 1000, 600)).toEqual([
      { left: 0, top: 0, width: 1000, height: 86 },
      { left: 0, top: 86, width: 0, height: 48 },
      { left: 69, top: 86, width: 931, height: 48 },
      { left: 0, top: 134, width: 1000, height: 466 },
    ]);
    expect(dimPieces(null, 1000, 600)).toEqual([{ left: 0, top: 0, width: 1000, height: 600 }]);
  });

  it('frames the target 10 px out, never left of or above the window', () => {
    expect(highlightFrame(box(5, 100, 50, 20))).toEqual({
      left: 0,
      top: 90,
      width: 70,
      height: 40,
    });
  });
});
