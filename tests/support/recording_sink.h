// Output sinks for tests of writing as output is made: one that keeps every write apart, and
// can be told to fail from a given write on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_sink.h"

namespace kelv::testing {

class RecordingSink final : public OutputSink {
 public:
  // Every write from the `fail_from`-th on (counting from 0) fails with `error`.
  explicit RecordingSink(std::size_t fail_from = SIZE_MAX, Error error = Error::BrokenPipe)
      : fail_from_(fail_from), error_(error) {}

  Status write(std::string_view bytes) override {
    ++calls_;
    if (calls_ > fail_from_) return error_;
    writes_.emplace_back(bytes);
    return {};
  }

  const std::vector<std::string>& writes() const { return writes_; }
  std::size_t calls() const { return calls_; }
  std::string joined() const {
    std::string all;
    for (const std::string& write : writes_) all += write;
    return all;
  }

 private:
  std::size_t fail_from_;
  Error error_;
  std::size_t calls_ = 0;
  std::vector<std::string> writes_;
};

}  // namespace kelv::testing
