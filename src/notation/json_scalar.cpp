// The JSON kind of a single-token value, by the rules the conversion to JSON writes it by.
#include "notation/json_scalar.h"

#include "json/json_writer.h"
#include "notation/trim.h"

namespace kelv {
namespace {

// `text` is a JSON number, blanks trimmed.
JsonScalar number_kind(std::string_view text) {
  return is_integer_text(text) ? JsonScalar::integer : JsonScalar::number;
}

}  // namespace

JsonScalar json_scalar(const Token& token, bool integers) {
  switch (token.kind) {
    case TokenKind::string: return JsonScalar::string;
    case TokenKind::boolean: return JsonScalar::boolean;
    case TokenKind::number:
      if (!is_json_number_token(token.text)) return JsonScalar::string;
      return integers ? number_kind(trim_blanks(token.text)) : JsonScalar::number;
    default: break;
  }
  std::string_view text = trim_blanks(token.text);
  if (text.empty()) return JsonScalar::null;
  // The lexer found an unquoted value no number or boolean; words read in schema mode
  // (`{a}:[x, 1]`) were not tested.
  if (token.kind == TokenKind::unquoted) return JsonScalar::string;
  if (text == "true" || text == "false") return JsonScalar::boolean;
  if (!is_json_number(text)) return JsonScalar::string;
  return integers ? number_kind(text) : JsonScalar::number;
}

}  // namespace kelv
