// The worker's side of a command sent in parts (partsCall.js has the page's side): the item texts
// the page sends ahead of a call, the body of one call, and the messages of the page that ask for
// them; and the one writer of the parts form, which the shell reads (its body_parts module; both
// are checked against tests/fixtures/body_parts.json).
//
// The shell holds the item texts and the order of the page's last call by token, so a body carries
// only the texts the shell does not hold, and the item order as tokens or, where the shell holds an
// order of the same length, as the places that changed. A call message carries the order, the
// texts of the tokens neither the shell nor the worker holds, and the text around the item list;
// the texts sent ahead (`add`) that the order names go with them. Texts sent ahead may go to the
// shell before any call asks for them, in a body of the same form that runs no command (`hold`):
// its order names the texts the shell is to hold, and it carries those the worker holds, which the
// worker then no longer holds. So after a call or a hold the worker holds only the texts sent ahead
// since that no hold has taken: those it held before are in the shell now, or belong to items that
// have changed.

const encoder = new TextEncoder();

/**
 * The parts form of `head` + "[" + the texts of `order` joined by "," + "]" + `tail` (or `head` +
 * `tail` without `hasList`), as bytes: every number an unsigned 32-bit little-endian integer; head
 * length and bytes, tail length and bytes, flags (1: a list; 2: the order as changes), the order's
 * `name`, with `changes` the name of the order held (`base`) they apply to, the count of new texts
 * and each one's token, length and bytes, then the count of the order's tokens and the tokens, or
 * with `changes` (place and token side by side) the count of changes and the pairs. `texts`: the
 * new texts (text or its UTF-8 bytes), side by side with `tokens`.
 */
export function partsBody({ head, tail, hasList, name, base, tokens, texts, order, changes }) {
  const start = encoder.encode(head);
  const end = encoder.encode(tail);
  const bytesOf = texts.map((t) => (typeof t === 'string' ? encoder.encode(t) : t));
  const listed = changes ?? order;
  let size = 24 + (changes ? 4 : 0) + start.length + end.length + 4 * listed.length;
  for (let i = 0; i < bytesOf.length; i += 1) size += 8 + bytesOf[i].length;
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  let at = 0;
  const number = (n) => {
    view.setUint32(at, n, true);
    at += 4;
  };
  const bytes = (b) => {
    number(b.length);
    body.set(b, at);
    at += b.length;
  };
  bytes(start);
  bytes(end);
  number((hasList ? 1 : 0) | (changes ? 2 : 0));
  number(name);
  if (changes) number(base);
  number(tokens.length);
  for (let i = 0; i < tokens.length; i += 1) {
    number(tokens[i]);
    bytes(bytesOf[i]);
  }
  number(changes ? listed.length / 2 : listed.length);
  for (let i = 0; i < listed.length; i += 1) number(listed[i]);
  return body;
}

export class BodyTexts {
  constructor() {
    this.texts = new Map(); // token -> the text's UTF-8 bytes, sent ahead of a call
  }

  get size() {
    return this.texts.size;
  }

  /** Takes texts sent ahead of a call: `tokens` and `texts` side by side. */
  add({ tokens, texts }) {
    for (let i = 0; i < tokens.length; i += 1) this.texts.set(tokens[i], encoder.encode(texts[i]));
  }

  /**
   * The parts of one call (partsBody's argument): its new texts are the message's and those held
   * that the order names (with `changes`, the tokens it puts in: the shell holds the others'
   * texts). Afterwards none is held (see above).
   */
  take({ head, tail, hasList, name, base, order, changes, tokens, texts }) {
    const fresh = new Map();
    for (let i = 0; i < tokens.length; i += 1) fresh.set(tokens[i], encoder.encode(texts[i]));
    if (this.texts.size > 0) {
      const named = changes ?? order;
      for (let i = changes ? 1 : 0; i < named.length; i += changes ? 2 : 1) {
        const token = named[i];
        const bytes = this.texts.get(token);
        if (bytes !== undefined && !fresh.has(token)) fresh.set(token, bytes);
      }
    }
    this.texts = new Map();
    const parts = {
      head,
      tail,
      hasList,
      name,
      tokens: [...fresh.keys()],
      texts: [...fresh.values()],
    };
    return changes ? { ...parts, base, changes } : { ...parts, order };
  }

  /**
   * The parts of a call that hands the shell texts ahead of the next one (partsBody around no
   * text): it carries the texts held that `order` names, which are no longer held afterwards; the
   * shell holds the order's others already.
   */
  hold({ name, order }) {
    const tokens = [];
    const texts = [];
    for (let i = 0; i < order.length; i += 1) {
      const token = order[i];
      const bytes = this.texts.get(token);
      if (bytes === undefined) continue;
      tokens.push(token);
      texts.push(bytes);
      this.texts.delete(token);
    }
    return { head: '', tail: '', hasList: true, name, tokens, texts, order };
  }
}

/**
 * The worker's answers to the page's messages, in the page's order:
 *   { kind: 'add', tokens, texts }      texts sent ahead of a call
 *   { kind: 'take', id, head, tail, hasList, name, base, order | changes, tokens, texts }
 *                                       a call's body, made at once
 *   { kind: 'hold', id, name, order }   the body of a call handing texts ahead, made at once
 *   { kind: 'send', id, url }           posts the body made for `id` with `post(url, body)` (the
 *                                       worker's is page.js's postBody); answered { id, answer }
 *                                       with its answer, and `lost` when the body could not be made
 *   { kind: 'drop', id }                the body will not be sent
 * A body is `encode(parts)`, partsBody unless a test looks at the parts themselves. receive()
 * answers a promise of the message to send back, or null.
 */
export class BodySender {
  constructor(post, encode = partsBody) {
    this.post = post;
    this.encode = encode;
    this.held = new BodyTexts();
    this.bodies = new Map(); // id -> { body } made, or { error }; not yet sent
  }

  async receive(data) {
    const { kind, id } = data ?? {};
    if (kind === 'add') {
      this.held.add(data);
    } else if (kind === 'take' || kind === 'hold') {
      try {
        const parts = kind === 'take' ? this.held.take(data) : this.held.hold(data);
        this.bodies.set(id, { body: this.encode(parts) });
      } catch (error) {
        this.bodies.set(id, { error: String(error?.message ?? error) });
      }
    } else if (kind === 'drop') {
      this.bodies.delete(id);
    } else if (kind === 'send') {
      const made = this.bodies.get(id) ?? { error: 'No call text was made' };
      this.bodies.delete(id);
      if (made.body === undefined) {
        return { id, answer: { ran: false, error: made.error }, lost: true };
      }
      return { id, answer: await this.post(data.url, made.body) };
    }
    return null;
  }
}
