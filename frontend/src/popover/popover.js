import '../shared/tokens.js';
import { install_drag_regions, invoke_command, listen_event } from '../shared/bridge.js';
import { create_popover } from './app.js';
import './popover.css';

install_drag_regions(document);
create_popover({ document, window, invoke: invoke_command, listen: listen_event })
  .start()
  .catch(() => {
    // A failed first snapshot leaves the page empty until it is loaded again.
  });
