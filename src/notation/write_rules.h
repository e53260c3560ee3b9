// Rules that the writers of the notation (compact and pretty) share, so that what they
// write reads back as the tree they were given.
#pragma once

#include <string_view>

#include "notation/document.h"

namespace kelv {

// An unquoted value of data mode (unquoted, number or boolean): it runs on until a line
// feed, a carriage return, "(", ")", ",", "[", "]" or a comment, so it swallows anything
// else written directly after it, a "}" included.
bool is_data_word(TokenKind kind);

// The text a node begins with when written compactly: its opener, a value trimmed, or a
// name as written.
std::string_view leading_text(NodeKind kind, const Token& token);

// True when a headerless scalar entry with this token, written compactly, followed by an
// entry that begins with `next_text`, would read as one entry (two unquoted values, or two
// names after an inline schema). Writers put a line feed between such entries.
bool entries_would_merge(const Token& previous, std::string_view next_text);
bool entries_would_merge(Node previous, Node next);

// A field type that the text ended before (`{a@` or `{a@[[` at the end): a scalar_type
// with empty text, alone or as the innermost element of array types. Written as it
// stands, whatever follows would be read as the type, so writers leave the type out.
bool is_missing_type(Node type);

// A token the parser recovered from inside a header: a field name that is no identifier or
// quoted string (a hyphen, a byte of a non-ASCII character, a bracket out of place), or a
// type that is no type name. Line feeds and the end of the text stand in for a missing
// type without being written characters.
bool is_stray_header_token(NodeKind kind, TokenKind token);

// A byte that begins no token, where the lexer reads names; not a string or comment left
// open, which swallows the rest of the text.
bool is_stray_byte(const Token& token);

// What the writers know of the field before the one they are about to write.
struct PreviousField {
  Token last_token;         // its name, or the last token of its type
  bool last_stray = false;  // that token is stray
  bool bracketed = false;   // its type is a schema or an array type, closed by the writers
};

// Whether a field is written joined to the field before it, with nothing between them, as
// in the source: a stray token and its neighbour that stood side by side are one stretch of
// what the user wrote (`e-mail`, every byte of `名前`), and a comma or a line feed put
// between them would cut it apart. A stray may also follow the closing bracket of the
// previous field's type directly.
bool joins_previous_field(std::string_view text, const PreviousField& previous, const Token& name);
bool joins_previous_field(std::string_view text, Node previous, Node field);

// Whether a data entry after a header is written joined to the entry before it: the lexer
// reads what stands after a header and outside parentheses as it reads a header, so a word
// there with a hyphen or a non-ASCII letter is several entries, and a comma and a line feed
// put between them would cut it apart. Both are single tokens that stood side by side, one
// of them a stray byte.
bool joins_previous_entry(NodeKind previous_kind, const Token& previous, NodeKind kind, const Token& token);

// An unterminated quoted string or comment swallows the rest of the text, and a backslash
// that is the text's last byte escapes whatever would come next. Anything written after
// such a token would join it when the output is read again, so writers stop after it.
// `shown` is the token's text as written. Asked for every token written, so the common
// answer (the token does not end the text) is inline.
// The rest of the test, for a token that ends the text: does it leave the text open?
bool ends_text_open(const Token& token, std::string_view shown);
inline bool swallows_rest(const Token& token, std::string_view shown, std::string_view text) {
  return token.end_offset() == text.size() && ends_text_open(token, shown);
}

}  // namespace kelv
