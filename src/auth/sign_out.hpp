#pragma once
// Signing out, from the pages or from the tray.

#include "app/app.hpp"

namespace kelpa::auth {

// Deletes the stored sign-in, revokes its refresh token (the answer is ignored) and publishes
// the signed-out state with this run's base URL. Never fails.
void sign_out_and_revoke(app::App& app);

// The tray item "sign_out": signs out, then shows the popover by the tray icon.
void sign_out_from_tray(app::App& app);

}  // namespace kelpa::auth
