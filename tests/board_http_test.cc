// The board's HTTP server over raw sockets: framing it refuses with one
// well-formed answer and the connection closed, any number of query
// arguments answered, bodies in flight bounded across connections, a
// deadline for a request to arrive, and a newcomer served behind a crowd
// of stalled connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/http_server.h"
#include "board_support.h"

namespace boardtest {
namespace {

using Clock = std::chrono::steady_clock;

// A client socket to 127.0.0.1:port; -1 when it cannot connect.
int dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// What arrives on fd until it closes or ms pass; closed tells which. With
// untilClose false, the reading stops at the first whole answer too.
struct Received {
  std::string text;
  bool closed = false;
};

bool whole(const std::string& text) {
  size_t end = text.find("\r\n\r\n");
  size_t at = text.find("\r\nContent-Length: ");
  if (end == std::string::npos || at == std::string::npos || at > end) return false;
  return text.size() >= end + 4 + std::stoul(text.substr(at + 18, 12));
}

Received receive(int fd, int ms, bool untilClose = true) {
  Received r;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline && (untilClose || !whole(r.text))) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - Clock::now()).count());
    if (poll(&p, 1, left > 0 ? left : 0) <= 0) continue;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.text.append(buf, static_cast<size_t>(n));
  }
  return r;
}

int statusOf(const std::string& text) {
  return text.rfind("HTTP/1.1 ", 0) == 0 && text.size() >= 12 ? std::stoi(text.substr(9, 3)) : 0;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Served {
  explicit Served(board::HttpLimits limits = {}) {
    auto s = board::HttpServer::start(*f.board, "127.0.0.1", 0, limits);
    if (!s) ADD_FAILURE() << s.error();
    else server = std::move(*s);
  }
  Fixture f;
  std::unique_ptr<board::HttpServer> server;
  int port() const { return server ? server->port() : 0; }
};

std::string arguments(int n) {
  std::string q;
  for (int i = 0; i < n; ++i) q += (i ? "&a=" : "a=") + std::to_string(i);
  return q;
}

TEST(BoardHttp, FramingIsReadOneWayOrRefusedAndTheConnectionClosed) {
  Served s;
  ASSERT_TRUE(s.server);
  const std::string report = "POST /api/market/report HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      // The length read as a number: the body reaches the board (401, unsigned).
      {"leading zeros", report + "Content-Length: 00000014\r\n\r\n{\"post_id\":12}", 401, false},
      {"many arguments", "GET /api/market/tags?" + arguments(100) + " HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
      {"too many arguments", "GET /api/market/tags?" + arguments(1000) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
      {"length and coding", report + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400, true},
      {"space before the colon", report + "Content-Length : 2\r\n\r\n{}", 400, true},
      {"two lengths", report + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x", 400, true},
      {"identity coding", report + "Transfer-Encoding: identity\r\n\r\n{}", 501, true},
      {"gzip then chunked", report + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501, true},
      {"two codings", report + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501, true},
      {"over the body limit", report + "Content-Length: 2000000\r\n\r\n{}", 413, true},
      {"no host", "GET /api/market/tags HTTP/1.1\r\n\r\n", 400, true},
      {"space in the target", "GET /api/market/tags x HTTP/1.1\r\nHost: x\r\n\r\n", 400, true},
      {"chunked", report + "Transfer-Encoding: Chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 401, false},
  };
  for (const auto& c : cases) {
    int fd = dial(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, c.request)) << c.name;
    Received r = receive(fd, 10'000, c.closes);
    close(fd);
    EXPECT_EQ(statusOf(r.text), c.status) << c.name << ": " << r.text.substr(0, 300);
    // One head, and a JSON error for a refusal.
    EXPECT_EQ(count(r.text, "\r\nDate: "), 1u) << c.name << ": " << r.text.substr(0, 600);
    EXPECT_EQ(count(r.text, "\r\nContent-Length: "), 1u) << c.name;
    EXPECT_EQ(c.status >= 400, r.text.find("\"error\":") != std::string::npos) << c.name;
    EXPECT_EQ(r.closed, c.closes) << c.name;
  }
}

TEST(BoardHttp, BodiesInFlightAreBoundedAcrossConnections) {
  board::HttpLimits limits;
  limits.bodiesInFlight = 1'500'000;
  Served s(limits);
  ASSERT_TRUE(s.server);
  const std::string head = "POST /api/market/report HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
  int first = dial(s.port());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(sendAll(first, head + std::string(900'000, ' ')));
  receive(first, 300);  // the first body is being received
  int second = dial(s.port());
  ASSERT_GE(second, 0);
  ASSERT_TRUE(sendAll(second, head));
  Received busy = receive(second, 5000);
  EXPECT_EQ(statusOf(busy.text), 503) << busy.text;
  EXPECT_TRUE(busy.closed);
  close(second);
  // The first finishes and its share comes back: a third fits again.
  ASSERT_TRUE(sendAll(first, std::string(100'000, ' ')));
  EXPECT_EQ(statusOf(receive(first, 15'000, false).text), 400);  // not JSON, as the board reads it
  int third = dial(s.port());
  ASSERT_TRUE(sendAll(third, head + std::string(1'000'000, ' ')));
  EXPECT_EQ(statusOf(receive(third, 15'000, false).text), 400);
  close(first);
  close(third);
}

TEST(BoardHttp, ARequestHasADeadline) {
  board::HttpLimits limits;
  limits.request = std::chrono::milliseconds(500);
  Served s(limits);
  ASSERT_TRUE(s.server);
  // Stalled in the header, and in the body.
  for (std::string part : {std::string("GET /api/market/tags HTTP/1.1\r\nHo"),
                           std::string("POST /api/market/report HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{")}) {
    int fd = dial(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, part));
    auto start = Clock::now();
    Received r = receive(fd, 10'000);
    EXPECT_TRUE(r.closed) << part;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << part;
    close(fd);
  }
  // One that arrives in time is answered, and keeps its connection.
  int fd = dial(s.port());
  ASSERT_TRUE(sendAll(fd, "GET /api/market/tags HTTP/1.1\r\nHost: x\r\n\r\n"));
  Received r = receive(fd, 10'000, false);
  EXPECT_EQ(statusOf(r.text), 200);
  EXPECT_FALSE(r.closed);
  close(fd);
}

TEST(BoardHttp, ANewcomerIsServedBehindStalledConnections) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2000 && files.rlim_max >= 2000) {
    files.rlim_cur = 2000;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  Served s;
  ASSERT_TRUE(s.server);
  std::vector<int> stalled;
  for (int i = 0; i < 520; ++i) {
    int fd = dial(s.port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(sendAll(fd, "GET /api/market/tags HTTP/1.1\r\nHo"));
    stalled.push_back(fd);
  }
  receive(stalled.back(), 200);  // the board has taken them in
  int fd = dial(s.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "GET /api/market/tags HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto start = Clock::now();
  std::string text = receive(fd, 5000, false).text;
  EXPECT_EQ(statusOf(text), 200) << text;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  close(fd);
  for (int s2 : stalled) close(s2);
}

}  // namespace
}  // namespace boardtest
