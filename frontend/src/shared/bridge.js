// The one way the pages reach the native side: window.__KELPA_IPC__.
//   invoke(command, args) -> Promise of the command's JSON result; rejects with its error text.
//   listen(event, handler) -> Promise, resolved once the subscription stands, of unlisten().
// Window dragging is the command "plugin:window|start_dragging" with {}.

function ipc() {
  const bridge = globalThis.__KELPA_IPC__;
  if (!bridge) throw new Error('Kelpa Timer can only run inside its window.');
  return bridge;
}

export function invoke_command(name, args = {}) {
  try {
    return Promise.resolve(ipc().invoke(name, args ?? {}));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function listen_event(event, handler) {
  try {
    return Promise.resolve(ipc().listen(event, handler));
  } catch (err) {
    return Promise.reject(err);
  }
}

export const DRAG_REGION = 'data-drag-region';

// A primary-button press on a marked element moves the window. Only the element pressed counts,
// not a marked element around it: the search box, menus and buttons inside the header don't move it.
export function install_drag_regions(doc) {
  doc.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.hasAttribute(DRAG_REGION)) return;
    event.preventDefault();
    // A window that can't be dragged just stays where it is; there is nothing to tell the user.
    invoke_command('plugin:window|start_dragging', {}).catch(() => {});
  });
}
