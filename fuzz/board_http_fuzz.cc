// The board's HTTP server over a real socket on 127.0.0.1: one in-memory
// board and server for the whole run, and each input one connection. The
// first byte chooses how the rest is read. 'R' (or anything unknown): the
// bytes are sent as they are. 'S': a request is built from the bytes, to
// reach the framing rules: a query-argument count, Content-Length lines
// (leading zeros, two values, one past the limit, not a number),
// Transfer-Encoding lines (chunked, identity, a list, two), a Host or none,
// and the rest as the body, plain or chunked. After sending, the client
// closes its side and reads the answers. Checked: whatever is
// answered begins with an HTTP/1.1 status line, and the board still answers
// a plain request on a new connection, with credit conserved.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "board/http/handler.h"
#include "board/http/http_server.h"
#include "build_config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  check(fd >= 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
  return fd;
}

// Whether answer holds a whole answer: its head and as many body bytes
// as its Content-Length says.
bool whole(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t at = answer.find("\r\nContent-Length: ");
  if (at == std::string::npos || at > end) return true;
  return answer.size() >= end + 4 + std::strtoull(answer.c_str() + at + 18, nullptr, 10);
}

// Sends data (as much as the board takes) and reads what comes back: until
// the board closes, or 1 s passes, or, once a whole answer is there,
// nothing more comes for 20 ms (the board keeps the connection open after
// an answer). With halfClose the sending side is closed first.
std::string exchange(int port, std::string_view data, bool halfClose) {
  int fd = dial(port);
  for (size_t sent = 0; sent < data.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 500) <= 0) break;
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (halfClose) shutdown(fd, SHUT_WR);
  std::string answer;
  for (int waited = 0; waited < 1000 && answer.size() < (4u << 20);) {
    int wait = whole(answer) ? 20 : 100;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0) {
      if (wait == 20) break;
      waited += wait;
      continue;
    }
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// Reads the structured form: each choice takes one byte (0 when none is left).
struct Bytes {
  std::string_view rest;
  unsigned next() {
    if (rest.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(rest[0]);
    rest.remove_prefix(1);
    return c;
  }
};

std::string built(std::string_view input) {
  Bytes b{input};
  static const char* const kTargets[] = {"/api/market/tags", "/api/market/report", "/api/market/search",
                                         "/api/market/register", "/api/market/feed", "/nowhere"};
  unsigned shape = b.next(), args = b.next() * 8 + b.next() % 8;
  std::string target = kTargets[shape % 6];
  for (unsigned i = 0; i < args; ++i) target += (i ? "&t=" : "?t=") + std::to_string(i % 10);
  std::string body(b.rest);
  std::string head = std::string(shape & 0x80 ? "GET " : "POST ") + target + " HTTP/1.1\r\n";
  if (!(shape & 0x40)) head += "Host: localhost\r\n";
  static const char* const kLengths[] = {"", "%", "000000%", "%\r\nContent-Length: %", "%\r\nContent-Length: 1",
                                         "2000000", "99999999999999999999999", "1x", "-1", " %"};
  static const char* const kCodings[] = {"", "chunked", "identity", "gzip, chunked", "chunked\r\nTransfer-Encoding: chunked",
                                         "Chunked", "chunked, gzip"};
  std::string length = kLengths[b.next() % 10];
  std::string coding = kCodings[b.next() % 7];
  for (size_t at = length.find('%'); at != std::string::npos; at = length.find('%'))
    length.replace(at, 1, std::to_string(body.size()));
  if (!length.empty()) head += "Content-Length: " + length + "\r\n";
  if (!coding.empty()) head += "Transfer-Encoding: " + coding + "\r\n";
  if (coding.find("hunked") != std::string::npos) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    body = (body.empty() ? "" : size + body + "\r\n") + "0\r\n\r\n";
  }
  return head + "\r\n" + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<board::Board> b = [] {
    board::Settings settings;
    settings.audience = std::string(config::kAudience);
    settings.ownerToken = "fuzz-owner";
    auto opened = board::Board::open(settings);
    check(opened.ok());
    return std::move(*opened);
  }();
  static std::unique_ptr<board::HttpServer> server = [] {
    auto s = board::HttpServer::start(*b, "127.0.0.1", 0);
    check(s.ok());
    return std::move(*s);
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  std::string request = input[0] == 'S' ? built(input.substr(1)) : std::string(input.substr(1));
  std::string answer = exchange(server->port(), request, true);
  check(answer.empty() || answer.rfind("HTTP/1.1 ", 0) == 0);
  std::string plain = exchange(server->port(), "GET /api/market/tags HTTP/1.1\r\nHost: localhost\r\n\r\n", false);
  check(plain.rfind("HTTP/1.1 200 ", 0) == 0);
  auto l = b->ledger();
  check(l.held == l.granted && l.negative == 0);
  return 0;
}
