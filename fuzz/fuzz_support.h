// What the fuzz targets share: a hard check that aborts (so libFuzzer keeps the input),
// the exit signal of the fuzz platform, and a server whose output is checked to be only
// well-formed frames of valid JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "lsp/server.h"

namespace kelv::fuzz {

// Thrown by the fuzz platform's exit_now; it is no std::exception, so no handler takes it.
struct ProcessExit {
  int status;
};

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size() > 400 ? 400 : detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

// Standard output may carry only framed messages: every write_message call writes one
// "Content-Length: N\r\n\r\n" header and then exactly N bytes of valid UTF-8 JSON.
class FramedSink {
 public:
  explicit FramedSink(lsp::Server& server) {
    server.write_bytes = [this](std::string_view bytes) { return take(bytes); };
  }
  std::size_t messages() const { return messages_; }
  // False while a header waits for its body.
  bool complete() const { return expected_body_ == kNoBody; }

 private:
  Status take(std::string_view bytes) {
    if (expected_body_ == kNoBody) {
      constexpr std::string_view kPrefix = "Content-Length: ";
      check(bytes.starts_with(kPrefix) && bytes.ends_with("\r\n\r\n"), "header", bytes);
      std::string_view digits = bytes.substr(kPrefix.size(), bytes.size() - kPrefix.size() - 4);
      check(!digits.empty(), "header length", bytes);
      std::size_t length = 0;
      for (char digit : digits) {
        check(digit >= '0' && digit <= '9', "header digit", bytes);
        length = length * 10 + static_cast<std::size_t>(digit - '0');
      }
      expected_body_ = length;
      return {};
    }
    check(bytes.size() == expected_body_, "body length", bytes);
    expected_body_ = kNoBody;
    ++messages_;
    std::pmr::monotonic_buffer_resource memory;
    Result<JsonValue> body = read_json(bytes, &memory);
    check(body.ok() && body->is_object(), "body is a JSON object", bytes);
    return {};
  }

  static constexpr std::size_t kNoBody = SIZE_MAX;
  std::size_t expected_body_ = kNoBody;
  std::size_t messages_ = 0;
};

// One framed message around `body`.
inline std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace kelv::fuzz
