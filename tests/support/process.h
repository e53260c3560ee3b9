// Runs the built lsp-kelv binary as a separate process, as a shell or an editor would:
// bytes in on standard input, and standard output, standard error and status back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;        // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, if any
};

struct ProcessOptions {
  std::vector<std::string> environment;  // extra NAME=value entries
  int timeout_seconds = 120;             // killed after this (status -1, signal SIGKILL)
  std::size_t stack_limit_bytes = 0;     // when set, the child's stack limit (as `ulimit -s`)
};

// `arguments` excludes the program name.
ProcessResult run_lsp_kelv(const std::vector<std::string>& arguments, std::string_view input,
                           const ProcessOptions& options = {});

// The argument vector that exec takes for the built binary: its path (after its emulator
// in a cross build), then `arguments` (POSIX only).
class BinaryArguments {
 public:
  explicit BinaryArguments(const std::vector<std::string>& arguments);
  BinaryArguments(const BinaryArguments&) = delete;
  BinaryArguments& operator=(const BinaryArguments&) = delete;
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// Path of the built binary and of the source tree.
const char* binary_path();
std::string source_path(std::string_view relative);

}  // namespace kelv::testing
