// Where an output buffer hands its bytes when a result is written out as it is made
// instead of being held whole: standard output for the command line, a recorder in tests.
#pragma once

#include <string_view>

#include "base/result.h"

namespace kelv {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Takes all of `bytes`, or fails; after a failure the buffer writes nothing more.
  virtual Status write(std::string_view bytes) = 0;
};

}  // namespace kelv
