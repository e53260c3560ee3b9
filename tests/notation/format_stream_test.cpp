// The pretty layout written as it is made, through a sink: the bytes of the layout held
// whole, nothing at all when the result would pass the output bound, and a stop at the
// first failed write.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "notation/conversions.h"
#include "support/failing_resource.h"
#include "support/recording_sink.h"

namespace kelv {
namespace {

using testing::RecordingSink;

std::string buffered(std::string_view text) {
  auto result = format(text, std::pmr::get_default_resource());
  EXPECT_TRUE(result.ok()) << text;
  return result.ok() ? std::string(*result) : std::string("<failed>");
}

Status format_through(std::string_view text, RecordingSink& sink, std::size_t chunk,
                      std::size_t limit = kMaxOutputSize) {
  OutputBuffer out(std::pmr::get_default_resource(), sink, chunk, limit);
  return format_into(text, out, std::pmr::get_default_resource());
}

std::string rows(std::string_view row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row;
  return text;
}

TEST(StreamedFormat, WritesTheBytesOfTheBufferedLayout) {
  const std::string long_value(300, 'v');
  const std::string cases[] = {
      "",
      "{name,age@int}:(Alice Wonderland,30)",
      "[{name, note@str /* kept */}]:\n" + rows("/* row */\n(Bartholomew, \"a quoted, longer value\") /* t */,\n", 40),
      "{a@[{b@int}]}:([(1),(2)]) /*c*/\n/*d*/",
      "(" + long_value + ", /*" + long_value + "*/ x)",
      "[1, 2" + rows(", 3", 50),
      "((((((((((((1))))))))))))",
      "1\n2 /*c*/\n(3)",
      "{a}:x,[1 2",
  };
  for (const std::string& text : cases) {
    const std::string expected = buffered(text);
    for (std::size_t chunk : {1, 16, 40, 4096}) {
      RecordingSink sink;
      ASSERT_TRUE(format_through(text, sink, chunk).ok()) << text;
      EXPECT_EQ(sink.joined(), expected) << "chunk " << chunk << ": " << text;
    }
  }
}

// Counted first: with a bound below the layout nothing is written, although chunks would
// have gone out long before the bound was reached; at the bound exactly it is written.
TEST(StreamedFormat, WritesNothingWhenTheResultPassesTheBound) {
  const std::string text = "{name}:" + rows("(Alice),", 20);
  const std::size_t size = buffered(text).size();
  struct Case {
    std::string text;
    std::size_t limit;
    bool fits;
  };
  const Case cases[] = {
      {text, size, true},
      {text, size - 1, false},
      {text, 10, false},
      // The indentation alone passes the bound.
      {std::string(100, '('), 1000, false},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    Status written = format_through(c.text, sink, 16, c.limit);
    EXPECT_EQ(written.ok(), c.fits) << c.limit;
    if (c.fits) {
      EXPECT_EQ(sink.joined().size(), size);
    } else {
      EXPECT_EQ(written.error(), Error::OutOfMemory) << c.limit;
      EXPECT_EQ(sink.calls(), 0u) << c.limit;
    }
  }
}

TEST(StreamedFormat, StopsAtTheFirstFailedWrite) {
  const std::string text = "{name}:" + rows("(Alice),", 1000);
  RecordingSink sink(2, Error::NoSpaceLeft);
  Status written = format_through(text, sink, 64);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), Error::NoSpaceLeft);
  EXPECT_EQ(sink.calls(), 3u);
  EXPECT_EQ(sink.joined(), buffered(text).substr(0, sink.joined().size()));
}

// Running out of memory anywhere (parse, comment list, measuring, the writer's stack growing
// deeper) gives OutOfMemory with nothing written; with enough, the whole layout.
TEST(StreamedFormat, RunningOutOfMemoryWritesNothing) {
  const std::string text = "/*a*/ {a, b@[int]}:\n(1, [2, 3]) /*b*/,\n(4, [(5, (6, (7, (8, [9])))), 10])";
  const std::string expected = buffered(text);
  for (int budget = 0; budget < 1000; ++budget) {
    testing::FailingResource memory(budget);
    RecordingSink sink;
    OutputBuffer out(&memory, sink, 16);
    Status written = format_into(text, out, &memory);
    if (written.ok()) {
      EXPECT_EQ(sink.joined(), expected);
      return;
    }
    EXPECT_EQ(written.error(), Error::OutOfMemory) << budget;
    EXPECT_EQ(sink.calls(), 0u) << budget;
  }
  ADD_FAILURE() << "never had enough memory";
}

}  // namespace
}  // namespace kelv
