// Names of the program-wide errors, as the reports on standard error print them.
#include "base/error.h"

namespace kelv {

std::string_view error_name(Error error) {
  switch (error) {
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::StreamTooLong: return "StreamTooLong";
    case Error::ParseError: return "ParseError";
    case Error::SyntaxError: return "SyntaxError";
    case Error::UnexpectedEndOfInput: return "UnexpectedEndOfInput";
    case Error::DuplicateField: return "DuplicateField";
    case Error::InputOutput: return "InputOutput";
    case Error::BrokenPipe: return "BrokenPipe";
    case Error::NoSpaceLeft: return "NoSpaceLeft";
    case Error::FileNotFound: return "FileNotFound";
    case Error::AccessDenied: return "AccessDenied";
    case Error::IsDir: return "IsDir";
    case Error::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

}  // namespace kelv
