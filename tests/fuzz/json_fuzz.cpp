// JSON reading and writing: any input is either read or refused with a located description, and
// what is read is written in a form that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto located = parse_json_located(input);
  const auto parsed = parse_json(input);
  QM_FUZZ_CHECK(located.has_value() == parsed.has_value());
  if (!parsed) {
    QM_FUZZ_CHECK(!parsed.error().empty());
    QM_FUZZ_CHECK(located.error().line >= 1);
    return 0;
  }

  const std::string compact = write_compact(*parsed);
  const auto reread = parse_json(compact);
  QM_FUZZ_CHECK(reread.has_value());
  QM_FUZZ_CHECK(write_compact(*reread) == compact);
  const auto reread_indented = parse_json(write_indented(*parsed));
  QM_FUZZ_CHECK(reread_indented.has_value() && write_compact(*reread_indented) == compact);

  // Look-ups never throw, whatever the value and whatever the key or pointer.
  const std::string_view probe = input.substr(0, 16);
  find_member(*parsed, probe);
  string_member(*parsed, probe);
  find_pointer(*parsed, probe);
  as_int64(*parsed);
  as_uint64(*parsed);
  return 0;
}
