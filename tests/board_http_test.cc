// The board's HTTP server over raw sockets: framing it refuses with one
// well-formed answer and the connection closed (the HTTP library's own
// refusals too), any number of query arguments answered, bodies in flight
// bounded across connections by the bytes received, a deadline and a pace
// for a request to arrive, whom it closes past its connection cap (a
// newcomer served behind stalled connections, a request on its way behind
// a flood), and the Host names it answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/http/connections.h"
#include "board/http/hosts.h"
#include "board/http/http_server.h"
#include "json/json.h"
#include "support/board.h"
#include "support/run.h"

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
  explicit Served(board::HttpLimits limits = {}, const std::vector<std::string>& names = {}) {
    auto s = board::HttpServer::start(*f.board, "127.0.0.1", 0, limits, names);
    if (!s) ADD_FAILURE() << s.error();
    else server = std::move(*s);
  }
  Fixture f;
  std::unique_ptr<board::HttpServer> server;
  int port() const { return server ? server->port() : 0; }
};

// A request with a body: its head (with an assertion when one is given)
// and, apart, its body.
struct Parts {
  std::string head, body;
};

Parts request(const std::string& path, const std::string& body, const std::string& assertion = "") {
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!assertion.empty()) head += "X-Oktu-Assertion: " + assertion + "\r\n";
  return {head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", body};
}

// Clients that keep count connections to the board open, each sending
// opening when it opens and then trickle every interval, and opening
// again when the board closes it (at once, or reopen later), for at most
// 60 s. Answers are read and dropped. lifetimes() are those of the
// connections the board closed.
class Crowd {
 public:
  Crowd(int port, size_t count, std::string opening, std::string trickle = "",
        std::chrono::milliseconds interval = std::chrono::milliseconds(0),
        std::chrono::milliseconds reopen = std::chrono::milliseconds(0))
      : port_(port), opening_(std::move(opening)), trickle_(std::move(trickle)), interval_(interval),
        reopen_(reopen) {
    thread_ = std::thread([this, count] { run(count); });
  }
  ~Crowd() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::chrono::milliseconds> lifetimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lifetimes_;
  }

 private:
  struct Client {
    int fd = -1;
    Clock::time_point opened, sent, closed;
  };
  void open(Client& c) {
    c.fd = dial(port_);
    c.opened = c.sent = Clock::now();
    if (c.fd >= 0 && !opening_.empty()) (void)send(c.fd, opening_.data(), opening_.size(), MSG_NOSIGNAL);
  }
  void run(size_t count) {
    std::vector<Client> clients(count);
    for (Client& c : clients) open(c);
    auto end = Clock::now() + std::chrono::seconds(60);
    while (!stop_ && Clock::now() < end) {
      std::vector<pollfd> polled;
      for (const Client& c : clients) polled.push_back({c.fd, POLLIN, 0});
      poll(polled.data(), polled.size(), 5);
      auto now = Clock::now();
      for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        bool gone = c.fd < 0;
        if (!gone && polled[i].revents) {
          char buf[4096];
          gone = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
        }
        if (gone) {
          if (c.fd >= 0) {
            close(c.fd);
            c.fd = -1;
            c.closed = now;
            std::lock_guard<std::mutex> lock(mutex_);
            lifetimes_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - c.opened));
          }
          if (now - c.closed >= reopen_) open(c);
        } else if (!trickle_.empty() && now - c.sent >= interval_) {
          (void)send(c.fd, trickle_.data(), trickle_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          c.sent = now;
        }
      }
    }
    for (Client& c : clients)
      if (c.fd >= 0) close(c.fd);
  }
  int port_;
  std::string opening_, trickle_;
  std::chrono::milliseconds interval_, reopen_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> lifetimes_;
  std::thread thread_;
};

std::string arguments(int n) {
  std::string q;
  for (int i = 0; i < n; ++i) q += (i ? "&a=" : "a=") + std::to_string(i);
  return q;
}

