// Geometry of the guided tour: the dimmed pieces around the target, the highlight frame and where
// the card goes. Pure functions of the target's box and the window size.

export const CARD_WIDTH = 320;
export const CARD_HEIGHT = 240;
const DIM_MARGIN = 14;
const HIGHLIGHT_MARGIN = 10;
const GAP = 16;
const EDGE = 16;

/** The window size, taking 1280 x 800 when the window reports 0. */
export function viewportSize(width, height) {
  return { width: width || 1280, height: height || 800 };
}

/** Four pieces around the target grown by 14 px, or one piece over the whole window. */
export function dimPieces(target, width, height) {
  if (!target) return [{ left: 0, top: 0, width, height }];
  const t = Math.max(0, target.top - DIM_MARGIN);
  const l = Math.max(0, target.left - DIM_MARGIN);
  const r = Math.min(width, target.right + DIM_MARGIN);
  const b = Math.min(height, target.bottom + DIM_MARGIN);
  return [
    { left: 0, top: 0, width, height: t },
    { left: 0, top: t, width: l, height: b - t },
    { left: r, top: t, width: width - r, height: b - t },
    { left: 0, top: b, width, height: height - b },
  ];
}

export function highlightFrame(target) {
  return {
    left: Math.max(0, target.left - HIGHLIGHT_MARGIN),
    top: Math.max(0, target.top - HIGHLIGHT_MARGIN),
    width: target.width + 2 * HIGHLIGHT_MARGIN,
    height: target.height + 2 * HIGHLIGHT_MARGIN,
  };
}

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

function overlaps(a, b) {
  return (
    a.left < b.right &&
    a.left + CARD_WIDTH > b.left &&
    a.top < b.bottom &&
    a.top + CARD_HEIGHT > b.top
  );
}

/**
 * The card's top-left corner: centred without a target; otherwise the first of right, left, below
 * and above (each kept 16 px inside the window) that does not overlap the target grown by 16 px,
 * and below-right when all of them do.
 */
export function cardPosition(target, windowWidth, windowHeight) {
  const { width: W, height: H } = viewportSize(windowWidth, windowHeight);
  if (!target) return { left: (W - CARD_WIDTH) / 2, top: (H - CARD_HEIGHT) / 2 };
  const limitLeft = (left) => clamp(left, EDGE, Math.max(EDGE, W - CARD_WIDTH - EDGE));
  const limitTop = (top) => clamp(top, EDGE, Math.max(EDGE, H - CARD_HEIGHT - EDGE));
  const middleTop = target.top + target.height / 2 - CARD_HEIGHT / 2;
  const centreLeft = target.left + target.width / 2 - CARD_WIDTH / 2;
  const candidates = [
    { left: target.right + GAP, top: middleTop },
    { left: target.left - CARD_WIDTH - GAP, top: middleTop },
    { left: centreLeft, top: target.bottom + GAP },
    { left: centreLeft, top: target.top - CARD_HEIGHT - GAP },
  ].map((c) => ({ left: limitLeft(c.left), top: limitTop(c.top) }));
  const grown = {
    left: target.left - GAP,
    top: target.top - GAP,
    right: target.right + GAP,
    bottom: target.bottom + GAP,
  };
  return (
    candidates.find((c) => !overlaps(c, grown)) ?? {
      left: limitLeft(target.right + GAP),
      top: limitTop(target.bottom + GAP),
    }
  );
}
