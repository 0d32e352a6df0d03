// select() cannot wait on a pipe or a console, so a reader thread reads
// standard input and hands each chunk over, waking the waiting thread
// through a loopback datagram socket that select() can wait on. The thread
// reads the next chunk only once the last was taken, so nothing piles up
// here: what the caller has not asked for stays in the pipe.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/stdio.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

struct Reader {
  CRITICAL_SECTION lock;
  HANDLE room = nullptr;  // auto-reset: the thread may read the next chunk
  SOCKET wake = INVALID_SOCKET;
  HANDLE thread = nullptr;
  std::string bytes;  // read and not yet taken
  bool ended = false;
  std::string error;  // why the input ended, when it was not its end
};

std::string readError(DWORD err) { return "read standard input: " + windows::errorText(err); }

// One read of standard input: n bytes, 0 at its end (the writer closed its
// end of the pipe), or an error.
util::Result<std::size_t> readOnce(char* buf, std::size_t size) {
  DWORD n = 0;
  const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, want, &n, nullptr)) return std::size_t{n};
  const DWORD err = GetLastError();
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::size_t{0};
  return util::fail(readError(err));
}

DWORD WINAPI readLoop(void* data) {
  Reader& r = *static_cast<Reader*>(data);
  std::vector<char> buf(65536);
  while (true) {
    WaitForSingleObject(r.room, INFINITE);
    const util::Result<std::size_t> got = readOnce(buf.data(), buf.size());
    EnterCriticalSection(&r.lock);
    if (got && *got > 0) {
      r.bytes.append(buf.data(), *got);
    } else {
      r.ended = true;
      if (!got) r.error = got.error();
    }
    const bool ended = r.ended;
    LeaveCriticalSection(&r.lock);
    send(r.wake, "w", 1, 0);
    if (ended) return 0;
  }
}

// A datagram socket on the loopback connected to itself: what one end
// sends, the same socket reads.
SOCKET selfSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  u_long nonBlocking = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// The reader, started on first use; nullptr when it could not be (the
// input is then read in the calling thread, and not watched).
Reader* reader() {
  static Reader* const started = []() -> Reader* {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return nullptr;
    auto* r = new Reader;  // lives as long as the thread, to the process's end
    InitializeCriticalSection(&r->lock);
    r->room = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    r->wake = selfSocket();
    if (r->room == nullptr || r->wake == INVALID_SOCKET) return nullptr;
    r->thread = CreateThread(nullptr, 0, readLoop, r, 0, nullptr);
    if (r->thread == nullptr) return nullptr;
    return r;
  }();
  return started;
}

// Takes what the thread handed over, without waiting.
util::Result<StdinRead> take(Reader& r, char* buf, std::size_t size) {
  char drain[64];
  while (recv(r.wake, drain, sizeof drain, 0) > 0) {
  }
  EnterCriticalSection(&r.lock);
  StdinRead got;
  got.n = std::min(size, r.bytes.size());
  std::memcpy(buf, r.bytes.data(), got.n);
  r.bytes.erase(0, got.n);
  const bool left = !r.bytes.empty();
  got.ended = r.ended && !left && got.n == 0;
  const std::string error = got.ended ? r.error : std::string();
  if (!left && got.n > 0) SetEvent(r.room);
  LeaveCriticalSection(&r.lock);
  // What is left keeps the socket readable for the next call.
  if (left) send(r.wake, "w", 1, 0);
  // At the end the thread is past its last read and about to return: let
  // it, so that the process never ends while one of its threads is ending
  // too (under Wine such an exit can lose the program's exit status).
  if (got.ended) WaitForSingleObject(r.thread, 5000);
  if (!error.empty()) return util::fail(error);
  return got;
}

}  // namespace

std::intptr_t stdinHandle() {
  Reader* r = reader();
  return r == nullptr ? -1 : static_cast<std::intptr_t>(r->wake);
}

util::Result<StdinRead> readStdin(char* buf, std::size_t size, bool wait) {
  Reader* r = reader();
  if (r == nullptr) {
    if (!wait) return StdinRead{};
    auto n = readOnce(buf, size);
    if (!n) return util::fail(n.error());
    return StdinRead{*n, *n == 0};
  }
  while (true) {
    auto got = take(*r, buf, size);
    if (!got || got->n > 0 || got->ended || !wait) return got;
    std::vector<SocketWait> waits{{static_cast<std::intptr_t>(r->wake), true, false}};
    if (waitSockets(waits, -1) < 0) return util::fail(readError(static_cast<DWORD>(WSAGetLastError())));
  }
}

}  // namespace platform
