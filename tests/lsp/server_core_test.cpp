// The message-driven core against the read loop: the same messages, handed over one body at
// a time, give the same bytes as when the loop reads them framed from its input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lsp/server_core.h"
#include "support/in_process_server.h"
#include "support/lsp_messages.h"

namespace kelv::lsp {
namespace {

using kelv::testing::concat;
using kelv::testing::did_change;
using kelv::testing::did_open;
using kelv::testing::frame;
using kelv::testing::request;
using kelv::testing::shutdown_request;

// Feeds each body to a core, saying that more is waiting while more messages follow, as
// the loop's reader says while its input holds more.
std::string fed_one_at_a_time(const std::vector<std::string>& bodies) {
  Server server;
  std::string written;
  server.write_bytes = [&written](std::string_view bytes) -> Status {
    written.append(bytes);
    return {};
  };
  ServerCore core(server);
  for (std::size_t i = 0; i < bodies.size() && !core.ended(); ++i) {
    MessageBuffer body{std::make_unique<char[]>(bodies[i].size()), bodies[i].size()};
    std::memcpy(body.bytes.get(), bodies[i].data(), bodies[i].size());
    core.receive(std::move(body), i + 1 < bodies.size());
  }
  core.finish();
  return written;
}

TEST(ServerCore, GivesTheReadLoopsBytesForTheSameMessages) {
  const std::string uri = "file:///a.kelv";
  const std::string large(100000, 'x');  // past the reused arena block
  std::string input = concat({
      request("1", "initialize", R"({"capabilities":{"textDocument":{"synchronization":{},"publishDiagnostics":{}}}})"),
      did_open(uri, "[{a,b@int}]:(1,x)"),
      did_change(uri, "[{a,b@int}]:(1,2"),
      did_change(uri, "[{a,b@int}]:(1,2),(3"),  // published once, after this one
      request("2", "textDocument/hover", R"({"textDocument":{"uri":"file:///a.kelv"},"position":{"line":0,"character":14}})"),
      frame("{not json"),
      did_open("file:///b.kelv", "{a}:(" + large + ")"),
      request("3", "textDocument/formatting", R"({"textDocument":{"uri":"file:///b.kelv"},"options":{}})"),
      did_change(uri, "{a}:(1"),  // due when the input ends
  });
  std::vector<std::string> bodies;
  std::string problem;
  ASSERT_TRUE(kelv::testing::split_frames(input, &bodies, &problem)) << problem;

  kelv::testing::InProcessServer loop;
  std::string expected = loop.send(input);
  ASSERT_NE(expected.find("publishDiagnostics"), std::string::npos);
  EXPECT_EQ(fed_one_at_a_time(bodies), expected);

  // Nothing after a shutdown is read, by either.
  std::string with_shutdown = input + shutdown_request(4) + request("5", "textDocument/hover", "{}");
  bodies.clear();
  ASSERT_TRUE(kelv::testing::split_frames(with_shutdown, &bodies, &problem)) << problem;
  kelv::testing::InProcessServer second;
  EXPECT_EQ(fed_one_at_a_time(bodies), second.send(with_shutdown));
}

}  // namespace
}  // namespace kelv::lsp
