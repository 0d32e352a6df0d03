#include "service/transfer.h"

#include <algorithm>
#include <string_view>

#include "service/redirect_policy.h"

namespace service {
namespace {

// Appends without ever holding more than the limit. While growing, the old
// and the new buffer are held together: past half the limit the buffer goes
// straight to the limit, so that the two stay under one and a half times it.
void appendBounded(std::string& body, std::string_view piece, std::size_t limit) {
  const std::size_t needed = body.size() + piece.size();
  if (needed > body.capacity()) {
    std::size_t want = std::max(needed, body.capacity() * 2);
    if (want > limit / 2) want = limit;
    std::string grown;
    grown.reserve(want);
    grown.append(body);
    body.swap(grown);
  }
  body.append(piece);
}

}  // namespace

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto* t = static_cast<Transfer*>(transfer);
  const std::size_t n = size * count;
  t->lastMove = Clock::now();
  const bool wasDone = t->head.done;
  readHeaderLine(t->head, std::string_view(data, n));
  if (!wasDone && t->head.done) t->redirect = followsRedirect(t->head.status, t->head.location);
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto* t = static_cast<Transfer*>(transfer);
  const std::size_t n = size * count;
  t->lastMove = Clock::now();
  if (t->redirect) {
    t->dropped += n;
    return t->dropped > kRedirectBodyLimit ? 0 : n;
  }
  if (t->body.empty() && t->head.contentLength > t->body.capacity()) {
    // Announced: the buffer is made once, at its final size.
    t->body.reserve(std::min(t->head.contentLength, t->bodyLimit));
  }
  const std::size_t room = t->bodyLimit - t->body.size();
  if (n <= room) {
    appendBounded(t->body, std::string_view(data, n), t->bodyLimit);
    return n;
  }
  appendBounded(t->body, std::string_view(data, room), t->bodyLimit);
  t->overLimit = true;
  return room;  // fewer than offered: the transfer stops here
}

int onProgress(void* transfer, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(transfer);
  if (down != t->lastDown || up != t->lastUp) {
    t->lastDown = down;
    t->lastUp = up;
    t->lastMove = Clock::now();
  }
  return 0;
}

}  // namespace service
