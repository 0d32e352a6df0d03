// The board over HTTP: a thin adapter from the HTTP server library to
// Board::handle. It keeps each connection's memory, header size and body
// size bounded, and all of them together: the bodies being received
// (HttpLimits::bodiesInFlight, 503 past it), each request's time to arrive
// (HttpLimits::request) and the number of connections (past the cap the
// one that has waited longest is dropped, so a newcomer is served). It
// answers what the handler answers, and refuses itself, with a JSON error
// and the connection closed, what the handler must not see: a length that
// is not one number, both a length and a coding, a coding other than
// chunked, too many query arguments, an HTTP/1.1 request without Host.
#pragma once

#include <memory>
#include <string>

#include "board/connections.h"
#include "util/result.h"

namespace board {

class Board;

class HttpServer {
 public:
  // Starts serving board on host:port (port 0: a free one) with its own
  // threads. board must outlive the server.
  static util::Result<std::unique_ptr<HttpServer>> start(Board& board, const std::string& host,
                                                         int port, const HttpLimits& limits = {});
  ~HttpServer();  // stops serving; requests under way are finished first
  int port() const { return port_; }

  struct Daemon;  // the library's state and the server's own, for its callbacks

 private:
  HttpServer() = default;
  std::unique_ptr<Daemon> daemon_;
  int port_ = 0;
};

}  // namespace board
