// The platform as the fuzz targets see it: no real streams, and leaving the process
// (the protocol's "exit") throws, so that one fuzzer run can go on to the next input.
#include "platform/platform.h"

#include "fuzz/fuzz_support.h"

namespace kelv::platform {

void prepare_standard_streams() {}

Result<std::size_t> read_input(char*, std::size_t) { return std::size_t{0}; }

Status write_all(Stream, std::string_view) { return {}; }

bool error_stream_shows_colour() { return false; }

// A fuzz run keeps its memory: giving it back would only slow the next input.
void return_free_memory(std::size_t) {}

// Replies in a fuzz run are small; the hint would change nothing.
void prefer_large_pages(void*, std::size_t) {}

void exit_now(int status) { throw fuzz::ProcessExit{status}; }

}  // namespace kelv::platform
