// One response as libcurl hands it over: the head read line by line, the
// body kept within its bound (a followed redirect's body dropped), and when
// bytes last moved either way, for the idle bound. Internal to the HTTP
// client: the callbacks are given to the handle with a Transfer as their
// data.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "service/curl_api.h"
#include "service/response_head.h"

namespace service {

using Clock = std::chrono::steady_clock;

struct Transfer {
  std::size_t bodyLimit = 0;
  std::chrono::milliseconds idle{0};

  ResponseHead head;
  bool redirect = false;  // the head is done and is a redirect that is followed
  std::string body;
  bool overLimit = false;
  std::size_t dropped = 0;
  bool idleHit = false;
  bool stopped = false;  // the watcher stopped it
  Clock::time_point lastMove = Clock::now();
  curl_off_t lastDown = 0, lastUp = 0;
};

// CURLOPT_HEADERFUNCTION: one header line into the head.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* transfer);

// CURLOPT_WRITEFUNCTION: body bytes, never more than the limit; taking fewer
// than offered stops the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* transfer);

// CURLOPT_XFERINFOFUNCTION: notes when bytes last moved; the idle bound
// itself is applied by the loop that waits on the sockets.
int onProgress(void* transfer, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);

}  // namespace service
