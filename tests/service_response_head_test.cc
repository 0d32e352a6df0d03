/*
 * Feeds response header lines one by one into readHeaderLine, then checks the status, end flag,
 * Location and Content-Length left in the shared ResponseHead.
 */
#include "service/response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// All lines go to one head in order, so each line is read against the state the earlier ones left.
service::ResponseHead read(const std::vector<std::string>& lines) {
  service::ResponseHead head;
  for (const std::string& line : lines) service::readHeaderLine(head, line);
  return head;
}

TEST(ResponseHead, StatusLocationAndLength) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    long status;
    bool done;
    std::string location;
    std::size_t length;
  } cases[] = {
      {"plain", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"}, 200, true, "", 12},
      {"http/2 status", {"HTTP/2 404\r\n", "\r\n"}, 404, true, "", 0},
      {"not yet ended", {"HTTP/1.1 200 OK\r\n"}, 200, false, "", 0},
      {"interim block first",
       {"HTTP/1.1 100 Continue\r\n", "Location: /old\r\n", "\r\n", "HTTP/1.1 201 Created\r\n",
        "\r\n"},
       201, true, "", 0},
      {"location trimmed, first kept",
       {"HTTP/1.1 302 Found\r\n", "location: \t/next \t\r\n", "Location: /second\r\n", "\r\n"},
       302, true, "/next", 0},
      {"bare line feeds", {"HTTP/1.1 301 Moved\n", "LOCATION:/x\n", "\n"}, 301, true, "/x", 0},
      {"length not a number", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12x\r\n", "\r\n"}, 200, true, "", 0},
      {"length with spaces", {"HTTP/1.1 200 OK\r\n", "content-length:  7 \r\n", "\r\n"}, 200, true, "", 7},
      {"length empty", {"HTTP/1.1 200 OK\r\n", "Content-Length:\r\n", "\r\n"}, 200, true, "", 0},
      {"length past the range keeps the digits before",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999999\r\n", "\r\n"}, 200, true, "",
       9999999999999999999u},
      {"trailers change nothing",
       {"HTTP/1.1 200 OK\r\n", "\r\n", "Location: /late\r\n", "HTTP/1.1 500 x\r\n"}, 200, true, "", 0},
  };
  // Per the rows, a 1xx block is dropped along with its Location. Only the first Location counts,
  // after trimming spaces and tabs, and nothing after the closing blank line changes the head.
  for (const auto& c : cases) {
    const service::ResponseHead head = read(c.lines);
    EXPECT_EQ(head.status, c.status) << c.name;
    EXPECT_EQ(head.done, c.done) << c.name;
    EXPECT_EQ(head.location, c.location) << c.name;
    // A Content-Length with trailing junk or no digits gives 0. Past the range, 19 nines fit a
    // 64-bit size_t but a 20th would overflow, so parsing keeps 9999999999999999999.
    EXPECT_EQ(head.contentLength, c.length) << c.name;
  }
}

}  // namespace
