// links: kelpa_util
// Reads any bytes with the three JSON readers: they must agree with each other, and whatever reads
// must write out (compact and pretty) to text that reads back to the same value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json.hpp"

namespace {

void check_reads_back(const nlohmann::ordered_json& value, const std::string& text) {
  const auto again = kelpa::util::parse_json_strict(text);
  if (!again || *again != value ||
      kelpa::util::write_json_ordered(*again) != kelpa::util::write_json_ordered(value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto strict = kelpa::util::parse_json_strict(text);
  const auto ordered = kelpa::util::parse_json_ordered(text);
  const auto plain = kelpa::util::parse_json(text);
  if (ordered.has_value() != plain.has_value()) std::abort();
  if (strict) {
    // Without repeated keys the readers see the same value.
    if (!ordered || *ordered != *strict) std::abort();
    check_reads_back(*strict, kelpa::util::write_json_ordered(*strict));
    check_reads_back(*strict, kelpa::util::write_json_pretty(*strict));
  } else if (!strict.error().duplicate_key && ordered) {
    std::abort();  // short of a repeated key, the strict reader refuses only what the others refuse
  }
  // Refusing only a record's own keys at the top level sits between the two.
  static constexpr std::string_view kRecord[] = {"a", "pinned", ""};
  const auto top =
      kelpa::util::parse_json_strict(text, kelpa::util::RepeatedKeys::of_record(kRecord));
  if (strict && (!top || *top != *strict)) std::abort();
  if (top && (!ordered || *top != *ordered)) std::abort();
  if (!top && top.error().duplicate_key &&
      std::ranges::find(kRecord, *top.error().duplicate_key) == std::end(kRecord)) {
    std::abort();  // a key the record does not read never refuses the text
  }
  if (plain) {
    const auto again = kelpa::util::parse_json(kelpa::util::write_json_sorted(*plain));
    if (!again || *again != *plain) std::abort();
  }
  if (ordered) {
    const auto again = kelpa::util::parse_json_ordered(kelpa::util::write_json_ordered(*ordered));
    if (!again || *again != *ordered) std::abort();
  }
  return 0;
}
