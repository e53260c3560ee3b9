// The platform calls in the WebAssembly build (wasm32-wasi): descriptors 0, 1 and 2 and files
// through the WASI C library. No signals, no terminal colours, no large pages; freed memory
// stays inside the module's linear memory, which never shrinks, and is reused from there.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace kelv::platform {
namespace {

Error error_from_errno(int code) {
  switch (code) {
    case EPIPE: return Error::BrokenPipe;
    case ENOSPC: return Error::NoSpaceLeft;
    case EIO: return Error::InputOutput;
    case ENOMEM: return Error::OutOfMemory;
    case ENOENT: return Error::FileNotFound;
    case ENOTDIR: return Error::FileNotFound;
    case EACCES: return Error::AccessDenied;
    case EPERM: return Error::AccessDenied;
    case ENOTCAPABLE: return Error::AccessDenied;  // outside the directories the host gave
    case EISDIR: return Error::IsDir;
    default: return Error::Unexpected;
  }
}

int descriptor(Stream stream) {
  switch (stream) {
    case Stream::input: return STDIN_FILENO;
    case Stream::output: return STDOUT_FILENO;
    case Stream::error: return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

Result<std::size_t> read_descriptor(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return error_from_errno(errno);
  }
}

}  // namespace

Result<std::size_t> read_input(char* buffer, std::size_t capacity) {
  return read_descriptor(STDIN_FILENO, buffer, capacity);
}

Result<InputFile> InputFile::open(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd >= 0) return InputFile(fd);
  return error_from_errno(errno);
}

InputFile::~InputFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<std::size_t> InputFile::read(char* buffer, std::size_t capacity) {
  return read_descriptor(static_cast<int>(handle_), buffer, capacity);
}

void prepare_standard_streams() {}  // WASI streams carry bytes and raise no signals

Status write_all(Stream stream, std::string_view bytes) {
  int fd = descriptor(stream);
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// A module is handed its messages one at a time; it never waits on a stream.
bool input_waiting() { return false; }

bool input_is_terminal() { return false; }

std::string_view end_of_input_keys() { return "Ctrl-D"; }

bool error_stream_shows_colour() { return false; }

void return_free_memory(std::size_t) {}

void prefer_large_pages(void*, std::size_t) {}

void exit_now(int status) { ::_Exit(status); }

}  // namespace kelv::platform
