// The save's worker side of the library text (see snapshotSave.js): the item texts it holds by
// token, the body of one save made from them, and the messages of the page that ask for them.
//
// A save message carries the item order as tokens, the texts of the tokens the worker does not
// hold yet, and the parts of the snapshot around the item list (wireText.js's snapshotParts).
// After a save the worker holds the texts of that save's items only, so that the texts of removed
// or changed items do not pile up across saves; texts sent ahead of a save (`add`) are kept until
// the next save.

const encoder = new TextEncoder();

export class BodyTexts {
  constructor() {
    this.texts = new Map(); // token -> the text's UTF-8 bytes
  }

  get size() {
    return this.texts.size;
  }

  /** Takes texts sent ahead of a save: `tokens` and `texts` side by side. */
  add({ tokens, texts }) {
    for (let i = 0; i < tokens.length; i += 1) this.texts.set(tokens[i], encoder.encode(texts[i]));
  }

  /**
   * The body of one save, as UTF-8 bytes: its head, the texts of `order` in that order as a list
   * (when `hasGifs`) and its tail. Afterwards only the texts of `order` are held. Throws, holding
   * nothing, when a token has no text. The texts are kept as bytes and copied into the body
   * whole: no joined text is made, and the request sends the bytes as they are.
   */
  take({ head, tail, hasGifs, order, tokens, texts }) {
    this.add({ tokens, texts });
    const kept = new Map();
    const parts = new Array(order.length);
    const start = encoder.encode(hasGifs ? `${head}[` : head);
    const end = encoder.encode(hasGifs ? `]${tail}` : tail);
    let size = start.length + end.length + Math.max(0, order.length - 1); // the commas
    if (hasGifs) {
      for (let i = 0; i < order.length; i += 1) {
        const token = order[i];
        const bytes = this.texts.get(token);
        if (bytes === undefined) {
          this.texts = new Map();
          throw new Error(`No text for item ${i} of the save`);
        }
        parts[i] = bytes;
        size += bytes.length;
        kept.set(token, bytes);
      }
    }
    const body = new Uint8Array(size);
    body.set(start, 0);
    let at = start.length;
    for (let i = 0; i < parts.length; i += 1) {
      if (i > 0) body[at++] = 0x2c; // ','
      body.set(parts[i], at);
      at += parts[i].length;
    }
    body.set(end, at);
    this.texts = kept;
    return body;
  }
}

/**
 * The worker's answers to the page's messages, in the page's order:
 *   { kind: 'add', tokens, texts }      texts sent ahead of a save
 *   { kind: 'take', id, head, tail, hasGifs, order, tokens, texts }
 *                                       a save's text, made at once
 *   { kind: 'send', id, url }           posts the save's text with `post` (page.js's postBody);
 *                                       answered { id, answer } with its answer, and `lost` when
 *                                       the text could not be made (no texts are held then)
 *   { kind: 'drop', id }                the save's text will not be sent
 * receive() answers a promise of the message to send back, or null.
 */
export class BodySender {
  constructor(post) {
    this.post = post;
    this.held = new BodyTexts();
    this.bodies = new Map(); // id -> { text } made, or { error }; not yet sent
  }

  async receive(data) {
    const { kind, id } = data ?? {};
    if (kind === 'add') {
      this.held.add(data);
    } else if (kind === 'take') {
      try {
        this.bodies.set(id, { text: this.held.take(data) });
      } catch (error) {
        this.bodies.set(id, { error: String(error?.message ?? error) });
      }
    } else if (kind === 'drop') {
      this.bodies.delete(id);
    } else if (kind === 'send') {
      const body = this.bodies.get(id) ?? { error: 'No save text was made' };
      this.bodies.delete(id);
      if (body.text === undefined)
        return { id, answer: { ran: false, error: body.error }, lost: true };
      return { id, answer: await this.post(data.url, body.text) };
    }
    return null;
  }
}
