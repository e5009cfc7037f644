#pragma once
// A sign-in to the fake service kept in the keyring of the session bus, the way the program keeps
// one, for the whole-program tests and benchmarks.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_service/fake_service.hpp"

namespace kelpa::testing {

// Keeps a sign-in to `service`, valid for years; false when the keyring refused it.
inline bool keep_sign_in_to(fake_service::FakeService& service) {
  auto tokens = service.issue_tokens();
  nlohmann::json session = {{"server", service.origin()},
                            {"clientId", tokens.client_id},
                            {"accessToken", tokens.access_token},
                            {"refreshToken", tokens.refresh_token},
                            {"accessExpiresAt", 4102444800000}};
  std::string command = "printf '%s' '" + session.dump() +
                        "' | secret-tool store --label='Kelpa Timer' xdg:schema "
                        "work.kelpa.timer.Credential service work.kelpa.timer account sign-in";
  return std::system(command.c_str()) == 0;
}

}  // namespace kelpa::testing
