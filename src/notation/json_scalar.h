// What the conversion to JSON makes of one value written as a single token: the conversion
// writes by it, and the schema checks hold it against the type a field declares.
#pragma once

#include <cstdint>
#include <string_view>

#include "notation/token.h"

namespace kelv {

enum class JsonScalar : std::uint8_t {
  null,     // an omitted or blank value
  integer,  // a JSON number without fraction or exponent
  number,   // any other JSON number
  boolean,  // true or false
  string,   // everything else, quoted strings and numbers JSON does not take (007) included
};

// Reads the token's kind and text only; its position plays no part. Without `integers`, a
// number is `number` whether or not it is an integer, and its text is not read through.
JsonScalar json_scalar(const Token& token, bool integers = true);

// A JSON number without fraction or exponent: no '.', 'e' or 'E' in it.
inline bool is_integer_text(std::string_view number) {
  for (char each : number) {
    if (each == '.' || each == 'e' || each == 'E') return false;
  }
  return true;
}

// A number token passed the notation's number test, which differs from JSON's only in
// allowing leading zeros; its text may end in blanks, which cannot follow a leading zero.
inline bool is_json_number_token(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  return number.size() < 2 || number[0] != '0' || number[1] < '0' || number[1] > '9';
}

}  // namespace kelv
