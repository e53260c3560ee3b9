// Runs the binary on Windows: CreateProcess with three pipes and one thread per pipe, so
// that large inputs and outputs never deadlock on full pipe buffers, while this thread waits
// for the child with the timeout.
#include "support/process.h"
#include "support/process_attempt.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace kelv::testing {
namespace {

// The tests are built on Linux and run under wine, where drive Z: is the root of the Linux
// file system; a path that is already a Windows path is kept.
std::string windows_path(std::string_view path) {
  std::string converted = path.starts_with("/") ? "Z:" : "";
  for (char c : path) converted += c == '/' ? '\\' : c;
  return converted;
}

// One argument quoted so that the runtime's command-line splitter gives it back unchanged:
// backslashes double only before a quote, and quotes are escaped.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// This process's environment with `extra` NAME=value entries replacing or adding their names,
// as the double-NUL-terminated block CreateProcess takes.
std::string environment_block(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  if (char* strings = ::GetEnvironmentStringsA()) {
    for (const char* e = strings; *e != '\0'; e += std::strlen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsA(strings);
  }
  for (const std::string& add : extra) {
    const std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(entries, [&](const std::string& e) { return _strnicmp(e.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(add);
  }
  std::string block;
  for (const std::string& e : entries) block.append(e).push_back('\0');
  block.push_back('\0');
  return block;
}

// A handle closed when it goes out of scope, so that an attempt that fails half-way leaks
// nothing.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }

  HANDLE get() const { return handle_; }
  HANDLE* receive() { return &handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void close() {
    if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

struct Pipe {
  Handle read;
  Handle write;
};

// A pipe whose child's end is inherited and whose other end is not.
bool make_pipe(Pipe& pipe, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(pipe.read.receive(), pipe.write.receive(), &inherit, 0)) return false;
  const Handle& ours = child_reads ? pipe.write : pipe.read;
  return ::SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

void drain(HANDLE from, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

// Writes all of `input`, stopping when the child closes its end.
void feed(HANDLE to, std::string_view input) {
  while (!input.empty()) {
    DWORD put = 0;
    const DWORD chunk = input.size() > 65536 ? 65536 : static_cast<DWORD>(input.size());
    if (!::WriteFile(to, input.data(), chunk, &put, nullptr)) break;
    input.remove_prefix(put);
  }
  ::CloseHandle(to);
}

std::string hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// The runner's own line in standard error, so that a failure says what went wrong.
std::string runner_note(std::string_view what) { return "test runner: " + std::string(what) + "\n"; }

std::string call_failed(std::string_view call, DWORD error) {
  return runner_note(std::string(call) + " failed, GetLastError " + std::to_string(error));
}

// Exit codes with which the loader ends a process before any of its code ran. Under a loaded
// wine a process now and then fails to initialise this way, and the next one starts.
// Such a child never ran: it is started again like one whose process could not be made.
bool loader_gave_up(DWORD code) {
  constexpr DWORD kDllInitFailed = 0xC0000142;
  return code == kDllInitFailed;
}

// The exit code the child's run ended with; status stays -1 when there is none.
void take_exit_code(HANDLE process, Attempt& attempt) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) {
    attempt.result.err += call_failed("GetExitCodeProcess", ::GetLastError());
    return;
  }
  ProcessResult& result = attempt.result;
  if (loader_gave_up(code) && result.out.empty() && result.err.empty()) {
    attempt = not_started(runner_note("the loader ended the child with " + hex(code) + " before it ran"));
    return;
  }
  result.status = static_cast<int>(code);
  // No exit of the program's own reads as -1, the status of a run that gave none.
  if (code == 0xFFFFFFFF) result.err += runner_note("the child's exit code was " + hex(code));
}

Attempt run_once(std::string command_line, std::string& environment, std::string_view input,
                 const ProcessOptions& options) {
  Pipe in, out, err;
  if (!make_pipe(in, true) || !make_pipe(out, false) || !make_pipe(err, false)) {
    return not_started(call_failed("CreatePipe", ::GetLastError()));
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.get();
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();
  PROCESS_INFORMATION created{};
  if (!::CreateProcessA(binary_path(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        environment.data(), nullptr, &startup, &created)) {
    return not_started(call_failed("CreateProcessA", ::GetLastError()));
  }
  const Handle process(created.hProcess), main_thread(created.hThread);
  for (Handle* child_end : {&in.read, &out.write, &err.write}) child_end->close();

  Attempt attempt;
  std::thread feeder(feed, in.write.release(), input);
  std::thread output_reader(drain, out.read.get(), &attempt.result.out);
  std::thread error_reader(drain, err.read.get(), &attempt.result.err);
  const DWORD waited = ::WaitForSingleObject(process.get(), static_cast<DWORD>(options.timeout_seconds) * 1000);
  const DWORD wait_error = ::GetLastError();
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.get(), 1);
  output_reader.join();
  error_reader.join();
  feeder.join();
  if (waited == WAIT_OBJECT_0) {
    take_exit_code(process.get(), attempt);
  } else if (waited == WAIT_TIMEOUT) {
    attempt.result.err += runner_note("no exit within " + std::to_string(options.timeout_seconds) + " s; terminated");
  } else {
    attempt.result.err += call_failed("WaitForSingleObject", wait_error);
  }
  return attempt;
}

}  // namespace

const char* binary_path() {
  static const std::string path = windows_path(KELV_BINARY);
  return path.c_str();
}

std::string source_path(std::string_view relative) {
  std::string path = KELV_SOURCE_DIR;
  path += '/';
  path += relative;
  return windows_path(path);
}

// The stack limit is the executable's own on Windows (reserved at link time); the tests that
// ask for a small one on Linux run here with that. A child that never ran is started
// again (see process_attempt.h).
ProcessResult run_lsp_kelv(const std::vector<std::string>& arguments, std::string_view input,
                           const ProcessOptions& options) {
  std::string command_line = quoted(binary_path());
  for (const std::string& argument : arguments) {
    command_line += ' ';
    command_line += quoted(argument);
  }
  std::string environment = environment_block(options.environment);
  return run_until_started([&] { return run_once(command_line, environment, input, options); });
}

}  // namespace kelv::testing
