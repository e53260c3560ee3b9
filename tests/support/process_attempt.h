// One try at running the built binary, and the retry around it that both systems' runners
// share: a child that never ran (its pipes or the process could not be made, as happens for
// a moment on a loaded machine) is started again a few times, after a pause that grows, and
// the test's log keeps a line for each retry. A child that ran is never run again.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "support/process.h"

namespace kelv::testing {

// `started` is false when the child never ran; `result.err` then says why, in one line.
struct Attempt {
  ProcessResult result;
  bool started = true;
};

inline Attempt not_started(std::string note) {
  Attempt attempt;
  attempt.result.err = std::move(note);
  attempt.started = false;
  return attempt;
}

// Calls `run_once` until its child starts, at most four times.
template <class RunOnce>
ProcessResult run_until_started(RunOnce run_once) {
  constexpr int kTries = 4;
  constexpr auto kFirstPause = std::chrono::milliseconds(250);
  for (int tried = 1;; ++tried) {
    Attempt attempt = run_once();
    if (attempt.started || tried == kTries) return std::move(attempt.result);
    const std::string& note = attempt.result.err;  // one line
    std::fprintf(stderr, "%.*s; starting it again\n", static_cast<int>(note.size()) - 1, note.data());
    std::this_thread::sleep_for(kFirstPause * (1 << (tried - 1)));
  }
}

}  // namespace kelv::testing
