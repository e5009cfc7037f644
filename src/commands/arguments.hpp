#pragma once
// Reading one command's keyed arguments by exact key and kind. A failure is the
// invalid-argument text, naming the key and the command.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::commands {

template <class T>
using Arg = std::expected<T, std::string>;

class Arguments {
 public:
  // Arguments that are not a JSON object read as if every key were missing.
  Arguments(std::string_view command, const nlohmann::json& args);

  Arg<bool> boolean(std::string_view key) const;
  Arg<double> number(std::string_view key) const;
  Arg<std::string> string(std::string_view key) const;
  // Missing and null are both absent.
  Arg<std::optional<std::string>> optional_string(std::string_view key) const;
  Arg<std::optional<double>> optional_number(std::string_view key) const;
  // Present, of any kind, null included.
  Arg<nlohmann::json> any(std::string_view key) const;
  // The value itself, present and of any kind; for readers of records.
  Arg<const nlohmann::json*> present(std::string_view key) const;

  // The invalid-argument text for `key` with the reader's reason.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace kelpa::commands