TEST(BoardHttp, FramingIsReadOneWayOrRefusedAndTheConnectionClosed) {
  Served s;
  ASSERT_TRUE(s.server);
  const std::string report = "POST /api/market/report HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      // The length read as a number: the body reaches the board (401, unsigned).
      {"leading zeros", report + "Content-Length: 00000014\r\n\r\n{\"post_id\":12}", 401, false},
      {"many arguments", "GET /api/market/tags?" + arguments(100) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, false},
      {"too many arguments", "GET /api/market/tags?" + arguments(1000) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414, true},
      {"length and coding", report + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400, true},
      {"space before the colon", report + "Content-Length : 2\r\n\r\n{}", 400, true},
      {"two lengths", report + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x", 400, true},
      {"identity coding", report + "Transfer-Encoding: identity\r\n\r\n{}", 501, true},
      {"gzip then chunked", report + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501, true},
      {"two codings", report + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501, true},
      {"over the body limit", report + "Content-Length: 2000000\r\n\r\n{}", 413, true},
      {"no host", "GET /api/market/tags HTTP/1.1\r\n\r\n", 400, true},
      {"space in the target", "GET /api/market/tags x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, true},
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

// The requests the HTTP library refuses while it reads them, before the
// board sees them: one head, the board's own (its security headers), a
// JSON error and the connection closed, with nothing of the request
// pipelined behind read as a next request.
TEST(BoardHttp, RefusalsWhileReadingAreAnsweredOnceInTheBoardsOwnHead) {
  Served s;
  ASSERT_TRUE(s.server);
  const std::string report = "POST /api/market/report HTTP/1.1\r\nHost: localhost\r\n";
  const std::string tags = "GET /api/market/tags HTTP/1.1\r\nHost: localhost\r\n";
  std::string cookies = "Cookie: c0=v";
  for (int i = 1; i < 5000; ++i) cookies += "; c" + std::to_string(i) + "=v";
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"length not a number", report + "Content-Length: abc\r\n\r\n{}", 400},
      {"signed length", report + "Content-Length: +5\r\n\r\n{}", 400},
      {"length with junk", report + "Content-Length: 1x\r\n\r\n{}", 400},
      {"empty length", report + "Content-Length: \r\n\r\n", 400},
      {"length past 64 bits", report + "Content-Length: 99999999999999999999999\r\n\r\n{}", 413},
      {"5,000 cookies", tags + cookies + "\r\n\r\n", 431},
      {"a header past the connection's memory", tags + "X-Pad: " + std::string(70'000, 'a') + "\r\n\r\n", 431},
      {"a request line past it", "GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 414},
      {"a header line without a colon", tags + "no colon\r\n\r\n", 400},
      {"a chunk size not in hex", report + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400},
      {"HTTP/2.0", "GET /api/market/tags HTTP/2.0\r\nHost: localhost\r\n\r\n", 505},
  };
  const char* once[] = {"\r\nContent-Type: application/json", "\r\nContent-Security-Policy: default-src 'self';",
                        "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nCache-Control: no-store\r\n",
                        "\r\nReferrer-Policy: no-referrer\r\n", "\r\nConnection: close\r\n",
                        "\r\nContent-Length: "};
  for (const auto& c : cases) {
    int fd = dial(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, c.request + tags + "\r\n")) << c.name;
    Received r = receive(fd, 10'000);
    close(fd);
    EXPECT_EQ(statusOf(r.text), c.status) << c.name << ": " << r.text.substr(0, 300);
    EXPECT_EQ(count(r.text, "HTTP/1."), 1u) << c.name << ": " << r.text.substr(0, 1500);
    for (const char* header : once) EXPECT_EQ(count(r.text, header), 1u) << c.name << ": " << header;
    size_t end = r.text.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.name;
    std::string body = r.text.substr(end + 4);
    EXPECT_TRUE(whole(r.text)) << c.name;
    EXPECT_EQ(body.rfind("{\"error\":\"", 0), 0u) << c.name << ": " << body;
    EXPECT_EQ(body.find('}'), body.size() - 1) << c.name << ": " << body;
    EXPECT_TRUE(r.closed) << c.name;
  }
}

TEST(BoardHttp, BodiesInFlightAreChargedByTheBytesReceived) {
  board::HttpLimits limits;
  limits.bodiesInFlight = 1'500'000;
  limits.pace = std::chrono::seconds(20);
  Served s(limits);
  ASSERT_TRUE(s.server);
  const std::string head = "POST /api/market/report HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n";
  // Two heads announce 2,000,000 bytes and send none: that takes nothing.
  int announced[2] = {dial(s.port()), dial(s.port())};
  for (int fd : announced) ASSERT_TRUE(sendAll(fd, head));
  int first = dial(s.port());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(sendAll(first, head + std::string(900'000, ' ')));
  receive(first, 300);  // the first body is being received
  // A second whole body passes the budget: 503 once it has come, and closed.
  int second = dial(s.port());
  ASSERT_GE(second, 0);
  (void)sendAll(second, head + std::string(1'000'000, ' '));
  Received busy = receive(second, 15'000);
  EXPECT_EQ(statusOf(busy.text), 503) << busy.text;
  EXPECT_TRUE(busy.closed);
  close(second);
  // The first finishes and its share comes back: a third fits again.
  ASSERT_TRUE(sendAll(first, std::string(100'000, ' ')));
  EXPECT_EQ(statusOf(receive(first, 15'000, false).text), 400);  // not JSON, as the board reads it
  int third = dial(s.port());
  ASSERT_TRUE(sendAll(third, head + std::string(1'000'000, ' ')));
  EXPECT_EQ(statusOf(receive(third, 15'000, false).text), 400);
  for (int fd : {first, third, announced[0], announced[1]}) close(fd);
}

// Sends pieces gap apart (until the board closes), then reads the answer;
// closedAfter is the time from the first piece to the board's closing.
struct Trickled {
  Received r;
  std::chrono::milliseconds closedAfter{0};
};

Trickled trickle(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
  Trickled t;
  int fd = dial(port);
  if (fd < 0) return t;
  auto start = Clock::now();
  for (size_t i = 0; i < pieces.size() && !t.r.closed; ++i) {
    if (i > 0) {
      Received part = receive(fd, static_cast<int>(gap.count()));
      t.r.text += part.text;
      t.r.closed = part.closed;
      if (t.r.closed) break;
    }
    (void)sendAll(fd, pieces[i]);
  }
  if (!t.r.closed) {
    Received rest = receive(fd, 5000, false);
    t.r.text += rest.text;
    t.r.closed = rest.closed;
  }
  t.closedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  close(fd);
  return t;
}

TEST(BoardHttp, ARequestThatStopsComingIsClosedWellBeforeItsDeadline) {
  board::HttpLimits limits;
  limits.request = std::chrono::seconds(20);
  limits.pace = std::chrono::seconds(1);
  limits.paceBytes = 1024;
  Served s(limits);
  ASSERT_TRUE(s.server);
  const Parts body = request("/api/market/report", "{\"post_id\":\"p_1\",\"reason\":\"spam\"}");
  const Parts big = request("/api/market/report", "{\"a\":\"" + std::string(8000, 'x') + "\"}");
  std::vector<std::string> byteByByte = {request("/api/market/report", std::string(100, ' ')).head};
  byteByByte.resize(40, " ");
  std::vector<std::string> quarters = {big.head};
  for (size_t at = 0; at < big.body.size(); at += 2048) quarters.push_back(big.body.substr(at, 2048));
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int gapMs;
    bool closed;
  } cases[] = {
      {"a byte every 300 ms", byteByByte, 300, true},
      {"a head that stops", {"GET /api/market/tags HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-A: 1\r\n"}, 5000, true},
      {"the body 300 ms after the head", {body.head, body.body}, 300, false},
      {"2 KiB every 500 ms", quarters, 500, false},
  };
  for (const Case& c : cases) {
    Trickled t = trickle(s.port(), c.pieces, std::chrono::milliseconds(c.gapMs));
    EXPECT_EQ(t.r.closed, c.closed) << c.name << ": " << t.r.text.substr(0, 300);
    if (c.closed) {
      EXPECT_EQ(t.r.text, "") << c.name;
      EXPECT_LT(t.closedAfter, std::chrono::seconds(3)) << c.name;
    } else {
      EXPECT_EQ(statusOf(t.r.text), 401) << c.name << ": " << t.r.text.substr(0, 300);
    }
  }
}

// One client trickles 32 bodies that announce 1 MiB, a byte every 500 ms
// and again whenever the board closes one; another client's posts are all
// taken, and every slow body is closed within a few paces.
TEST(BoardHttp, SlowUploadsLeaveOtherClientsWritesServed) {
  board::HttpLimits limits;
  limits.request = std::chrono::seconds(20);
  limits.pace = std::chrono::seconds(1);
  limits.paceBytes = 1024;
  Served s(limits);
  ASSERT_TRUE(s.server);
  Twin poster = s.f.add("poster");
  Crowd slow(s.port(), 32,
             "POST /api/market/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n{", " ",
             std::chrono::milliseconds(500));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int fd = -1;
  int taken = 0;
  for (int i = 0; i < 100; ++i) {
    if (fd < 0) fd = dial(s.port());
    Parts p = request("/api/market/post",
                      "{\"board\":\"knowledge\",\"topic\":\"tips\",\"title\":\"t" + std::to_string(i) +
                          "\",\"body\":\"b\"}",
                      s.f.assertion(poster));
    ASSERT_TRUE(sendAll(fd, p.head + p.body));
    Received r = receive(fd, 10'000, false);
    taken += statusOf(r.text) == 201;
    EXPECT_EQ(statusOf(r.text), 201) << i << ": " << r.text.substr(0, 400);
    if (r.closed) {
      close(fd);
      fd = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(taken, 100);
  if (fd >= 0) close(fd);
  slow.stop();
  std::vector<std::chrono::milliseconds> lived = slow.lifetimes();
  EXPECT_GE(lived.size(), 32u);  // each closed once at least, in 2.8 s
  for (auto l : lived) EXPECT_LT(l, std::chrono::seconds(3));
}

TEST(BoardHttp, ARequestHasADeadline) {
  board::HttpLimits limits;
  limits.request = std::chrono::milliseconds(500);
  Served s(limits);
  ASSERT_TRUE(s.server);
  // Stalled in the header, and in the body.
  for (std::string part : {std::string("GET /api/market/tags HTTP/1.1\r\nHo"),
                           std::string("POST /api/market/report HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{")}) {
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
  ASSERT_TRUE(sendAll(fd, "GET /api/market/tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  Received r = receive(fd, 10'000, false);
  EXPECT_EQ(statusOf(r.text), 200);
  EXPECT_FALSE(r.closed);
  close(fd);
}

// Room for a crowd's sockets and the board's, both in this process.
void raiseFileLimit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2000 && files.rlim_max >= 2000) {
    files.rlim_cur = 2000;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

TEST(BoardHttp, ANewcomerIsServedBehindStalledConnections) {
  raiseFileLimit();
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
  ASSERT_TRUE(sendAll(fd, "GET /api/market/tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto start = Clock::now();
  std::string text = receive(fd, 5000, false).text;
  EXPECT_EQ(statusOf(text), 200) << text;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  close(fd);
  for (int s2 : stalled) close(s2);
}

// Behind a flood of connections opened again as fast as they are closed
// (ones that send a byte and stop, heads that stop halfway) and clients that keep
// their connections alive after an answer, another client's requests, a
// head and its body 300 ms later, are answered.
TEST(BoardHttp, ARequestOnItsWayIsServedBehindAFlood) {
  raiseFileLimit();
  board::HttpLimits limits;
  limits.connections = 256;
  Served s(limits);
  ASSERT_TRUE(s.server);
  Crowd silent(s.port(), 300, "G");
  Crowd halfHeads(s.port(), 80, "GET /api/market/tags HTTP/1.1\r\nHo");
  Crowd keptAlive(s.port(), 20, "GET /api/market/tags HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "", {},
                  std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Parts p = request("/api/market/report", "{\"post_id\":\"p_1\",\"reason\":\"spam\"}");
  int answered = 0;
  const int tries = 20;
  for (int i = 0; i < tries; ++i) {
    Trickled t = trickle(s.port(), {p.head, p.body}, std::chrono::milliseconds(300));
    answered += statusOf(t.r.text) == 401;
  }
  EXPECT_GE(answered, tries * 95 / 100);
  // The flood was there all along: the board kept closing its connections.
  for (Crowd* c : {&silent, &halfHeads, &keptAlive}) {
    c->stop();
    EXPECT_GT(c->lifetimes().size(), 20u);
  }
}

// Whom a newcomer past the cap closes: three connections open (cap 3),
// each in the state its letter and second give (i: new and idle since, k:
// idle after an answer at, h: its head incomplete since, b: its body's
// last bytes at, a: being answered), maybe with bytes waiting on its
// socket, and the newcomer at 10 s.
TEST(BoardConnections, PastTheCapStalledRequestsGoFirstThenTheIdle) {
  using Stage = std::pair<char, double>;
  struct Case {
    const char* name;
    std::vector<Stage> open;
    int dropped;        // its index, or 3 for the newcomer
    int speaking = -1;  // the one with bytes waiting
  } cases[] = {
      {"a stalled head first", {{'i', 1}, {'h', 8.9}, {'b', 9.5}}, 1},
      {"a stalled body first", {{'k', 1}, {'b', 8.9}, {'h', 9.5}}, 1},
      {"the longest stalled", {{'b', 5}, {'h', 3}, {'b', 2}}, 2},
      {"a head stalls sooner than a body", {{'b', 9.5}, {'h', 9.8}, {'i', 1}}, 1},
      {"then the longest idle, new or kept alive", {{'i', 6}, {'k', 4}, {'h', 9.95}}, 1},
      {"not one whose request waits to be read", {{'k', 1}, {'i', 9}, {'i', 5}}, 2, 0},
      {"then the oldest incomplete head", {{'h', 9.95}, {'h', 9.92}, {'b', 9.1}}, 1},
      {"every other request arriving: the newcomer", {{'b', 9.5}, {'i', 0}, {'a', 0}}, 3, 1},
  };
  for (const Case& c : cases) {
    board::HttpLimits limits;
    limits.connections = 3;
    limits.stall = std::chrono::seconds(1);
    limits.headStall = std::chrono::milliseconds(100);
    std::vector<int> dropped;
    board::Connections conns(
        limits, [&](int fd) { dropped.push_back(fd); }, [&](int fd) { return fd == c.speaking; });
    auto at = [](double seconds) {
      return board::Connections::Clock::time_point(
          std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    };
    std::vector<board::Connections::Conn*> open;
    for (size_t i = 0; i < c.open.size(); ++i) {
      auto [kind, when] = c.open[i];
      board::Connections::Conn* conn = conns.opened(static_cast<int>(i), at(kind == 'i' ? when : 0));
      if (kind == 'k') {
        conns.begun(conn, at(0));
        conns.headed(conn, at(0));
        conns.complete(conn);
        conns.answered(conn, at(when));
      } else if (kind != 'i') {
        conns.begun(conn, at(kind == 'h' ? when : 0));
        if (kind != 'h') conns.headed(conn, at(0));
        if (kind == 'b') conns.received(conn, 1, at(when));
        if (kind == 'a') conns.complete(conn);
      }
      open.push_back(conn);
    }
    EXPECT_TRUE(dropped.empty()) << c.name;
    open.push_back(conns.opened(3, at(10)));
    EXPECT_EQ(dropped, std::vector<int>{c.dropped}) << c.name;
    for (auto* conn : open) conns.closed(conn);
  }
}

TEST(BoardHosts, LoopbackTheListenAddressAndGivenNamesAreAnswered) {
  struct Case {
    const char* listen;
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1:7878", true},
      {"127.0.0.1", "127.9.8.7:1", true},
      {"127.0.0.1", "localhost", true},
      {"127.0.0.1", "LocalHost:80", true},
      {"127.0.0.1", "localhost.", true},
      {"127.0.0.1", "twin.board.localhost:8080", true},
      {"127.0.0.1", "[::1]:7878", true},
      {"127.0.0.1", "[0:0:0:0:0:0:0:1]", true},
      {"127.0.0.1", "[::ffff:127.0.0.1]", true},
      {"127.0.0.1", "board.lan", true},
      {"127.0.0.1", "Board.LAN.:9", true},
      {"127.0.0.1", "[fe80::1]", true},
      {"127.0.0.1", "attacker.example", false},
      {"127.0.0.1", "localhost.attacker.example", false},
      {"127.0.0.1", "evillocalhost", false},
      {"127.0.0.1", "sub.board.lan", false},
      {"127.0.0.1", "board.lan.attacker.example", false},
      {"127.0.0.1", "128.0.0.1", false},
      {"127.0.0.1", "2130706433", false},  // a name to this board, not an address
      {"127.0.0.1", "[::2]", false},
      {"127.0.0.1", "::1", false},
      {"127.0.0.1", "[127.0.0.1]", false},
      {"127.0.0.1", "127.0.0.1:x", false},
      {"127.0.0.1", "localhost:80:80", false},
      {"127.0.0.1", "[::1", false},
      {"127.0.0.1", "user@localhost", false},
      {"127.0.0.1", "local host", false},
      {"10.0.0.5", "10.0.0.5:7878", true},
      {"10.0.0.5", "localhost", true},
      {"10.0.0.5", "10.0.0.6", false},
      {"0.0.0.0", "192.168.1.20:7878", true},
      {"0.0.0.0", "[fe80::2]:7878", true},
      {"0.0.0.0", "127.0.0.1", true},
      {"0.0.0.0", "attacker.example", false},
      {"0.0.0.0", "2130706433", false},
  };
  for (const Case& c : cases) {
    board::AllowedHosts hosts(c.listen, {"board.lan", "[fe80::1]"});
    EXPECT_EQ(hosts.allows(c.host), c.allowed) << c.listen << " " << c.host;
  }
  struct Option {
    const char* text;
    std::optional<std::string> name;
  } options[] = {
      {"board.lan", "board.lan"}, {"Board.Lan.", "board.lan"}, {"[FE80::1]", "[fe80::1]"},
      {"board.lan:80", std::nullopt}, {"[::1]:80", std::nullopt}, {"", std::nullopt},
      {"a b", std::nullopt},
  };
  for (const Option& o : options) EXPECT_EQ(board::hostOption(o.text), o.name) << o.text;
}

// The check as served: refused with 421 before the board reads anything.
TEST(BoardHttp, AnotherHostIsRefusedWith421) {
  Served s({}, {"board.lan"});
  ASSERT_TRUE(s.server);
  const std::string tags = "GET /api/market/tags HTTP/1.1\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      {"a loopback name with a port", tags + "Host: localhost:1\r\n\r\n", 200, false},
      {"a given name", tags + "Host: board.lan\r\n\r\n", 200, false},
      {"an empty Host", tags + "Host:\r\n\r\n", 200, false},
      {"HTTP/1.0 without Host", "GET /api/market/tags HTTP/1.0\r\n\r\n", 200, true},
      {"another name", tags + "Host: attacker.example\r\n\r\n", 421, true},
      {"another name on HTTP/1.0", "GET /api/market/tags HTTP/1.0\r\nHost: attacker.example\r\n\r\n", 421, true},
      {"another name with a body",
       "POST /api/market/report HTTP/1.1\r\nHost: attacker.example\r\nContent-Length: 2\r\n\r\n{}", 421, true},
      {"two Hosts", tags + "Host: localhost\r\nHost: attacker.example\r\n\r\n", 400, true},
  };
  for (const Case& c : cases) {
    int fd = dial(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, c.request)) << c.name;
    Received r = receive(fd, 10'000, c.closes);
    close(fd);
    EXPECT_EQ(statusOf(r.text), c.status) << c.name << ": " << r.text.substr(0, 300);
    EXPECT_EQ(r.closed, c.closes) << c.name;
    size_t body = r.text.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << c.name;
    auto decoded = json::decode(r.text.substr(body + 4));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << r.text;
    EXPECT_EQ(decoded->find("error") != nullptr, c.status >= 400) << c.name;
  }
}

// mirkel-board -host NAME: the name answered as, and one with a port refused.
TEST(BoardHttp, TheProgramAnswersAsTheNamesGiven) {
  BoardProcess board({"-host", "board.lan", "-host", "Other.Lan."});
  ASSERT_TRUE(board.started());
  int port = std::stoi(board.base.substr(board.base.rfind(':') + 1));
  for (auto [host, status] : {std::pair{"board.lan:7878", 200}, {"other.lan", 200}, {"third.lan", 421}}) {
    int fd = dial(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, std::string("GET /api/market/tags HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"));
    EXPECT_EQ(statusOf(receive(fd, 10'000, false).text), status) << host;
    close(fd);
  }
  testsupport::RunResult bad = runBoard({"-host", "board.lan:80"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("bad -host board.lan:80: a name without a port\n", 0), 0u) << bad.err;
}

}  // namespace
}  // namespace boardtest
