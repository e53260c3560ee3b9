// The platform calls on Windows, through the C runtime's descriptors 0, 1 and 2 in binary
// mode, file handles for files opened by name, and the console API for colours.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kelv::platform {
namespace {

Error error_from_errno(int code) {
  switch (code) {
    case EPIPE: return Error::BrokenPipe;
    case ENOSPC: return Error::NoSpaceLeft;
    case EIO: return Error::InputOutput;
    case ENOMEM: return Error::OutOfMemory;
    default: return Error::Unexpected;
  }
}

Error error_from_system(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return Error::FileNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Error::AccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Error::OutOfMemory;
    case ERROR_BROKEN_PIPE: return Error::BrokenPipe;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Error::NoSpaceLeft;
    default: return Error::Unexpected;
  }
}

int descriptor(Stream stream) {
  switch (stream) {
    case Stream::input: return 0;
    case Stream::output: return 1;
    case Stream::error: return 2;
  }
  return 2;
}

// A console, not merely a character device: the runtime's isatty also says yes for NUL.
bool is_console(DWORD which, DWORD* mode) {
  HANDLE handle = ::GetStdHandle(which);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, mode) != 0;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return is_console(which, &mode);
}

// Asks the console behind standard error to read escape sequences as colours. Consoles
// before Windows 10 refuse, and then the reports stay plain.
bool enable_escape_sequences_on_error_console() {
  DWORD mode = 0;
  if (!is_console(STD_ERROR_HANDLE, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

void prepare_standard_streams() {
  // In text mode the runtime turns "\r\n" into "\n" and stops at a Ctrl-Z byte, which would
  // corrupt both the conversions and the server's framing. Typed input at a console keeps
  // text mode: there Ctrl-Z then Enter is how a person ends the input.
  if (!is_console(STD_INPUT_HANDLE)) ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

Result<std::size_t> read_input(char* buffer, std::size_t capacity) {
  const unsigned count = capacity > INT_MAX ? INT_MAX : static_cast<unsigned>(capacity);
  for (;;) {
    int got = ::_read(0, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return error_from_errno(errno);
  }
}

Result<InputFile> InputFile::open(const char* path) {
  // Backup semantics let a directory open too, so that it fails on its first read with
  // IsDir, as it does on other systems, rather than here with AccessDenied.
  HANDLE handle = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return error_from_system(::GetLastError());
  return InputFile(reinterpret_cast<std::intptr_t>(handle));
}

InputFile::~InputFile() {
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::size_t> InputFile::read(char* buffer, std::size_t capacity) {
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  const DWORD count = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (::ReadFile(handle, buffer, count, &got, nullptr) != 0) return static_cast<std::size_t>(got);
  const DWORD code = ::GetLastError();
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t{0};
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) != 0 &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error::IsDir;
  }
  return error_from_system(code);
}

Status write_all(Stream stream, std::string_view bytes) {
  const int fd = descriptor(stream);
  while (!bytes.empty()) {
    const unsigned count = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    int put = ::_write(fd, bytes.data(), count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// A pipe tells how many bytes wait in it; a file never makes a reader wait.
bool input_waiting() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  switch (::GetFileType(input)) {
    case FILE_TYPE_DISK: return true;
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A broken pipe is the input's end, which is there to be read at once.
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return true;
      return available > 0;
    }
    default: return false;
  }
}

bool input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

std::string_view end_of_input_keys() { return "Ctrl-Z, then Enter"; }

bool error_stream_shows_colour() {
  if (!is_console(STD_ERROR_HANDLE)) return false;
  // The NO_COLOR convention, as on other systems. Windows consoles set no TERM, so only an
  // explicit "dumb" turns colours off.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  static const bool enabled = enable_escape_sequences_on_error_console();
  return enabled;
}

void return_free_memory(std::size_t keep_bytes) {
  // The Windows heap gives blocks above its virtual-allocation threshold back to the system
  // when they are freed, and large requests are what leave a server large.
  (void)keep_bytes;
}

void prefer_large_pages(void* start, std::size_t bytes) {
  // Large pages on Windows need a privilege and memory of their own, not a heap block.
  (void)start;
  (void)bytes;
}

void exit_now(int status) { ::_exit(status); }

}  // namespace kelv::platform
