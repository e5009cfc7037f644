/*
 * Tests the text form of an api::Session. write_session_json emits its five keys in a fixed order,
 * and read_session_json must read that output back to an equal Session. Reading accepts the keys
 * in any order and ignores other members. It still requires each of the five exactly once with the
 * right type, an integer expiry that fits in a signed 64-bit value, a server written as an
 * accepted origin, and tokens free of control characters.
 */
#include "auth/session_json.hpp"

#include <gtest/gtest.h>

namespace kelpa::auth {
namespace {

TEST(SessionJson, WritesTheFiveKeysInOrder) {
  // The expiry is an integer in milliseconds and is written as a bare JSON number.
  const api::Session session{"https://kelpa.work", "client-1", "access", "refresh",
                             1'700'000'000'123};
  EXPECT_EQ(write_session_json(session),
            R"({"server":"https://kelpa.work","clientId":"client-1","accessToken":"access",)"
            R"("refreshToken":"refresh","accessExpiresAt":1700000000123})");
  EXPECT_EQ(read_session_json(write_session_json(session)), session);
}

TEST(SessionJson, ReadsOnlyAWholeSessionOnAnAcceptedServer) {
  struct Case {
    std::string_view text;
    bool readable;
  };
  const Case cases[] = {
      {R"({"accessExpiresAt":-5,"refreshToken":"r","accessToken":"a","clientId":"c","server":"https://kelpa.work"})",
       true},
      {R"({"server":"http://127.0.0.1:3000","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1,"extra":[1]})",
       true},
      // Only the record's own keys must be unique; an ignored member may repeat its own keys.
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1,"extra":{"k":1,"k":2}})",
       true},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1,"extra":1,"extra":2})",
       true},
      {R"({"server":"https://kelpa.work","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":"1"})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1.5})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1e3})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":9223372036854775808})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","clientId":"d","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      {R"({"server":"https://kelpa.work","clientId":null,"accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      // Servers the base-URL rule refuses, or that are not written as an origin.
      {R"({"server":"http://evil.example","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      {R"({"server":"https://kelpa.work/","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      {R"({"server":"file:///tmp","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       false},
      // Tokens with control characters would end up in header lines.
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"tok\r\nX-Injected: yes","refreshToken":"r","accessExpiresAt":1})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a","refreshToken":"r\u0000","accessExpiresAt":1})",
       false},
      {R"({"server":"https://kelpa.work","clientId":"c","accessToken":"a\u0085","refreshToken":"r","accessExpiresAt":1})",
       false},
      {"not json", false},
      {"[]", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(read_session_json(c.text).has_value(), c.readable);
  }
}

}  // namespace
}  // namespace kelpa::auth
