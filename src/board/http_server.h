// The board over HTTP: a thin adapter from the HTTP server library to
// Board::handle. It keeps each connection's memory, header size, body size
// and idle time bounded, and answers whatever the handler answers.
#pragma once

#include <memory>
#include <string>

#include "util/result.h"

namespace board {

class Board;

class HttpServer {
 public:
  // Starts serving board on host:port (port 0: a free one) with its own
  // threads. board must outlive the server.
  static util::Result<std::unique_ptr<HttpServer>> start(Board& board, const std::string& host,
                                                         int port);
  ~HttpServer();  // stops serving; requests under way are finished first
  int port() const { return port_; }

 private:
  HttpServer() = default;
  struct Daemon;
  Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace board
