// The program-wide set of error names. Failures travel as these values, never as
// exceptions across module boundaries; the text of each value is its own name.
#pragma once

#include <string_view>

namespace kelv {

enum class Error : unsigned char {
  OutOfMemory,           // an allocation failed, or a result would pass the output bound
  StreamTooLong,         // standard input holds more than a conversion accepts
  ParseError,            // a Kelv text with an error-severity parse failure cannot be converted
  SyntaxError,           // a text that is not JSON
  UnexpectedEndOfInput,  // a JSON text that ends inside a value, or is empty
  DuplicateField,        // a JSON object repeats a key
  InputOutput,           // the platform reported a read or write failure
  BrokenPipe,            // the reader of standard output went away
  NoSpaceLeft,           // the device behind standard output is full
  FileNotFound,          // a named file does not exist
  AccessDenied,          // a named file may not be read
  IsDir,                 // a named file is a directory
  Unexpected,            // any other platform failure
};

// The name exactly as reports print it, e.g. "OutOfMemory".
std::string_view error_name(Error error);

}  // namespace kelv
