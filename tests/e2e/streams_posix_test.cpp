// End-to-end tests of what depends on the kind of the standard streams: report colours on
// a terminal, failed writes (/dev/full) and the hints for a person typing at a terminal.
// They need POSIX pseudo-terminals; the Windows build runs the portable tests only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/process.h"

namespace kelv::testing {
namespace {

const std::string kStyledPrefix = "\x1b[1;31merror\x1b[0m\x1b[2;1m: \x1b[0m";

struct StreamRun {
  std::string err;
  int status = -1;
};

// Runs the binary with only `environment`, standard input from /dev/null or from `input`,
// standard output into `output_path` (/dev/full makes every write fail), and standard error
// on a raw pseudo-terminal when `error_on_terminal`, else on a pipe.
StreamRun run_with_streams(const std::vector<std::string>& arguments, const std::string& input,
                           const std::vector<std::string>& environment, const char* output_path,
                           bool error_on_terminal) {
  char input_path[] = "/tmp/kelv-input-XXXXXX";
  int input_fd = mkstemp(input_path);
  if (input_fd < 0 || write(input_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  lseek(input_fd, 0, SEEK_SET);
  unlink(input_path);

  int reader = -1, writer = -1;
  if (error_on_terminal) {
    reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) return {};
    writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(writer, &raw);
    cfmakeraw(&raw);  // no "\r\n" for "\n"
    tcsetattr(writer, TCSANOW, &raw);
  } else {
    int ends[2];
    if (pipe(ends) != 0) return {};
    reader = ends[0];
    writer = ends[1];
  }
  int output_fd = open(output_path, O_WRONLY | O_TRUNC);

  BinaryArguments argv(arguments);
  std::vector<std::string> env_storage = environment;
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(input_fd, 0);
    dup2(output_fd, 1);
    dup2(writer, 2);
    execve(argv.get()[0], argv.get(), envp.data());
    _exit(127);
  }
  close(input_fd);
  close(output_fd);
  close(writer);
  StreamRun run;
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  // The child is gone: what it wrote waits in the pipe or terminal; a terminal whose other
  // end is closed reports EIO once drained.
  char buffer[4096];
  for (;;) {
    ssize_t got = read(reader, buffer, sizeof buffer);
    if (got > 0) {
      run.err.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(reader);
  return run;
}

struct ReportCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string input;
  std::vector<std::string> environment;
  const char* output_path;
  bool error_on_terminal;
  std::string err;
  int status;
};

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The first form's "error: " is styled only on a terminal that shows colours; the second
// form is always plain. Failed writes of standard output are first-form reports in every mode.
TEST(CommandLine, ReportsFailuresInTheirFormOnTerminalsAndPipes) {
  const std::vector<std::string> colour{"TERM=xterm-256color"};
  const std::string request = frame(R"({"jsonrpc":"2.0","id":1,"method":"x"})");
  // A layout of several chunks, the first of which already fails to go out.
  std::string long_text = "{a}:";
  for (int i = 0; i < 100000; ++i) long_text += "(1),";
  const ReportCase cases[] = {
      {"version, write fails, colour terminal", {"--version"}, "", colour, "/dev/full", true,
       kStyledPrefix + "NoSpaceLeft\n", 1},
      {"version, write fails, pipe", {"--version"}, "", colour, "/dev/full", false, "error: NoSpaceLeft\n", 1},
      {"TERM=dumb", {"--version"}, "", {"TERM=dumb"}, "/dev/full", true, "error: NoSpaceLeft\n", 1},
      {"TERM unset", {"--version"}, "", {}, "/dev/full", true, "error: NoSpaceLeft\n", 1},
      {"NO_COLOR=1", {"--version"}, "", {"TERM=xterm", "NO_COLOR=1"}, "/dev/full", true, "error: NoSpaceLeft\n", 1},
      // An empty NO_COLOR asks for nothing, as the NO_COLOR convention has it.
      {"NO_COLOR empty", {"--version"}, "", {"TERM=xterm", "NO_COLOR="}, "/dev/full", true,
       kStyledPrefix + "NoSpaceLeft\n", 1},
      {"compress, write fails", {"--compress"}, "{a}:(1)", colour, "/dev/full", true, kStyledPrefix + "NoSpaceLeft\n", 1},
      {"format, write fails", {"--format"}, "{a}:(1)", colour, "/dev/full", false, "error: NoSpaceLeft\n", 1},
      {"format, write fails mid-layout", {"--format"}, long_text, colour, "/dev/full", true,
       kStyledPrefix + "NoSpaceLeft\n", 1},
      {"to-json, write fails: first form", {"--to-json"}, "{a}:(1)", colour, "/dev/full", true,
       kStyledPrefix + "NoSpaceLeft\n", 1},
      {"from-json, write fails: first form", {"--from-json"}, "[1]", colour, "/dev/full", false,
       "error: NoSpaceLeft\n", 1},
      {"to-json refuses: second form, plain on a terminal", {"--to-json"}, "{a}:(1", colour, "/dev/null", true,
       "error: error.ParseError\n", 1},
      {"from-json refuses: second form, plain on a terminal", {"--from-json"}, "x", colour, "/dev/null", true,
       "error: error.SyntaxError\n", 1},
      {"to-json succeeds", {"--to-json"}, "{a}:(1)", colour, "/dev/null", true, "", 0},
      {"check, write fails", {"--check"}, "{a}:(1,2)", colour, "/dev/full", false, "error: NoSpaceLeft\n", 2},
      {"check, unreadable file, colour terminal", {"--check", "/nonexistent/a.kelv"}, "", colour, "/dev/null", true,
       kStyledPrefix + "FileNotFound: /nonexistent/a.kelv\n", 2},
      {"server, reply fails, colour terminal", {}, request, colour, "/dev/full", true,
       kStyledPrefix + "dispatch error: error.NoSpaceLeft\n", 0},
      {"server, reply fails, NO_COLOR", {}, request, {"TERM=xterm", "NO_COLOR=yes"}, "/dev/full", true,
       "error: dispatch error: error.NoSpaceLeft\n", 0},
  };
  for (const auto& c : cases) {
    StreamRun run = run_with_streams(c.arguments, c.input, c.environment, c.output_path, c.error_on_terminal);
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
  }
}

struct TypedRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the binary with standard input on a terminal where `typed` has been typed ahead
// (without echo), standard output and error on pipes. When nothing is typed, the terminal
// is hung up once the first line of standard error has arrived.
TypedRun run_with_terminal_input(const std::vector<std::string>& arguments, const std::string& typed) {
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
  int keyboard = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  termios mode{};
  tcgetattr(keyboard, &mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(keyboard, TCSANOW, &mode);
  if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return {};
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};

  BinaryArguments argv(arguments);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(keyboard, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Only the parent may hold the terminal's other end and the pipes' write ends, or
    // neither the hang-up nor the end of the pipes would ever come.
    for (int fd : {terminal, keyboard, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    execv(argv.get()[0], argv.get());
    _exit(127);
  }
  close(keyboard);
  close(out_pipe[1]);
  close(err_pipe[1]);
  TypedRun run;
  char buffer[4096];
  pollfd first_line{err_pipe[0], POLLIN, 0};
  while (run.err.find('\n') == std::string::npos && poll(&first_line, 1, 10000) > 0) {
    ssize_t got = read(err_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.err.append(buffer, static_cast<std::size_t>(got));
  }
  if (typed.empty()) close(terminal);
  for (int fd : {out_pipe[0], err_pipe[0]}) {
    std::string& sink = fd == out_pipe[0] ? run.out : run.err;
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) sink.append(buffer, static_cast<std::size_t>(got));
    close(fd);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (!typed.empty()) close(terminal);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

// A person who types at the program is told once, on standard error, what it waits for;
// standard output is untouched. Pipes get no hint (the tests above assert an empty
// standard error for them).
TEST(CommandLine, HintsAtATerminalWhatItWaitsFor) {
  TypedRun server = run_with_terminal_input({}, "");
  EXPECT_EQ(server.err,
            "lsp-kelv: this is a language server, waiting for an editor to talk to it on standard input; "
            "`lsp-kelv --help` shows the converter's usage.\n");
  EXPECT_EQ(server.out, "");
  EXPECT_EQ(server.status, 0);

  TypedRun conversion = run_with_terminal_input({"--compress"}, "{a}:(1)\n\x04");
  EXPECT_EQ(conversion.err, "lsp-kelv: reading the text from standard input until end of input (Ctrl-D).\n");
  EXPECT_EQ(conversion.out, "{a}:(1)");
  EXPECT_EQ(conversion.status, 0);
}

}  // namespace
}  // namespace kelv::testing
