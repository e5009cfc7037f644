/*
 * Writes nlohmann JSON values as text through its own recursive walk, so that every writer escapes
 * strings and spells numbers the same way. write() starts write_value at depth 0. write_value
 * recurses into each member or element, hands keys and strings to write_string and floats to
 * format_json_double, and calls newline only to lay out the pretty form. Key order comes from the
 * value's own type: nlohmann::json iterates objects with their keys sorted, while ordered_json
 * iterates them in insertion order.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "util/json.hpp"
#include "util/unicode.hpp"

namespace kelpa::util {
namespace {

void write_string(std::string& out, std::string_view text) {
  // Strings built from outside bytes may hold invalid UTF-8; the output is always valid JSON.
  const std::string valid = decode_utf8_lossy(text);
  out.push_back('"');
  for (const char c : valid) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        // The cast keeps bytes at or above 0x80, which are negative where char is signed, from
        // being taken as control bytes.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out.append(escape);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
  // 24 bytes hold any 64-bit value: 20 digits for the largest unsigned value, or a sign and 19
  // digits for the smallest signed one, so to_chars cannot run out of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Does nothing in the compact form. Otherwise it starts a new line indented indent * depth spaces,
// so indent 2 at depth 3 gives 6 spaces.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// indent < 0: compact; otherwise each element on its own line, `indent` spaces deeper per level.
template <typename Json>
void write_value(std::string& out, const Json& value, int indent, int depth) {
  using Type = nlohmann::detail::value_t;
  switch (value.type()) {
    case Type::object: {
      if (value.empty()) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      // items() follows the object type's own order, which is what makes write_json_sorted sorted
      // and write_json_ordered keep insertion order.
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        write_string(out, key);
        out.append(indent < 0 ? ":" : ": ");
        write_value(out, member, indent, depth + 1);
      }
      // The closing bracket goes back to the parent's depth. With indent 2, {"a":[1]} becomes "{\n
      // \"a\": [\n    1\n  ]\n}".
      newline(out, indent, depth);
      out.push_back('}');
      return;
    }
    case Type::array: {
      if (value.empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        write_value(out, element, indent, depth + 1);
      }
      newline(out, indent, depth);
      out.push_back(']');
      return;
    }
    case Type::string:
      write_string(out, value.template get_ref<const typename Json::string_t&>());
      return;
    case Type::boolean:
      out.append(value.template get<bool>() ? "true" : "false");
      return;
    case Type::number_integer:
      write_integer(out, value.template get<typename Json::number_integer_t>());
      return;
    case Type::number_unsigned:
      write_integer(out, value.template get<typename Json::number_unsigned_t>());
      return;
    case Type::number_float:
      out.append(format_json_double(value.template get<double>()));
      return;
    case Type::null:
    case Type::binary:     // never produced by reading JSON text
    case Type::discarded:  // never kept in a value
      out.append("null");
      return;
  }
}

template <typename Json>
std::string write(const Json& value, int indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
}

}  // namespace

// Splits the shortest round-trip scientific form into a digit string and a decimal point position,
// then picks one of four layouts. Whole values with a point up to 16 are padded with zeros and
// given ".0". Other values with a point from 1 to 16 get the point placed among the digits. Values
// with a point from -4 to 0 get a "0." prefix. Anything else keeps its exponent.
std::string format_json_double(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero is handled before to_chars so that it gets ".0" like other whole values, and signbit
  // keeps negative zero as "-0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // The shortest round-trip digits, taken from the scientific form "-d.ddde+XX".
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string out;
  std::size_t at = 0;
  if (text[0] == '-') {
    out.push_back('-');
    at = 1;
  }
  std::string digits;
  for (const char c : text.substr(at, e - at)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi takes the signed exponent after "e", such as "+03" or "-04".
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // value = 0.digits x 10^point
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  // Example: 100.0 gives "1e+02", so digits is "1" and point is 3, and the result is "1" plus "00"
  // plus ".0", which is "100.0".
  if (point >= length && point <= 16) {
    out.append(digits).append(static_cast<std::size_t>(point - length), '0').append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point))
        .append(".")
        .append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
  } else {
    // Example: 1e20 has point 21 and gives "1e20", and 1e-6 has point -5 and gives "1e-6". The
    // exponent is point - 1 because the single leading digit stands before the decimal point.
    out.push_back(digits[0]);
    if (length > 1) out.append(".").append(digits, 1);
    out.append("e").append(std::to_string(point - 1));
  }
  return out;
}

std::string write_json_sorted(const nlohmann::json& value) { return write(value, -1); }

std::string write_json_ordered(const nlohmann::ordered_json& value) { return write(value, -1); }

std::string write_json_pretty(const nlohmann::ordered_json& value) { return write(value, 2); }

}  // namespace kelpa::util
