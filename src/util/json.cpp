#include "util/json.hpp"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelpa::util {
namespace {

// Builds a value from nlohmann's SAX events. Unlike the library's own builder it limits nesting,
// refuses numbers that overflow a double, and finds repeated keys without a quadratic search, so
// a reply with very many keys is not read in quadratic time.
template <typename Json, bool RejectDuplicateKeys>
class DomBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit DomBuilder(RepeatedKeys refused = RepeatedKeys::anywhere(),
                      const std::vector<std::size_t>* replaced_numbers = nullptr)
      : refused_(refused), replaced_numbers_(replaced_numbers) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) {
    if (was_replaced()) return out_of_range();
    return put(Json(value));
  }
  bool number_unsigned(number_unsigned_t value) {
    if (was_replaced()) return out_of_range();
    return put(Json(value));
  }
  bool number_float(number_float_t value, const string_t& text) {
    if (was_replaced()) return out_of_range();
    if (replaced_numbers_ && text.find_first_of(".eE") == string_t::npos) return out_of_range();
    if (!std::isfinite(value)) return fail("number out of range");
    return put(Json(value));
  }
  bool string(string_t& value) { return put(Json(std::move(value))); }
  bool binary(binary_t& /*value*/) { return fail("binary value in JSON text"); }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Level& level = levels_.back();
    if (replaced_numbers_ && levels_.size() == 1) top_key_ = name;
    if constexpr (kOrdered) {
      auto& members = scratch_[levels_.size() - 1];
      const std::optional<std::size_t> seen = position_of(level, members, name);
      if (seen && !admit_repeated(name)) return false;
      if (seen) {
        pending_ = &members[*seen].second;  // first place, last value
        return true;
      }
      if (!level.index.empty()) level.index.emplace(name, members.size());
      members.emplace_back(std::move(name), nullptr);
      pending_ = &members.back().second;
    } else {
      auto& object = level.container->template get_ref<typename Json::object_t&>();
      if constexpr (RejectDuplicateKeys) {
        if (object.contains(name) && !admit_repeated(name)) return false;
      }
      pending_ = &object[std::move(name)];  // a sorted map overwrites in place: last key wins
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    if (message_.empty()) message_ = error.what();
    return false;
  }

  Json& root() { return root_; }
  const std::string& message() const { return message_; }
  std::optional<std::string>& duplicate_key() { return duplicate_key_; }
  std::vector<std::string>& out_of_range_keys() { return out_of_range_keys_; }

 private:
  static constexpr bool kOrdered = std::is_same_v<Json, nlohmann::ordered_json>;
  // Objects with fewer members are searched for a repeated key in place: cheaper than an index.
  static constexpr std::size_t kIndexedFrom = 16;
  // An ordered object's members while it is read. The kept object holds its keys const, so each
  // growth of it would copy every member, children and all; these move, and go over once, into
  // an object of the exact size when it ends. One list per depth, reused from object to object.
  using Members = std::vector<std::pair<string_t, Json>>;

  struct Level {
    Json* container;
    std::unordered_map<std::string, std::size_t> index;  // large objects only: key -> position
  };

  static std::optional<std::size_t> position_of(Level& level, const Members& members,
                                                const string_t& name) {
    if (members.size() < kIndexedFrom) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == name) return i;
      return std::nullopt;
    }
    if (level.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) level.index.emplace(members[i].first, i);
    }
    auto found = level.index.find(name);
    if (found == level.index.end()) return std::nullopt;
    return found->second;
  }

  // A key the object has already: refused where repeated keys are, else the last value wins.
  bool admit_repeated(const string_t& name) {
    if (RejectDuplicateKeys && refused_.refuses(name, levels_.size())) {
      duplicate_key_ = name;
      return fail("duplicate key \"" + name + "\"");
    }
    return true;
  }

  // Places a value where the text has reached: the root, the next array element or the pending
  // member.
  Json* place(Json&& value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* container = levels_.back().container;
    if (container->is_array()) {
      auto& items = container->template get_ref<typename Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (levels_.size() >= kMaxJsonDepth) return fail(std::string(kJsonTooDeepMessage));
    levels_.push_back(Level{place(std::move(container)), {}});
    if constexpr (kOrdered) {
      if (scratch_.size() < levels_.size()) scratch_.resize(levels_.size());
    }
    return true;
  }

  bool close() {
    if constexpr (kOrdered) {
      Json* container = levels_.back().container;
      auto& members = scratch_[levels_.size() - 1];
      if (container->is_object() && !members.empty()) {
        using Items = typename Json::object_t::Container;
        auto& items = static_cast<Items&>(container->template get_ref<typename Json::object_t&>());
        items.reserve(members.size());
        for (auto& [name, value] : members) items.emplace_back(std::move(name), std::move(value));
        members.clear();
      }
    }
    levels_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    message_ = std::move(message);
    return false;
  }

  // Numbers arrive in text order; the replaced ones are known by their place in that order.
  bool was_replaced() {
    if (!replaced_numbers_) return false;
    const std::size_t place = numbers_seen_++;
    if (next_replaced_ < replaced_numbers_->size() &&
        (*replaced_numbers_)[next_replaced_] == place) {
      ++next_replaced_;
      return true;
    }
    return false;
  }

  bool out_of_range() {
    const bool in_top_member =
        !levels_.empty() && levels_.front().container->is_object() && !top_key_.empty();
    if (in_top_member && (out_of_range_keys_.empty() || out_of_range_keys_.back() != top_key_))
      out_of_range_keys_.push_back(top_key_);
    return put(Json(nullptr));
  }

  RepeatedKeys refused_;
  const std::vector<std::size_t>* replaced_numbers_;
  std::size_t numbers_seen_ = 0;
  std::size_t next_replaced_ = 0;
  std::string top_key_;
  std::vector<std::string> out_of_range_keys_;
  Json root_;
  std::vector<Level> levels_;
  std::vector<Members> scratch_;
  Json* pending_ = nullptr;
  std::string message_;
  std::optional<std::string> duplicate_key_;
};

