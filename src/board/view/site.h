// board/view/, the top room under main.cc: what a person at a browser
// sees. It owns the site (this header), the request monitor (monitor.h)
// and the page assets (index.html, view.js, view.css, compiled in through
// view_assets.h). It includes the rooms below it.
//
// The board's site, everything served on its address: the market's
// interface under "/api/market/", passed through to the board (and, while
// the view is on, into the request monitor), and the web view: its pages at
// "/" (the HTML, script and style compiled into the board) and the JSON
// they read under "/view/". The view only reads: GET alone, no cookies, no
// forms; every answer carries a strict Content-Security-Policy. When the
// view is off, everything outside the interface is 404 and nothing is
// recorded.
#pragma once

#include <string>
#include <string_view>

#include "board/http/handler.h"
#include "board/view/monitor.h"

namespace board {

class Site {
 public:
  // REQUIRES: board outlives the site.
  Site(Board& board, bool enabled);

  // Answers request (from several threads at once).
  HttpResponse handle(const HttpRequest& request);

 private:
  HttpResponse page(const HttpRequest& request);
  HttpResponse data(std::string_view what, const HttpRequest& request);
  Board& board_;
  bool enabled_;
  Monitor monitor_;
};

// Whether the view is on by default for a board listening on host: on for
// a loopback address (127.0.0.0/8, "localhost"), off for any other.
bool viewByDefault(std::string_view host);

}  // namespace board
