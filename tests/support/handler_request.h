// Runs one feature handler as the dispatcher would: on a Server whose output is kept in a
// string, with an arena of fixed room, so that tests can assert the exact framed reply and
// see a large reply run out of memory.
#pragma once

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <string_view>

#include "lsp/handlers.h"

namespace kelv::testing {

class HandlerRequest : public ::testing::Test {
 protected:
  HandlerRequest() {
    server_.write_bytes = [this](std::string_view bytes) {
      written_ += bytes;
      return Status{};
    };
  }

  // What `handler` writes for id 1 and params {"textDocument":{"uri":<uri>}}. The status is
  // stored in `status` when given, else it must be success.
  std::string request(lsp::Handler handler, std::string_view uri, Status* status = nullptr) {
    static char room[64 * 1024];
    std::pmr::monotonic_buffer_resource arena(room, sizeof room, std::pmr::null_memory_resource());
    const JsonMember uri_member{"uri", JsonValue::string(uri)};
    const JsonMember text_document{"textDocument", JsonValue::object({&uri_member, 1})};
    written_.clear();
    Status result = handler(server_, JsonValue::integer(1), JsonValue::object({&text_document, 1}), arena);
    if (status != nullptr) {
      *status = result;
    } else {
      EXPECT_TRUE(result.ok());
    }
    return written_;
  }

  lsp::Server server_;
  std::string written_;
};

}  // namespace kelv::testing
