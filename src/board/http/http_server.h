// The board over HTTP: a thin adapter from the HTTP server library to a
// handler (Board::handle, or the view in front of it). It keeps each
// connection's memory, header size and body size bounded, and all of them
// together: the bodies being received (HttpLimits::bodiesInFlight, by the
// bytes received; 503 past it), each request's time and pace of arrival
// and the number of connections (board/connections.h). It answers what the
// handler answers, and refuses itself, with a JSON error and the
// connection closed, what the handler must not see: a length that is not
// one number, both a length and a coding, a coding other than chunked, too
// many query arguments, an HTTP/1.1 request without Host or with two, and
// (421) a Host the board does not answer as (board/hosts.h). Every answer
// carries the headers that keep a browser from running or framing anything
// of it (Content-Security-Policy, X-Content-Type-Options, no caching, no
// referrer).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/http/connections.h"
#include "board/http/handler.h"
#include "board/http/hosts.h"
#include "util/result.h"

namespace board {

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Starts serving handler on host:port (port 0: a free one) with its own
  // threads; handler is called from several threads at once. names: the
  // names it answers as besides its loopback ones and host (hostOption()).
  static util::Result<std::unique_ptr<HttpServer>> start(Handler handler, const std::string& host,
                                                         int port, const HttpLimits& limits = {},
                                                         const std::vector<std::string>& names = {});
  // The same for board alone. board must outlive the server.
  static util::Result<std::unique_ptr<HttpServer>> start(Board& board, const std::string& host,
                                                         int port, const HttpLimits& limits = {},
                                                         const std::vector<std::string>& names = {});
  ~HttpServer();  // stops serving; requests under way are finished first
  int port() const { return port_; }

  struct Daemon;  // the library's state and the server's own, for its callbacks

 private:
  HttpServer() = default;
  std::unique_ptr<Daemon> daemon_;
  int port_ = 0;
};

}  // namespace board
