// Counting a mounted component's renders, for tests that a change renders only what it concerns.

/** Calls `onRender(instance)` before each render of the component `instance` from now on. */
export function onEachRender(instance, onRender) {
  const render = instance.render;
  instance.render = function (...args) {
    onRender(instance);
    return render.apply(this, args);
  };
}
