// The platform calls on POSIX systems: file descriptors 0, 1 and 2, files opened by name,
// isatty, and the C library's heap trim.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    case ENOTDIR: return Error::FileNotFound;  // a directory in the path is a plain file
    case EACCES: return Error::AccessDenied;
    case EPERM: return Error::AccessDenied;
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
  for (;;) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return InputFile(fd);
    if (errno != EINTR) return error_from_errno(errno);
  }
}

InputFile::~InputFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<std::size_t> InputFile::read(char* buffer, std::size_t capacity) {
  return read_descriptor(static_cast<int>(handle_), buffer, capacity);
}

void prepare_standard_streams() {
  // POSIX streams carry bytes unchanged already. A closed reader must give EPIPE on the
  // write, not kill the process, so that the failure is reported like any other.
  signal(SIGPIPE, SIG_IGN);
}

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

bool input_waiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

std::string_view end_of_input_keys() { return "Ctrl-D"; }

bool error_stream_shows_colour() {
  if (!::isatty(STDERR_FILENO)) return false;
  // The NO_COLOR convention: set to any non-empty value, it turns colours off.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") != 0;
}

void return_free_memory(std::size_t keep_bytes) {
#if defined(__GLIBC__)
  // glibc keeps freed heap pages mapped; trimming releases the whole free pages among them.
  if (mallinfo2().fordblks > keep_bytes) malloc_trim(0);
#else
  (void)keep_bytes;  // other allocators return large blocks on their own
#endif
}

void prefer_large_pages(void* start, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Whole pages only: the advice applies to the pages it names.
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto first = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) / kPage * kPage;
  auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) / kPage * kPage;
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

void exit_now(int status) { ::_exit(status); }

}  // namespace kelv::platform
