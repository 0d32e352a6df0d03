// The tool server's input queue: lines read ahead keep their order, and a
// cancellation ends the request in flight or takes a waiting one out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/input.h"

namespace {

// The input's end, for a queue fed through take().
util::Result<platform::StdinRead> noMoreInput(char*, std::size_t, bool) {
  return platform::StdinRead{0, true};
}

std::string request(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"oktu_get"}})" "\n";
}

std::string cancel(const std::string& requestId) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + requestId +
         R"(,"reason":"x"}})" "\n";
}

// The lines the queue still hands out, to its end.
std::vector<std::string> drain(mcp::Input& in) {
  in.ended();
  std::vector<std::string> out;
  while (auto line = in.next()) out.emplace_back(*line);
  return out;
}

TEST(McpInput, CancellationOfTheRequestInFlight) {
  const std::string modern =
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,)"
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n";
  struct Case {
    std::string inFlight, cancellation;
    bool cancelled;
  } cases[] = {
      {request("1"), cancel("1"), true},
      {request("1"), cancel("1.0"), true},  // the same JSON value
      {request("1e0"), cancel("1"), true},
      {request(R"("a")"), cancel(R"("a")"), true},
      {request("1"), modern, true},
      {request(R"("1")"), cancel("1"), false},  // a string is not a number
      {request("7"), cancel(R"("7")"), false},
      {request("1"), cancel("2"), false},
      {request("null"), cancel("null"), false},
      {R"({"method":"tools/call","params":{"name":"oktu_get"}})" "\n", cancel("null"), false},
      {request("1"), R"({"method":"notifications/cancelled","params":{}})" "\n", false},
      // with an id it is a request, not a cancellation
      {request("1"), R"({"id":5,"method":"notifications/cancelled","params":{"requestId":1}})" "\n", false},
      {request("1"), R"({"method":"notifications/progress","params":{"requestId":1}})" "\n", false},
  };
  for (const Case& c : cases) {
    mcp::Input in(noMoreInput, 0);
    in.take(c.inFlight);
    ASSERT_EQ(in.next(), c.inFlight);
    EXPECT_FALSE(in.cancelled());
    in.take(c.cancellation);
    EXPECT_EQ(in.cancelled(), c.cancelled) << c.inFlight << c.cancellation;
    EXPECT_EQ(in.stopped(), c.cancelled);
    // The cancellation itself takes its turn as a notification does.
    EXPECT_EQ(drain(in), std::vector<std::string>{c.cancellation});
    EXPECT_FALSE(in.cancelled());  // for the next line
  }
}

// Which lines are cancellations and which ids they name are read as the
// decoder reads the line: escapes resolved, the last of a repeated key, and
// a handshake-era line the server refuses (its jsonrpc not a string) still
// naming its id.
TEST(McpInput, CancellationReadsTheLineAsTheDecoderDoes) {
  // A notifications/cancelled line, before and after its method member.
  auto notice = [](const std::string& before, const std::string& after) {
    return "{" + before + R"("method":"notifications/cancelled",)" + after + "}\n";
  };
  const std::string one = R"("params":{"requestId":1})";
  struct Case {
    std::string inFlight, cancellation;
    bool cancelled;
  } cases[] = {
      {request(R"("\u0061")"), cancel(R"("a")"), true},
      {request("1"), notice("", R"("params":{"request\u0049d":1})"), true},
      {request("1"), notice("", R"("params":{"requestId":2,"requestId":1})"), true},
      {request("1"), notice("", R"("params":{"requestId":1,"requestId":2})"), false},
      {request("1"), notice("", R"("params":[1])"), false},
      {request("1"), notice(R"("\u0069d":5,)", one), false},
      {request("1"), notice(R"("jsonrpc":2,)", one), true},
      {R"({"jsonrpc":2,"id":1,"method":"tools/call"})" "\n", cancel("1"), true},
      {R"({"id":1,"method":"tools/call","params":{"_meta":{)"
       R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n",
       cancel("1"), true},
      {request("1"), notice("", R"("params":{"requestId":1})").substr(1), false},
  };
  for (const Case& c : cases) {
    mcp::Input in(noMoreInput, 0);
    in.take(c.inFlight);
    ASSERT_TRUE(in.next());
    in.take(c.cancellation);
    EXPECT_EQ(in.cancelled(), c.cancelled) << c.inFlight << c.cancellation;
  }
}

// Lines that are not requests wait their turn untouched by a cancellation.
TEST(McpInput, CancellationPassesOverLinesThatAreNotRequests) {
  mcp::Input in(noMoreInput, 0);
  in.take(request("1"));
  ASSERT_TRUE(in.next());
  const std::string waiting = "{\"id\":2\n[2]\n\n" + request("2") + request("2");
  in.take(waiting + cancel("2"));
  EXPECT_FALSE(in.cancelled());
  EXPECT_EQ(drain(in), (std::vector<std::string>{"{\"id\":2\n", "[2]\n", "\n", request("2"), cancel("2")}));
}

TEST(McpInput, CancellationOfAWaitingRequest) {
  mcp::Input in(noMoreInput, 0);
  in.take(request("1"));
  ASSERT_TRUE(in.next());
  // Read in one piece with the request it names; one of two equal ids goes.
  in.take(request("2") + request(R"("3")") + request("2") + cancel("2") + cancel("3") + cancel("9"));
  EXPECT_FALSE(in.cancelled());
  EXPECT_EQ(drain(in), (std::vector<std::string>{request(R"("3")"), request("2"), cancel("2"),
                                                 cancel("3"), cancel("9")}));
}

TEST(McpInput, CancellationBeforeItsRequestNamesNothing) {
  mcp::Input in(noMoreInput, 0);
  in.take(cancel("4") + request("4"));
  EXPECT_EQ(drain(in), (std::vector<std::string>{cancel("4"), request("4")}));
}

// The last line may lack its newline; a cancellation there still counts.
TEST(McpInput, EndOfInput) {
  mcp::Input in(noMoreInput, 0);
  in.take(request("1"));
  ASSERT_TRUE(in.next());
  std::string last = cancel("1");
  last.pop_back();
  in.take(request("2") + last.substr(0, 10));
  in.take(last.substr(10));
  EXPECT_FALSE(in.cancelled());
  in.ended();
  EXPECT_TRUE(in.cancelled());
  EXPECT_EQ(drain(in), (std::vector<std::string>{request("2"), last}));
}

TEST(McpInput, ReadingAheadPausesPastItsBound) {
  mcp::Input in(noMoreInput, 42);
  const std::string line = request(R"(")" + std::string(1000, 'i') + R"(")");
  std::size_t lines = 0;
  for (; in.handle() == 42; ++lines) in.take(line);
  EXPECT_EQ(lines, (mcp::kReadAhead + line.size() - 1) / line.size());
  ASSERT_TRUE(in.next());
  EXPECT_EQ(in.handle(), 42);  // below the bound again
  in.take(std::string(mcp::kReadAhead, 'x'));  // a line not yet ended counts too
  EXPECT_EQ(in.handle(), -1);
  in.ended();
  EXPECT_EQ(in.handle(), -1);
}

}  // namespace
