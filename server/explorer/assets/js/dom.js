// Builds elements from data. Every text goes in as a text node or an
// attribute value, never as HTML, so a value from the service cannot become
// markup or script.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key === 'checked' || key === 'disabled' || key === 'selected') node[key] = Boolean(value);
    else if (key === 'value') node.value = value;
    // Through the CSSOM: the page's policy refuses style attributes.
    else if (key === 'style') Object.assign(node.style, value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

export const $ = (selector, root = document) => root.querySelector(selector);

// Nodes to put in one step, however many: an array spread into a call
// (replaceChildren(...nodes)) overflows the stack past some 100,000.
export function fragment(nodes) {
  const all = document.createDocumentFragment();
  for (const node of nodes) all.append(node);
  return all;
}

// Options for a <select>: [[value, label], …].
export function options(pairs, selected) {
  return pairs.map(([value, label]) => el('option', { value, selected: value === selected, text: label }));
}

// A modal question with a yes and a no; resolves true for yes.
export function confirmDialog(question, yesLabel = 'Delete') {
  return new Promise((resolve) => {
    const dialog = el('dialog', { class: 'confirm', 'aria-label': 'Confirm' },
      el('p', { text: question }),
      el('div', { class: 'buttons' },
        el('button', { type: 'button', class: 'danger', 'data-answer': 'yes', text: yesLabel }),
        el('button', { type: 'button', 'data-answer': 'no', text: 'Cancel' })));
    dialog.addEventListener('click', (event) => {
      const answer = event.target.getAttribute?.('data-answer');
      if (answer) dialog.close(answer);
    });
    dialog.addEventListener('close', () => { dialog.remove(); resolve(dialog.returnValue === 'yes'); });
    document.body.append(dialog);
    dialog.showModal();
    dialog.querySelector('[data-answer="no"]').focus();
  });
}
