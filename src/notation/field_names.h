// Which field names the notation reads back as written: an unquoted name is a run of ASCII
// letters, digits and '_' that is no type name; anything else must be quoted.
#pragma once

#include <algorithm>
#include <string_view>

namespace kelv {

inline bool is_name_byte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_';
}

inline bool is_type_name(std::string_view word) {
  return word == "int" || word == "float" || word == "str" || word == "bool";
}

// A name that can stand unquoted in a schema and is read back as that one field name.
inline bool is_bare_field_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_name_byte) && !is_type_name(name);
}

}  // namespace kelv
