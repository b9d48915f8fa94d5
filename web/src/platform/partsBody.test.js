// The writer of the parts form against the fixture both sides are checked with: every body the
// fixture makes from parts is exactly what partsBody writes (the native tests join the same bodies).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { partsBody } from './partsBody.js';

const FIXTURE = resolve(__dirname, '../../../tests/fixtures/body_parts.json');
const { sessions } = JSON.parse(readFileSync(FIXTURE, 'utf8'));
const written = sessions.flatMap(({ name, calls }) =>
  calls.filter((call) => call.parts).map((call) => [`${name}: ${call.name}`, call]),
);
const hex = (bytes) => Buffer.from(bytes).toString('hex');

describe('the parts form', () => {
  it('has bodies written from parts in the fixture', () => {
    expect(written.length).toBeGreaterThan(10);
  });

  it.each(written)('%s', (_name, { parts, body }) => {
    expect(hex(partsBody(parts))).toBe(body);
    // Texts as the worker holds them, UTF-8 bytes, make the same body.
    const encoder = new TextEncoder();
    const asBytes = { ...parts, texts: parts.texts.map((t) => encoder.encode(t)) };
    expect(hex(partsBody(asBytes))).toBe(body);
  });
});
