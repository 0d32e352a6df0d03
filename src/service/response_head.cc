/*
 * Reads the response head one line at a time into a ResponseHead. A status line takes its
 * three-digit code, the first Location is kept, Content-Length is parsed, and a blank line closes
 * a block. The helpers match header names in any case and strip surrounding blanks and line
 * endings. A block stays open across interim 1xx answers.
 */
#include "service/response_head.h"

#include <limits>

namespace service {
namespace {

// REQUIRES: prefix is in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

long statusOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  long status = 0;
  // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 404. With no
  // space, or no digit after it, the status is 0.
  for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() &&
                                  i < space + 4 && line[i] >= '0' && line[i] <= '9';
       ++i) {
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::string_view trimmedValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

// The digits of a Content-Length value, 0 when anything else stands there.
std::size_t lengthOf(std::string_view value) {
  std::size_t length = 0;
  bool digits = false;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      // Stops before length * 10 + 9 could wrap size_t; the digits read so far are kept.
      if (length > (std::numeric_limits<std::size_t>::max() - 9) / 10) break;
      length = length * 10 + static_cast<std::size_t>(c - '0');
      digits = true;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      digits = false;
      break;
    }
  }
  return digits ? length : 0;
}

}  // namespace

void readHeaderLine(ResponseHead& head, std::string_view line) {
  if (head.done) return;  // trailers
  if (line.starts_with("HTTP/")) {
    head.status = statusOf(line);
    // A second status line, as after "100 Continue", starts afresh.
    head.location.clear();
    head.contentLength = 0;
  } else if (line == "\r\n" || line == "\n") {
    // The blank line of a 1xx block, or of one with no status yet, leaves the head open for the
    // next block.
    if (head.status >= 200) head.done = true;
  } else if (startsWithNoCase(line, "location:") && head.location.empty()) {
    head.location = std::string(trimmedValue(line.substr(9)));
  } else if (startsWithNoCase(line, "content-length:")) {
    head.contentLength = lengthOf(line.substr(15));
  }
}

}  // namespace service
