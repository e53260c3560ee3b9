// Framing and the small JSON texts of protocol messages for tests.
#include "support/lsp_messages.h"

#include <charconv>
#include <cstdio>

namespace kelv::testing {

// The pieces are views, so temporaries such as the std::to_string results in the callers' braces
// must live until this returns. They do, because they last to the end of the full expression that
// holds the call.
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

// The length counts bytes, not characters: a body holding only "é" in UTF-8 is announced as 2.
std::string frame(std::string_view body) {
  return concat({"Content-Length: ", std::to_string(body.size()), "\r\n\r\n", body});
}

std::string json_quote(std::string_view text) {
  std::string quoted = "\"";
  for (char byte : text) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the `<
    // 0x20` test below. As unsigned it is 195, so bytes of multi-byte characters reach the last
    // branch and are copied unchanged.
    auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += byte;
    } else if (byte == '\n') {
      quoted += "\\n";
    } else if (byte == '\t') {
      quoted += "\\t";
    } else if (code < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      quoted += escape;
    } else {
      quoted += byte;
    }
  }
  return quoted + "\"";
}

std::string request(std::string_view id, std::string_view method, std::string_view params) {
  return frame(concat({R"({"jsonrpc":"2.0","id":)", id, R"(,"method":)", json_quote(method), R"(,"params":)", params,
                       "}"}));
}

std::string notification(std::string_view method, std::string_view params) {
  return frame(concat({R"({"jsonrpc":"2.0","method":)", json_quote(method), R"(,"params":)", params, "}"}));
}

std::string did_open(std::string_view uri, std::string_view text) {
  return notification("textDocument/didOpen", concat({R"({"textDocument":{"uri":)", json_quote(uri),
                                                      R"(,"languageId":"kelv","version":1,"text":)", json_quote(text),
                                                      "}}"}));
}

// Sends one change without a range, which the protocol takes as the new text of the whole
// document. The version is fixed at 2, one above what did_open sends, so a second change to the
// same document carries 2 again.
std::string did_change(std::string_view uri, std::string_view text) {
  return notification("textDocument/didChange",
                      concat({R"({"textDocument":{"uri":)", json_quote(uri), R"(,"version":2},"contentChanges":[{"text":)",
                              json_quote(text), "}]}"}));
}

std::string did_close(std::string_view uri) {
  return notification("textDocument/didClose", concat({R"({"textDocument":{"uri":)", json_quote(uri), "}}"}));
}

std::string shutdown_request(int id) { return request(std::to_string(id), "shutdown"); }

std::string json_array(std::initializer_list<std::string_view> items) {
  std::string text = "[";
  // The size exceeds 1 once an item follows the bracket, so "1" and "2" give [1,2] and an empty
  // list gives [].
  for (std::string_view item : items) text.append(text.size() > 1 ? "," : "").append(item);
  return text + "]";
}

std::string result_body(std::string_view id, std::string_view result) {
  return concat({R"({"jsonrpc":"2.0","id":)", id, R"(,"result":)", result, "}"});
}

std::string diagnostics_body(std::string_view uri, std::string_view diagnostics) {
  return concat({R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)", json_quote(uri),
                 R"(,"diagnostics":)", diagnostics, "}}"});
}

std::string diagnostic(unsigned line, unsigned column, unsigned end_line, unsigned end_column,
                       std::string_view message) {
  return concat({R"({"range":{"start":{"line":)", std::to_string(line), R"(,"character":)", std::to_string(column),
                 R"(},"end":{"line":)", std::to_string(end_line), R"(,"character":)", std::to_string(end_column),
                 R"(}},"severity":1,"message":)", json_quote(message), R"(,"source":"lsp-kelv"})"});
}

// Bodies are appended, so earlier contents of `bodies` stay, and frames read before a problem are
// kept when this returns false. Empty output succeeds and adds nothing.
bool split_frames(std::string_view output, std::vector<std::string>* bodies, std::string* problem) {
  constexpr std::string_view kPrefix = "Content-Length: ";
  while (!output.empty()) {
    if (!output.starts_with(kPrefix)) {
      *problem = "no header at: " + std::string(output.substr(0, 40));
      return false;
    }
    output.remove_prefix(kPrefix.size());
    std::size_t length = 0;
    // For an unsigned type from_chars takes no sign or leading blank and stops at the first
    // non-digit, so `end` tells how many digits there were. A number too large for size_t comes
    // back as an error.
    auto [end, error] = std::from_chars(output.data(), output.data() + output.size(), length);
    std::size_t digits = static_cast<std::size_t>(end - output.data());
    if (error != std::errc{} || digits == 0 || output.substr(digits, 4) != "\r\n\r\n") {
      *problem = "bad header at: " + std::string(output.substr(0, 40));
      return false;
    }
    output.remove_prefix(digits + 4);
    // This must come before the cut below: substr would quietly shorten a truncated body, and
    // remove_prefix may not go past the end.
    if (output.size() < length) {
      *problem = "body shorter than its header says";
      return false;
    }
    bodies->emplace_back(output.substr(0, length));
    output.remove_prefix(length);
  }
  return true;
}

}  // namespace kelv::testing
