// Builds the framed protocol messages that tests write to the server, and splits what the
// server writes back into message bodies, so that tests can assert exact bytes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::testing {

// "Content-Length: <n>\r\n\r\n" + body.
std::string frame(std::string_view body);
// Pieces joined in order (building with + from a literal trips a false GCC warning).
std::string concat(std::initializer_list<std::string_view> pieces);

// `text` as a JSON string literal, quotes included (control bytes escaped as \u00XX).
std::string json_quote(std::string_view text);

// Framed messages; `params` and `id` are JSON texts, put into the body as they are.
std::string request(std::string_view id, std::string_view method, std::string_view params = "null");
std::string notification(std::string_view method, std::string_view params = "null");
std::string did_open(std::string_view uri, std::string_view text);
std::string did_change(std::string_view uri, std::string_view text);
std::string did_close(std::string_view uri);
std::string shutdown_request(int id = 1);

// "[" + the items joined by "," + "]".
std::string json_array(std::initializer_list<std::string_view> items);
// The body of a result response, {"jsonrpc":"2.0","id":<id>,"result":<result>}.
std::string result_body(std::string_view id, std::string_view result);
// The body of a diagnostics notification for `uri`; `diagnostics` is the JSON array text.
std::string diagnostics_body(std::string_view uri, std::string_view diagnostics);
// One diagnostic object as the server writes it.
std::string diagnostic(unsigned line, unsigned column, unsigned end_line, unsigned end_column,
                       std::string_view message);

// The bodies of the framed messages in `output`, each checked to carry exactly the header
// "Content-Length: <n>\r\n\r\n". Returns false (and what it found in `problem`) when the
// output holds anything else.
bool split_frames(std::string_view output, std::vector<std::string>* bodies, std::string* problem);

}  // namespace kelv::testing
