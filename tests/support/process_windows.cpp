// Runs the binary on Windows: CreateProcess with three pipes and one thread per pipe, so
// that large inputs and outputs never deadlock on full pipe buffers, while this thread waits
// for the child with the timeout.
#include "support/process.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <thread>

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

// A pipe whose `child_end` (0 read, 1 write) is inherited and whose other end is not.
bool make_pipe(HANDLE ends[2], int child_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&ends[0], &ends[1], &inherit, 0)) return false;
  return ::SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0) != 0;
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
// ask for a small one on Linux run here with that.
ProcessResult run_lsp_kelv(const std::vector<std::string>& arguments, std::string_view input,
                           const ProcessOptions& options) {
  HANDLE in_pipe[2], out_pipe[2], err_pipe[2];
  if (!make_pipe(in_pipe, 0) || !make_pipe(out_pipe, 1) || !make_pipe(err_pipe, 1)) return {};

  std::string command_line = quoted(binary_path());
  for (const std::string& argument : arguments) {
    command_line += ' ';
    command_line += quoted(argument);
  }
  std::string environment = environment_block(options.environment);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_pipe[0];
  startup.hStdOutput = out_pipe[1];
  startup.hStdError = err_pipe[1];
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessA(binary_path(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, environment.data(), nullptr, &startup, &process);
  for (HANDLE child_end : {in_pipe[0], out_pipe[1], err_pipe[1]}) ::CloseHandle(child_end);
  ProcessResult result;
  if (!started) {
    for (HANDLE ours : {in_pipe[1], out_pipe[0], err_pipe[0]}) ::CloseHandle(ours);
    return result;
  }
  std::thread feeder(feed, in_pipe[1], input);
  std::thread output_reader(drain, out_pipe[0], &result.out);
  std::thread error_reader(drain, err_pipe[0], &result.err);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  output_reader.join();
  error_reader.join();
  feeder.join();
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  for (HANDLE h : {out_pipe[0], err_pipe[0], process.hProcess, process.hThread}) ::CloseHandle(h);
  return result;
}

}  // namespace kelv::testing
