// A worker made when first needed, and requests to it answered by id.

/**
 * `make` starts the worker (it must hold the `new Worker(new URL(...), ...)` call itself, so that
 * the build bundles the worker's script). Answers { available(), ask(message) }: `available`
 * tells whether the worker runs (not where workers do not exist or it failed to start); `ask`
 * posts the message with a new `id` and answers a promise of the data of the worker's message
 * with that id (null without a worker).
 */
export function workerOnDemand(make) {
  let worker = null;
  let nextId = 0;
  const started = () => {
    if (worker === null) {
      try {
        worker = typeof Worker === 'function' ? make() : false;
      } catch {
        worker = false;
      }
    }
    return worker || null;
  };
  function ask(message) {
    const w = started();
    if (!w) return Promise.resolve(null);
    const id = (nextId += 1);
    return new Promise((resolve) => {
      const onMessage = ({ data }) => {
        if (data?.id !== id) return;
        w.removeEventListener('message', onMessage);
        resolve(data);
      };
      w.addEventListener('message', onMessage);
      w.postMessage({ ...message, id });
    });
  }
  return { available: () => started() !== null, ask };
}
