// Sends the calls in parts off the page's thread: it holds the item texts, makes each call's body
// and posts it to the command's address itself (partsBody.js's BodySender says how).
import { postBody } from './page.js';
import { BodySender } from './partsBody.js';

const sender = new BodySender((url, body) => postBody(url, body, { parts: true }));

self.onmessage = async ({ data }) => {
  const reply = await sender.receive(data);
  if (reply) self.postMessage(reply);
};
