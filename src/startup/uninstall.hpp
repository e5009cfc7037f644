#pragma once
// `kelpa-timer --uninstall [--purge]`: quits a running copy, then removes what `--install`
// laid out for this user (the versions, the stable launcher, the menu entry, the icons, the
// link handler, giving links back to the handler that had them before, and the open-at-login
// entry). The sign-in and the settings with the web data stay unless `purge` asks for them
// too. Says what it removed and what it kept, naming only what was there.

namespace kelpa::startup {

// The exit code.
int uninstall_per_user(bool purge);

}  // namespace kelpa::startup
