// The JSON kind of a single-token value, by the rules the conversion to JSON writes it by.
#include "notation/json_scalar.h"

#include "json/json_writer.h"
#include "notation/trim.h"

namespace kelv {
namespace {

// `text` is a JSON number, blanks trimmed.
JsonScalar number_kind(std::string_view text) {
  return text.find_first_of(".eE") == std::string_view::npos ? JsonScalar::integer : JsonScalar::number;
}

}  // namespace

bool is_json_number_token(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  return number.size() < 2 || number[0] != '0' || number[1] < '0' || number[1] > '9';
}

JsonScalar json_scalar(const Token& token) {
  switch (token.kind) {
    case TokenKind::string: return JsonScalar::string;
    case TokenKind::boolean: return JsonScalar::boolean;
    case TokenKind::number:
      return is_json_number_token(token.text) ? number_kind(trim_blanks(token.text)) : JsonScalar::string;
    default: break;
  }
  std::string_view text = trim_blanks(token.text);
  if (text.empty()) return JsonScalar::null;
  // The lexer found an unquoted value no number or boolean; words read in schema mode
  // (`{a}:[x, 1]`) were not tested.
  if (token.kind == TokenKind::unquoted) return JsonScalar::string;
  if (text == "true" || text == "false") return JsonScalar::boolean;
  return is_json_number(text) ? number_kind(text) : JsonScalar::string;
}

}  // namespace kelv
