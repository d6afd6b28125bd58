// The message line at the top: refusals with the service's reason and code,
// and notices of what was done.
import { $, el } from './dom.js';

export function say(text, kind = 'error') {
  const box = $('#message');
  box.hidden = false;
  box.className = kind;
  box.replaceChildren(el('span', { text }),
    el('button', { type: 'button', 'aria-label': 'Dismiss message', text: '×', onclick: () => { box.hidden = true; } }));
}

export function clearMessage() { $('#message').hidden = true; }

// Runs an action of the page; a refusal shows in the message line and the
// result is undefined.
export async function attempt(action) {
  try {
    return await action();
  } catch (error) {
    say(error.message);
    return undefined;
  }
}
