// The generic confirmation of the main window as a question that can be awaited. One question is
// open at a time: asking again answers the pending one "no", so no caller waits for ever.
import { reactive } from 'vue';

export function useConfirmQuestion() {
  // What the dialog shows; `visible` is true exactly while a question waits for its answer.
  const request = reactive({
    visible: false,
    title: '',
    message: '',
    confirmLabel: '',
    danger: false,
  });
  let pendingAnswer = null;

  function ask({ title, message, confirmLabel, danger = false }) {
    pendingAnswer?.(false);
    Object.assign(request, { visible: true, title, message, confirmLabel, danger });
    return new Promise((resolve) => {
      pendingAnswer = resolve;
    });
  }

  function answer(value) {
    request.visible = false;
    const resolve = pendingAnswer;
    pendingAnswer = null;
    resolve?.(value);
  }

  return { request, ask, answer };
}
