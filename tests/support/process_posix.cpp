// Runs the binary on POSIX: fork/exec with three pipes and a poll loop, so that large inputs
// and outputs never deadlock on full pipe buffers.
#include "support/process.h"
#include "support/process_attempt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace kelv::testing {

// Starts the program under test as a child process, feeds it the given input and collects its
// output, its error text and how it ended. run_lsp_kelv builds the environment and argument arrays
// once and hands run_once to run_until_started, which may call it more than once. Each attempt has
// its own pipes and child; a failed pipe or fork comes back through not_started, while a failed
// exec shows as exit status 127 with a note in the error text.
const char* binary_path() { return KELV_BINARY; }

std::string source_path(std::string_view relative) {
  return std::string(KELV_SOURCE_DIR) + "/" + std::string(relative);
}

// A binary built for another processor is started through its emulator, named first.
BinaryArguments::BinaryArguments(const std::vector<std::string>& arguments) {
#ifdef KELV_EMULATOR
  storage_.push_back(KELV_EMULATOR);
#endif
  storage_.push_back(binary_path());
  storage_.insert(storage_.end(), arguments.begin(), arguments.end());
  // Pointers are taken only once storage_ is complete, because a growing vector moves its strings
  // and would leave earlier pointers dangling.
  for (std::string& argument : storage_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

namespace {

// The runner's own line in standard error, so that a failure says what went wrong.
std::string call_failed(std::string_view call, int error) {
  return "test runner: " + std::string(call) + " failed, errno " + std::to_string(error) + "\n";
}

// After a failed exec the child can only say so, in the few async-signal-safe calls left to it.
[[noreturn]] void report_exec_failure(int error) {
  static constexpr char kNote[] = "test runner: execve failed, errno ";
  char digits[12];
  char* first = digits + sizeof digits;
  *--first = '\n';
  // Digits are written backwards from the newline, so errno 2 gives "2\n"; the do loop yields a
  // digit even for 0.
  do {
    *--first = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error != 0 && first > digits);
  ssize_t ignored = write(2, kNote, sizeof kNote - 1);
  ignored = write(2, first, static_cast<size_t>(digits + sizeof digits - first));
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  _exit(127);
}

void close_open(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

Attempt run_once(BinaryArguments& argv, std::vector<char*>& envp, std::string_view input,
                 const ProcessOptions& options) {
  // -1 marks an end not opened yet, so close_open can take all six after a failure at any of the
  // three pipes.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    // errno is saved first, since the close calls may overwrite it.
    const int error = errno;
    close_open({in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]});
    return not_started(call_failed("pipe", error));
  }
  pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close_open({in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]});
    return not_started(call_failed("fork", error));
  }
  if (pid == 0) {
    if (options.stack_limit_bytes != 0) {
      rlimit limit{options.stack_limit_bytes, options.stack_limit_bytes};
      setrlimit(RLIMIT_STACK, &limit);
    }
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must not keep in_pipe[1], or it would hold its own standard input open and never
    // read end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    execve(argv.get()[0], argv.get(), envp.data());
    report_exec_failure(errno);
  }
  // The parent drops the child's ends: with a write end still open here, read would never return 0
  // and the loop below would run into the timeout.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Without this, writing to a child that has closed its input would kill the test process; now
  // write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  // POLLOUT promises only some room, so a blocking write of a large input could hang while the
  // child waits for its output to be read.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

  Attempt attempt;
  ProcessResult& result = attempt.result;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool timed_out = false;
  char buffer[65536];
  // The loop ends when both outputs are closed, even if input is still unsent.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // Waking every 200 ms lets the deadline be checked while the child is silent.
    int ready = poll(fds, static_cast<nfds_t>(n), 200);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      timed_out = true;
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a hang-up without data must still reach read, which
      // then returns 0.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t put = write(in_fd, input.data(), input.size());
        if (put > 0) input.remove_prefix(static_cast<size_t>(put));
        // EAGAIN keeps the rest for a later pass; an error such as EPIPE drops it, as the child
        // reads no more.
        if (put < 0 && errno != EAGAIN) input = {};
        if (input.empty()) {
          close(in_fd);
          in_fd = -1;
        }
      } else {
        ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
        if (got > 0) {
          sink.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(fds[i].fd);
          (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
  }
  close_open({in_fd, out_fd, err_fd});
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // After a timeout the kill normally shows as SIGKILL in signal, and status is left unset.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  if (timed_out) result.err += "test runner: no exit within " + std::to_string(options.timeout_seconds) + " s; killed\n";
  return attempt;
}

}  // namespace

// A child that could not be made is made again a few times, after a pause that grows; the
// test's log keeps a line for each retry.
ProcessResult run_lsp_kelv(const std::vector<std::string>& arguments, std::string_view input,
                           const ProcessOptions& options) {
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
  for (const auto& extra : options.environment) env_storage.push_back(extra);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  BinaryArguments argv(arguments);
  // run_once shortens its own copy of the view, so each attempt starts with the whole input.
  return run_until_started([&] { return run_once(argv, envp, input, options); });
}

}  // namespace kelv::testing
