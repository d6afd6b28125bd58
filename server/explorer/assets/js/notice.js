// The message line at the top: refusals with the service's reason and code,
// and notices of what was done. A message belongs to the tab whose action it
// reports and shows only while that tab is open.
import { $, el } from './dom.js';

let currentTab = 'data';

// Called when a tab opens: its own message shows again, another's hides.
export function showMessagesOf(tab) {
  currentTab = tab;
  const box = $('#message');
  box.hidden = box.dataset.tab !== tab;
}

function forget(box) {
  box.hidden = true;
  delete box.dataset.tab;
}

export function say(text, kind = 'error', tab = currentTab) {
  const box = $('#message');
  box.dataset.tab = tab;
  box.hidden = tab !== currentTab;
  box.className = kind;
  box.replaceChildren(el('span', { text }),
    el('button', { type: 'button', 'aria-label': 'Dismiss message', text: '×', onclick: () => forget(box) }));
}

// Clears the open tab's message; another tab's stays for its return.
export function clearMessage() {
  const box = $('#message');
  if (box.dataset.tab === currentTab) forget(box);
}

// Runs an action of the page; a refusal shows in the message line of the
// tab the action started on, and the result is undefined.
export async function attempt(action) {
  const tab = currentTab;
  try {
    return await action();
  } catch (error) {
    say(error.message, 'error', tab);
    return undefined;
  }
}

// Runs an action for a form field; a refusal shows next to the field (in the
// element FIELD-error) instead of the message line.
export async function attemptFor(field, action) {
  try {
    const result = await action();
    clearFieldNote(field);
    return result;
  } catch (error) {
    const note = document.getElementById(`${field.id}-error`);
    note.textContent = error.message;
    note.hidden = false;
    field.setAttribute('aria-invalid', 'true');
    field.focus();
    return undefined;
  }
}

export function clearFieldNote(field) {
  document.getElementById(`${field.id}-error`).hidden = true;
  field.removeAttribute('aria-invalid');
}
