/*
 * Wraps one command's name and its JSON arguments, both held by reference, so both must outlive
 * the reader. Every reader looks the key up through find and checks the JSON kind. It then returns
 * the value, or invalid()'s text naming the key and the command. Required readers go through
 * present, so a missing key fails before any kind check. Optional readers treat null as missing.
 */
#include "commands/arguments.hpp"

namespace kelpa::commands {

Arguments::Arguments(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(args) {}

// For command set_pinned, key "on" and reason "expected a boolean", the result is: invalid args
// `on` for command `set_pinned`: expected a boolean.
std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

const nlohmann::json* Arguments::find(std::string_view key) const {
  // Arrays, strings and null have no keys here, so every lookup on them misses.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Arg<const nlohmann::json*> Arguments::present(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return std::unexpected(invalid(key, "missing required key"));
  return v;
}

Arg<bool> Arguments::boolean(std::string_view key) const {
  auto v = present(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(invalid(key, "expected a boolean"));
  return (*v)->get<bool>();
}

Arg<double> Arguments::number(std::string_view key) const {
  auto v = present(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return std::unexpected(invalid(key, "expected a number"));
  // Any JSON number, integers included, passes and is read as a double.
  return (*v)->get<double>();
}

Arg<std::string> Arguments::string(std::string_view key) const {
  auto v = present(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(invalid(key, "expected a string"));
  return (*v)->get<std::string>();
}

Arg<std::optional<std::string>> Arguments::optional_string(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid(key, "expected a string or null"));
  return std::optional<std::string>(v->get<std::string>());
}

Arg<std::optional<double>> Arguments::optional_number(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  if (!v->is_number()) return std::unexpected(invalid(key, "expected a number or null"));
  return std::optional<double>(v->get<double>());
}

Arg<nlohmann::json> Arguments::any(std::string_view key) const {
  auto v = present(key);
  if (!v) return std::unexpected(v.error());
  // Returns a copy of the value; a present null passes.
  return **v;
}

}  // namespace kelpa::commands
