// The output buffer handing its bytes to a sink in chunks: the same bytes as held whole,
// sizes that count them all, nothing past the bound, and a failed write that ends it; and
// bytes held replaced in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>

#include "base/output_buffer.h"
#include "support/recording_sink.h"

namespace kelv {
namespace {

using testing::RecordingSink;

// Pieces of every kind the writers append: single bytes, short and long texts, runs of
// blanks longer than a chunk, and numbers.
void append_pieces(OutputBuffer& out) {
  out.append('{');
  out.append(std::string(100, 'x'));
  out.append_spaces(3);
  out.append_spaces(250);
  out.append("name");
  out.append_unsigned(18446744073709551615u);
  out.append_signed(-42);
  out.append('}');
}

TEST(StreamingOutputBuffer, HandsOnTheBytesHeldWholeInFullChunks) {
  OutputBuffer whole;
  append_pieces(whole);
  for (std::size_t chunk : {1, 16, 64, 1000}) {
    RecordingSink sink;
    OutputBuffer out(std::pmr::get_default_resource(), sink, chunk);
    append_pieces(out);
    EXPECT_EQ(out.size(), whole.size()) << chunk;
    ASSERT_TRUE(out.finish().ok()) << chunk;
    EXPECT_EQ(sink.joined(), whole.view()) << chunk;
    const auto& writes = sink.writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_GE(writes.front().size(), std::min(chunk, whole.size()));
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i].size(), writes.front().size()) << chunk;
  }
}

// Taking back a separator works while it is held; what the sink took is gone.
TEST(StreamingOutputBuffer, TakesBackOnlyWhatItHolds) {
  RecordingSink sink;
  OutputBuffer out(std::pmr::get_default_resource(), sink, 16);
  out.append(std::string(40, 'a'));
  out.append(',');
  out.truncate(out.size() - 1);
  ASSERT_TRUE(out.finish().ok());
  EXPECT_EQ(sink.joined(), std::string(40, 'a'));

  RecordingSink early;
  OutputBuffer gone(std::pmr::get_default_resource(), early, 16);
  gone.append(std::string(40, 'a'));
  EXPECT_DEBUG_DEATH(gone.truncate(1), "cannot be taken back");
#ifdef NDEBUG
  EXPECT_EQ(gone.finish().error(), Error::OutOfMemory);
#endif
}

TEST(StreamingOutputBuffer, HandsOnNothingPastTheBound) {
  RecordingSink sink;
  OutputBuffer out(std::pmr::get_default_resource(), sink, 16, 50);
  std::string appended;
  for (int i = 0; i < 8; ++i) {
    out.append("0123456789");
    appended += "0123456789";
  }
  EXPECT_TRUE(out.failed());
  Status finished = out.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), Error::OutOfMemory);
  EXPECT_LE(sink.joined().size(), 50u);
  EXPECT_TRUE(appended.starts_with(sink.joined()));
}

// The first failed write fails the buffer with its error; the sink is asked nothing more.
TEST(StreamingOutputBuffer, StopsAtTheFirstFailedWrite) {
  RecordingSink sink(1, Error::NoSpaceLeft);
  OutputBuffer out(std::pmr::get_default_resource(), sink, 16);
  for (int i = 0; i < 20; ++i) out.append("0123456789");
  EXPECT_TRUE(out.failed());
  Status finished = out.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), Error::NoSpaceLeft);
  EXPECT_EQ(sink.calls(), 2u);
  EXPECT_EQ(sink.writes().size(), 1u);
}


// A writer that learns late what should have stood at the start puts it there in place of
// what it wrote: longer, shorter or as long, with what follows moved, and never past the bound.
TEST(OutputBuffer, ReplacesBytesItHolds) {
  const struct {
    const char* replacement;
    std::size_t count;
    const char* text;
  } cases[] = {
      {"[{a@float}]", 9, "[{a@float}]:\n  (1)"},
      {"[{a}]", 9, "[{a}]:\n  (1)"},
      {"[{b@int}]", 9, "[{b@int}]:\n  (1)"},
      {"", 0, "[{a@int}]:\n  (1)"},
  };
  for (const auto& c : cases) {
    OutputBuffer out;
    out.append("[{a@int}]:\n  (1)");
    out.replace(0, c.count, c.replacement);
    auto text = out.take();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(*text), c.text) << c.replacement;
  }
  OutputBuffer bounded(std::pmr::get_default_resource(), 12);
  bounded.append("[{a}]:(1)");
  bounded.replace(0, 5, "[{a@float}]");
  EXPECT_TRUE(bounded.failed());
}

}  // namespace
}  // namespace kelv
