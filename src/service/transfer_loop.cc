#include "service/transfer_loop.h"

#include <algorithm>

#include "platform/sockets.h"

namespace service {
namespace {

// The sockets to wait on, as the library last asked.
void waitsFor(const Watches& watches, std::vector<platform::SocketWait>& waits) {
  waits.clear();
  for (const auto& [fd, what] : watches.sockets) {
    waits.push_back({static_cast<int>(fd), what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                     what == CURL_POLL_OUT || what == CURL_POLL_INOUT});
  }
}

// Tells the library which of the sockets are ready.
CURLMcode act(const curl::Api& api, CURLM* multi, const std::vector<platform::SocketWait>& waits,
              int& running) {
  CURLMcode mc = CURLM_OK;
  for (const platform::SocketWait& w : waits) {
    const int bits = (w.readable ? CURL_CSELECT_IN : 0) | (w.writable ? CURL_CSELECT_OUT : 0) |
                     (w.failed ? CURL_CSELECT_ERR : 0);
    if (bits != 0 && mc == CURLM_OK) {
      mc = api.multi_socket_action(multi, static_cast<curl_socket_t>(w.fd), bits, &running);
    }
  }
  return mc;
}

}  // namespace

int Watches::onSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
  auto& list = static_cast<Watches*>(user)->sockets;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.first == s; });
  if (what == CURL_POLL_REMOVE) {
    if (it != list.end()) list.erase(it);
  } else if (it != list.end()) {
    it->second = what;
  } else {
    list.emplace_back(s, what);
  }
  return 0;
}

int Watches::onTimer(CURLM*, long ms, void* user) {
  static_cast<Watches*>(user)->timeoutMs = ms;
  return 0;
}

Ending runTransfer(const curl::Api& api, CURLM* multi, CURL* easy, Watches& watches, Transfer& t,
                   Watcher* watcher) {
  const Ending stopped{CURLE_ABORTED_BY_CALLBACK, "stopped"};
  if (watcher != nullptr && watcher->stopped()) {
    t.stopped = true;
    return stopped;
  }
  CURLMcode mc = api.multi_add_handle(multi, easy);
  if (mc != CURLM_OK) return {CURLE_FAILED_INIT, api.multi_strerror(mc)};
  int running = 1;
  mc = api.multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
  std::vector<platform::SocketWait> waits;
  Ending end;
  while (mc == CURLM_OK && running > 0) {
    // Nothing moving for the idle bound ends the transfer; the wait is cut
    // to a second so that this is looked at.
    if (Clock::now() - t.lastMove >= t.idle) {
      t.idleHit = true;
      end.code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    waitsFor(watches, waits);
    // The watcher's handle goes last, and is taken off before the library
    // hears which of its sockets are ready.
    const std::intptr_t watched = watcher != nullptr ? watcher->handle() : -1;
    if (watched >= 0) waits.push_back({watched, true, false});
    const long wait = watches.timeoutMs < 0 ? 1000 : std::min(watches.timeoutMs, 1000L);
    int ready = wait == 0 ? 0 : platform::waitSockets(waits, static_cast<int>(wait));
    if (ready < 0) {
      end = {CURLE_RECV_ERROR, "waiting for the connection failed"};
      break;
    }
    if (watched >= 0) {
      const platform::SocketWait w = waits.back();
      waits.pop_back();
      if (w.readable || w.failed) {
        --ready;
        watcher->ready();
        if (watcher->stopped()) {
          t.stopped = true;
          end = stopped;
          break;
        }
      }
    }
    // Only the watcher woke: the library's timer is run as when the wait ran
    // out, so that a watcher that keeps waking cannot hold it off.
    mc = ready <= 0 ? api.multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running)
                    : act(api, multi, waits, running);
  }
  if (mc != CURLM_OK && end.code == CURLE_OK) end = {CURLE_FAILED_INIT, api.multi_strerror(mc)};
  if (end.code == CURLE_OK) {
    int left = 0;
    while (CURLMsg* m = api.multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy) end.code = m->data.result;
    }
  }
  api.multi_remove_handle(multi, easy);
  watches.sockets.clear();
  watches.timeoutMs = -1;
  return end;
}

}  // namespace service
