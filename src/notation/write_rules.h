// Rules that the writers of the notation (compact and pretty) share, so that what they
// write reads back as the tree they were given.
#pragma once

#include "notation/document.h"

namespace kelv {

// An unquoted value of data mode (unquoted, number or boolean): it runs on until a line
// feed, a carriage return, "(", ")", ",", "[", "]" or a comment, so it swallows anything
// else written directly after it, a "}" included.
bool is_data_word(TokenKind kind);

// True when `previous` and `next`, two entries of a headerless text, would read as one
// entry if written back to back with nothing between them (two unquoted values, or two
// names after an inline schema). Writers put a line feed between such entries.
bool entries_would_merge(const Node& previous, const Node& next);

// A field type that the text ended before (`{a@` or `{a@[[` at the end): a scalar_type
// with empty text, alone or as the innermost element of array types. Written as it
// stands, whatever follows would be read as the type, so writers leave the type out.
bool is_missing_type(const Node& type);

}  // namespace kelv