// The numbers of a JSON text are read the same under any locale the program runs in.
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// The characters a number token may be made of.
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A whole JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Replaces every number token that overflows a double by "0" and gives the places (in the order
// of all number tokens) of the replaced ones. A token replaced this way was a valid number, so
// the text stays exactly as valid as it was.
std::vector<std::size_t> replace_overflowing_numbers(std::string& text) {
  std::vector<std::size_t> replaced;
  std::size_t place = 0;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '"') {
          ++i;
          break;
        }
      }
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_number_char(text[i])) ++i;
    const std::string token = text.substr(start, i - start);
    if (is_json_number(token)) {
      if (!std::isfinite(strtod_l(token.c_str(), nullptr, c_locale()))) {
        out.append(text, copied, start - copied);
        out.push_back('0');
        copied = i;
        replaced.push_back(place);
      }
      ++place;
    }
  }
  if (!replaced.empty()) {
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  return replaced;
}

template <typename Json, bool RejectDuplicateKeys>
std::expected<Json, JsonError> read(std::string_view text,
                                    RepeatedKeys refused = RepeatedKeys::anywhere(),
                                    const std::vector<std::size_t>* replaced_numbers = nullptr,
                                    std::vector<std::string>* out_of_range_keys = nullptr) {
  // nlohmann skips a leading byte order mark, but a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(JsonError{"byte order mark before JSON text", {}});
  // nlohmann stops at a NUL byte as if the text ended there; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(JsonError{"NUL byte in JSON text", {}});
  DomBuilder<Json, RejectDuplicateKeys> builder(refused, replaced_numbers);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      return std::unexpected(JsonError{builder.message(), std::move(builder.duplicate_key())});
    }
  } catch (const std::exception& error) {
    return std::unexpected(JsonError{error.what(), {}});
  }
  if (out_of_range_keys) *out_of_range_keys = std::move(builder.out_of_range_keys());
  return std::move(builder.root());
}

template <typename Json>
std::expected<Json, std::string> read_last_key_wins(std::string_view text) {
  auto value = read<Json, false>(text);
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  return read_last_key_wins<nlohmann::json>(text);
}

std::expected<nlohmann::ordered_json, std::string> parse_json_ordered(std::string_view text) {
  return read_last_key_wins<nlohmann::ordered_json>(text);
}

std::expected<nlohmann::ordered_json, JsonError> parse_json_strict(std::string_view text,
                                                                   RepeatedKeys refused) {
  return read<nlohmann::ordered_json, true>(text, refused);
}

std::expected<ToleratedRead, JsonError> parse_json_strict_tolerating_out_of_range(
    std::string_view text, RepeatedKeys refused) {
  std::string patched(text);
  const std::vector<std::size_t> replaced = replace_overflowing_numbers(patched);
  ToleratedRead result;
  auto value =
      read<nlohmann::ordered_json, true>(patched, refused, &replaced, &result.out_of_range_keys);
  if (!value) return std::unexpected(std::move(value.error()));
  result.value = std::move(*value);
  return result;
}

}  // namespace kelpa::util
