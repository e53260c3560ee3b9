// The few calls the program makes of its operating system: binary standard streams,
// whether standard error shows colours, returning free memory, large pages, and leaving the process. A port to another
// system brings its own implementation of this header and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace kelv::platform {

enum class Stream { input, output, error };

// Puts the standard streams in binary mode (no line-ending or character translation).
void prepare_standard_streams();

// Reads up to `capacity` bytes from standard input; 0 means the input has ended.
// Interrupted reads are retried.
Result<std::size_t> read_input(char* buffer, std::size_t capacity);

// A file opened by name for reading, closed when it goes out of scope.
class InputFile {
 public:
  // `path` as given on the command line. Fails with FileNotFound, AccessDenied or another
  // error of the system; a directory opens, and its first read fails with IsDir.
  static Result<InputFile> open(const char* path);

  InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // Reads up to `capacity` bytes; 0 means the file has ended. Interrupted reads are retried.
  Result<std::size_t> read(char* buffer, std::size_t capacity);

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

// Writes all of `bytes` to the stream, continuing after partial writes.
Status write_all(Stream stream, std::string_view bytes);

// True when standard input can be read without waiting: bytes are there, or its end is.
bool input_waiting();

// True when standard input is a terminal or console, that is, a person types the input.
bool input_is_terminal();

// The keys that end typed input on this system's terminals, e.g. "Ctrl-D".
std::string_view end_of_input_keys();

// True when standard error is a terminal that shows colours: a terminal, NO_COLOR unset or
// empty, and TERM neither unset nor "dumb".
bool error_stream_shows_colour();

// Hands memory that the allocator holds free back to the system, when it holds more than
// `keep_bytes`. Freed memory is otherwise kept for reuse, which is right for small amounts
// but leaves a long-running server as large as its largest request ever was.
void return_free_memory(std::size_t keep_bytes);

// Asks the system to back the untouched memory at [start, start + bytes) with large pages
// where it can: a buffer of tens of MiB, written once, then costs a few dozen page faults
// instead of thousands. Only a hint; it does nothing where the system has no such thing.
void prefer_large_pages(void* start, std::size_t bytes);

// Ends the process at once with the status; nothing is flushed or freed.
[[noreturn]] void exit_now(int status);

}  // namespace kelv::platform
