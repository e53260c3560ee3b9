// Runs a command several times with standard input from a file and standard output to
// /dev/null, and prints the median and fastest wall time in milliseconds, the largest peak
// resident memory in KiB, and the median processor time (user and system) in milliseconds:
// "MEDIAN_MS MIN_MS PEAK_KIB CPU_MS". Processor time is what to compare on a busy machine,
// where wall time also counts the waits for a core. Exits 1 if any run fails: ends by a
// signal, or with a status above MEASURE_MAX_STATUS (0 when unset; --check ends with 1
// when it found diagnostics).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS INPUT COMMAND...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  const char* max_status_text = std::getenv("MEASURE_MAX_STATUS");
  int max_status = max_status_text != nullptr ? std::atoi(max_status_text) : 0;
  std::vector<double> times;
  std::vector<double> cpu_times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      int in = open(argv[2], O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      execvp(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > max_status) {
      std::fprintf(stderr, "measure: %s failed\n", argv[3]);
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    peak = std::max(peak, usage.ru_maxrss);
    auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    cpu_times.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("%.1f %.1f %ld %.1f\n", times[times.size() / 2], times.front(), peak, cpu_times[cpu_times.size() / 2]);
  return 0;
}
