// Seeded pseudo-random numbers for tests that compare a fast path with the plain rules over many
// generated cases: the same seed gives the same sequence on every run, so a failure repeats.

/** A function answering numbers in [0, 1), the same sequence for the same seed. */
export function seededRandom(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}
