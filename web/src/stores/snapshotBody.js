// The save's worker side of the library text (see snapshotSave.js): the item texts sent ahead of
// a save, the body of one save, and the messages of the page that ask for them.
//
// The shell holds the item texts of the page's last save by token, so a save's body carries the
// item order as tokens and only the texts the shell does not hold: it is the snapshot's text in
// parts (partsBody), which the shell joins. A save message carries the order, the texts of the
// tokens neither the shell nor the worker holds, and the parts of the snapshot around the item
// list (wireText.js's snapshotParts); the texts sent ahead (`add`) that the order names go with
// them. Texts sent ahead may go to the shell before any save asks for them, in a body of the same
// form that runs no command (`hold`): its order names the texts the shell is to hold, and it
// carries those the worker holds, which the worker then no longer holds. So after a save or a
// hold call the worker holds only the texts sent ahead since that no hold call has taken: those
// it held before are in the shell now, or belong to items that have changed.

const encoder = new TextEncoder();

/**
 * The text `head` + "[" + the texts of `order` joined by "," + "]" + `tail` (or `head` + `tail`
 * when not `hasGifs`) in parts, as the shell's body_parts.hpp reads them: every number an unsigned
 * 32-bit little-endian integer; head length and bytes, tail length and bytes, flags (1: a list),
 * the count of new texts and each one's token, length and bytes, the count of the order's tokens
 * and the tokens. `texts`: the new texts' UTF-8 bytes, side by side with `tokens`.
 */
export function partsBody({ head, tail, hasGifs, tokens, texts, order }) {
  const start = encoder.encode(head);
  const end = encoder.encode(tail);
  let size = 20 + start.length + end.length + 4 * order.length;
  for (let i = 0; i < texts.length; i += 1) size += 8 + texts[i].length;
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
  number(hasGifs ? 1 : 0);
  number(tokens.length);
  for (let i = 0; i < tokens.length; i += 1) {
    number(tokens[i]);
    bytes(texts[i]);
  }
  number(order.length);
  for (let i = 0; i < order.length; i += 1) number(order[i]);
  return body;
}

export class BodyTexts {
  constructor() {
    this.texts = new Map(); // token -> the text's UTF-8 bytes, sent ahead of a save
  }

  get size() {
    return this.texts.size;
  }

  /** Takes texts sent ahead of a save: `tokens` and `texts` side by side. */
  add({ tokens, texts }) {
    for (let i = 0; i < tokens.length; i += 1) this.texts.set(tokens[i], encoder.encode(texts[i]));
  }

  /**
   * The body of one save (partsBody): its new texts are the message's and those held that
   * `order` names. Afterwards none is held (see above).
   */
  take({ head, tail, hasGifs, order, tokens, texts }) {
    const fresh = new Map();
    for (let i = 0; i < tokens.length; i += 1) fresh.set(tokens[i], encoder.encode(texts[i]));
    if (this.texts.size > 0) {
      for (let i = 0; i < order.length; i += 1) {
        const token = order[i];
        const bytes = this.texts.get(token);
        if (bytes !== undefined && !fresh.has(token)) fresh.set(token, bytes);
      }
    }
    this.texts = new Map();
    return partsBody({
      head,
      tail,
      hasGifs,
      tokens: [...fresh.keys()],
      texts: [...fresh.values()],
      order,
    });
  }

  /**
   * The body of a call that hands the shell texts ahead of a save (partsBody around no text): it
   * carries the texts held that `order` names, which are no longer held afterwards; the shell
   * holds the order's others already.
   */
  hold({ order }) {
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
    return partsBody({ head: '', tail: '', hasGifs: true, tokens, texts, order });
  }
}

/**
 * The worker's answers to the page's messages, in the page's order:
 *   { kind: 'add', tokens, texts }      texts sent ahead of a save
 *   { kind: 'take', id, head, tail, hasGifs, order, tokens, texts }
 *                                       a save's body, made at once
 *   { kind: 'hold', id, order }         the body of a call handing texts ahead, made at once
 *   { kind: 'send', id, url }           posts the body made with `post` (page.js's postBody);
 *                                       answered { id, answer } with its answer, and `lost` when
 *                                       the body could not be made
 *   { kind: 'drop', id }                the body will not be sent
 * receive() answers a promise of the message to send back, or null.
 */
export class BodySender {
  constructor(post) {
    this.post = post;
    this.held = new BodyTexts();
    this.bodies = new Map(); // id -> { body } made, or { error }; not yet sent
  }

  async receive(data) {
    const { kind, id } = data ?? {};
    if (kind === 'add') {
      this.held.add(data);
    } else if (kind === 'take' || kind === 'hold') {
      try {
        this.bodies.set(id, {
          body: kind === 'take' ? this.held.take(data) : this.held.hold(data),
        });
      } catch (error) {
        this.bodies.set(id, { error: String(error?.message ?? error) });
      }
    } else if (kind === 'drop') {
      this.bodies.delete(id);
    } else if (kind === 'send') {
      const made = this.bodies.get(id) ?? { error: 'No save text was made' };
      this.bodies.delete(id);
      if (made.body === undefined)
        return { id, answer: { ran: false, error: made.error }, lost: true };
      return { id, answer: await this.post(data.url, made.body, { parts: true }) };
    }
    return null;
  }
}
