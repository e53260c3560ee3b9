// End-to-end tests of the command line: mode choice, the version banner, the input limit
// and the report forms, all through the real binary.
#include <gtest/gtest.h>

#include <fcntl.h>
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

struct ModeCase {
  std::vector<std::string> arguments;
  std::string input;
  std::string out;
  int status;
};

TEST(CommandLine, ChoosesTheFirstModeOption) {
  const ModeCase cases[] = {
      {{"--version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"-version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"--stdio", "--version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"--version", "--format"}, "{a}:(1)", "lsp-kelv 0.1.0\n", 0},
      {{"file.kelv", "--Version", "--version=1", "-version"}, "", "lsp-kelv 0.1.0\n", 0},
      // No mode named: the server runs, and ends with status 0 when its input ends.
      {{}, "", "", 0},
      {{"--stdio"}, "", "", 0},
      {{"-Version"}, "", "", 0},
      {{"---version"}, "", "", 0},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv(c.arguments, c.input);
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.status, c.status) << shown;
  }
}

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

  std::vector<std::string> argv_storage{binary_path()};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = environment;
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(input_fd, 0);
    dup2(output_fd, 1);
    dup2(writer, 2);
    execve(argv[0], argv.data(), envp.data());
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

// Reading standard input fails the same way in every conversion mode, JSON ones included.
TEST(CommandLine, RefusesInputPastSixteenMebibytesInEveryConversionMode) {
  const std::string too_long(std::size_t{16} * 1024 * 1024 + 1, '1');
  for (const char* mode : {"--format", "--compress", "--to-json", "--from-json"}) {
    auto result = run_lsp_kelv({mode}, too_long);
    EXPECT_EQ(result.out, "") << mode;
    EXPECT_EQ(result.err, "error: StreamTooLong\n") << mode;
    EXPECT_EQ(result.status, 1) << mode;
  }
}

}  // namespace
}  // namespace kelv::testing
