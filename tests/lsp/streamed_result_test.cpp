// A result written as text goes out in the same bytes as the same result built as a value.
#include "lsp/streamed_result.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.h"
#include "support/handler_request.h"

namespace kelv::lsp {
namespace {

using StreamedResult = testing::HandlerRequest;

TEST_F(StreamedResult, SendsWhatWriteResultSends) {
  const JsonValue result_items[] = {JsonValue::integer(0), JsonValue::integer(12)};
  const JsonMember result_member{"data", JsonValue::array(result_items)};
  const JsonValue result = JsonValue::object({&result_member, 1});
  const JsonValue ids[] = {JsonValue{}, JsonValue::integer(-7), JsonValue::string("a\"b"),
                           JsonValue::number_string("1e400"), JsonValue::floating(2.5)};
  for (const JsonValue& id : ids) {
    std::pmr::monotonic_buffer_resource arena;
    written_.clear();
    ASSERT_TRUE(write_result(server_, id, result, arena).ok());
    std::string expected = written_;
    written_.clear();
    ASSERT_TRUE(write_streamed_result(server_, id, [&result](OutputBuffer& out) { write_json(result, out); }, arena).ok());
    EXPECT_EQ(written_, expected);
  }
}

}  // namespace
}  // namespace kelv::lsp
