#include "auth/sign_out.hpp"

#include "api/service_client.hpp"
#include "api/token_request.hpp"
#include "app/state_change.hpp"

namespace kelpa::auth {

void sign_out_and_revoke(app::App& app) {
  api::ServiceClient& service = *app.timer.service;
  // The entry is deleted and the Session taken out under one hold of the lock, so a refresh
  // finishing meanwhile cannot leave its Session behind in the store.
  std::optional<api::Session> session = service.take_session();
  if (session) {
    [[maybe_unused]] auto ignored =
        api::post_form(service.http(), session->server + "/api/oauth/revoke",
                       {{"token", session->refresh_token}, {"client_id", session->client_id}});
  }
  app::publish_default_server(app);
  // A removal the store refused meanwhile is said, not cleared.
  app::publish_signed_out(app, app::standing_problem(app.timer, app::TimerPhase::signed_out));
}

void sign_out_from_tray(app::App& app) {
  sign_out_and_revoke(app);
  app.window_operations.show_popover(app::ByTray{});
}

}  // namespace kelpa::auth
