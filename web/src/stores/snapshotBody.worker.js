// Sends the library's saves off the page's thread: it holds the item texts, joins each save's
// text and posts it to the command's address itself (snapshotBody.js's BodySender says how).
import { postBody } from '../platform/page.js';
import { BodySender } from './snapshotBody.js';

const sender = new BodySender(postBody);

self.onmessage = async ({ data }) => {
  const reply = await sender.receive(data);
  if (reply) self.postMessage(reply);
};
