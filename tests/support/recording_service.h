// A local HTTP service on 127.0.0.1 for tests: it records every request
// exactly as it arrived and answers each from a script, including answers
// that misbehave (never answer, stall, close early, trickle). It speaks
// plain HTTP, or TLS with a certificate the test gives it, and as a proxy
// it records CONNECT requests and tunnels them to a local port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_authority.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace testsupport {

struct RecordedRequest {
  std::string method;   // as on the request line
  std::string target;   // the request target, byte for byte
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;
  int connection = 0;   // 1 for the first connection accepted, and so on

  // The first header of that name (case-insensitive), or "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct Reply {
  enum class Mode {
    Normal,            // status line, headers, Content-Length, body
    NeverAnswer,       // read the request, send nothing, keep the connection open
    HeadersThenStall,  // headers with a Content-Length, then nothing
    CloseMidBody,      // headers, half the body, then close
    Trickle,           // the body in small pieces with a pause between them
    Tunnel,            // 200 to a CONNECT, then bytes both ways to 127.0.0.1:tunnelPort
  };
  int status = 200;
  std::string body = "{}";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers (Location, ...)
  Mode mode = Mode::Normal;
  std::size_t trickleChunk = 1024;                     // Trickle: bytes a piece
  std::chrono::milliseconds trickleDelay{10};          // Trickle: pause between pieces
  bool contentLength = true;                           // send Content-Length (else close-delimited)
  int tunnelPort = 0;                                  // Tunnel: where to
};

class RecordingService {
 public:
  // Listens on 127.0.0.1 on the given port (0: a free one); every request
  // gets 200 {} until a script is set. port() is 0 when listening failed.
  explicit RecordingService(int port = 0);
  // The same over TLS with this certificate and key; port() is 0 when they
  // do not make a TLS server.
  explicit RecordingService(const Issued& tls, int port = 0);
  ~RecordingService();  // stops at once, also while a reply stalls
  RecordingService(const RecordingService&) = delete;
  RecordingService& operator=(const RecordingService&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:<port>" ("https://..." over TLS)
  std::string base(const std::string& host) const;  // the same with another host name

  // Answers every request with the function's reply.
  void onRequest(std::function<Reply(const RecordedRequest&)> script);
  // Answers the next requests with these replies in turn (then the script).
  void enqueue(Reply reply);

  std::vector<RecordedRequest> requests() const;
  int connections() const { return connections_.load(); }
  // TLS: handshakes completed, and connections whose handshake failed.
  int handshakes() const { return handshakes_.load(); }
  int failedHandshakes() const { return failedHandshakes_.load(); }

  // Acts as an HTTP proxy too: absolute-form targets are recorded as they
  // are, and a CONNECT answered with a Tunnel reply is tunnelled.

 private:
  void acceptLoop();
  void listen(int port);
  void serve(int fd, int connection);
  void tunnel(int fd, std::string pending, int port);
  Reply replyFor(const RecordedRequest& request);
  bool waitStopped(std::chrono::milliseconds pause);  // true once stopping

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
  std::atomic<int> failedHandshakes_{0};
  SSL_CTX* tls_ = nullptr;
  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  std::vector<RecordedRequest> requests_;
  std::deque<Reply> queue_;
  std::function<Reply(const RecordedRequest&)> script_;
  std::vector<int> openFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on (one just bound and closed).
int closedPort();

}  // namespace testsupport
