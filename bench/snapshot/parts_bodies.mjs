// The bodies of a library save in parts, written by the program's page's own writer
// (web/src/platform/partsBody.js), for bench_save_snapshot: the whole library as the first save
// sends it, then `edits` saves that each change one item's title, as a tag edit or rename does,
// each naming only the place that changed in the order the one before left held.
//
//   node parts_bodies.mjs <input.json> <out-dir>
//   input: { head, tail, texts: [every item's JSON text, in library order], edits }
//   out:   full.parts, edit-0.parts, edit-1.parts, ...

import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { partsBody } from '../../web/src/platform/partsBody.js';

const [input, out] = process.argv.slice(2);
const { head, tail, texts, edits } = JSON.parse(readFileSync(input, 'utf8'));
const n = texts.length;
const order = Uint32Array.from({ length: n }, (_, i) => i + 1);
const tokens = Array.from(order);
writeFileSync(
  join(out, 'full.parts'),
  partsBody({ head, tail, hasList: true, name: 1, tokens, texts, order }),
);
for (let r = 0; r < edits; r += 1) {
  const place = (r * 7919 + 13) % n;
  const text = texts[place].replace('"title":"', `"title":"edited ${r} `);
  const token = n + 1 + r;
  const body = partsBody({
    head,
    tail,
    hasList: true,
    name: r + 2,
    base: r + 1,
    tokens: [token],
    texts: [text],
    changes: [place, token],
  });
  writeFileSync(join(out, `edit-${r}.parts`), body);
}
