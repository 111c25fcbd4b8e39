// Posts bridge messages to native code. Every message goes through the one posting function that the page
// host installs in each frame (window.__zembrioPost); it takes JSON text and answers with a promise.
//
// The page host hands that function to the first code that reads it, and every later read gets one that
// refuses; so it is read here, once, as the page starts, before any widget code runs or any frame exists.
// Embedded frames of the same origin share this page's objects, so what posting uses is kept from the start
// too: a frame that replaced Function.prototype.call would otherwise be handed the function itself.

const postFunction = (() => {
  const candidate = typeof window !== "undefined" ? window.__zembrioPost : undefined;
  return typeof candidate === "function" ? candidate : null;
})();
const apply = Reflect.apply;
const stringify = JSON.stringify;

// Posts one message and resolves with native code's reply (a value or undefined). A failure text from
// native code rejects with an Error carrying that text.
export function request(message) {
  const post = postFunction;
  if (!post) return Promise.reject(new Error("The widget page isn't connected to Zembrio."));
  let text;
  try {
    text = stringify(message);
  } catch (error) {
    return Promise.reject(error);
  }
  let answer;
  try {
    answer = apply(post, window, [text]);
  } catch (error) {
    return Promise.reject(error);
  }
  return Promise.resolve(answer).then(
    (value) => value,
    (failure) => {
      throw failure instanceof Error ? failure : new Error(String(failure));
    },
  );
}

// Posts a message whose reply does not matter.
export function send(message) {
  request(message).catch(() => {});
}

// A structured-clone-safe copy of a value: functions, symbols and cycles do not survive.
export function plain(value) {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}
