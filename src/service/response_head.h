// The head of an HTTP response, read line by line as the client hands the
// header lines over (each with its line ending).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

struct ResponseHead {
  long status = 0;    // of the last status line, 0 before one
  bool done = false;  // the header block of a final (non-1xx) response is complete
  std::string location;           // the first Location value, trimmed; "" when none
  std::size_t contentLength = 0;  // as announced, 0 when not or not a plain number
};

// Takes one header line. A status line ("HTTP/...") starts a new block and
// forgets the previous one's Location and Content-Length; the blank line
// ends a block, which is done when its status is 200 or more (an interim
// 1xx block is followed by another). Lines after done (trailers) change
// nothing. Header names match in any case; a Content-Length too large for
// size_t keeps the digits read before the overflow.
void readHeaderLine(ResponseHead& head, std::string_view line);

}  // namespace service
