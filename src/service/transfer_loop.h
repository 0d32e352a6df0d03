// Running one transfer to its end on the process's multi handle, waiting on
// its sockets here (fewer system calls than the library's own loop) and
// ending it when nothing moves for the idle bound. Internal to the HTTP
// client.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "service/curl_api.h"
#include "service/exchange.h"
#include "service/transfer.h"

namespace service {

// What the library asks to be told about: the sockets of the transfer and
// when it next wants to run whatever happens. Given to the multi handle as
// its socket and timer callbacks' data.
struct Watches {
  std::vector<std::pair<curl_socket_t, int>> sockets;  // socket, CURL_POLL_*
  long timeoutMs = -1;                                 // -1: no timer

  static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*);
  static int onTimer(CURLM*, long ms, void* user);
};

// How a transfer ended: the library's code, and a reason of our own when
// there is one ("" to use the library's).
struct Ending {
  CURLcode code = CURLE_OK;
  std::string reason;
};

// Runs the transfer set up on easy to its end through multi, whose
// callbacks report to watches; t is the transfer's data (t.idleHit is set
// when the idle bound ended it). The watcher, when there is one, is waited
// on too (t.stopped is set when it stopped the transfer).
Ending runTransfer(const curl::Api& api, CURLM* multi, CURL* easy, Watches& watches, Transfer& t,
                   Watcher* watcher = nullptr);

}  // namespace service
