#include "support/recording_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testsupport {
namespace {

constexpr std::size_t kMaxHead = 1 << 20;     // request line and headers
constexpr std::size_t kMaxBody = 256u << 20;  // a request body
constexpr int kPollMs = 50;                   // how often a waiting loop looks at stopping_

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Sends all of data unless the peer is gone.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Parses the head of a request (up to the blank line) into r.
bool parseHead(std::string_view head, RecordedRequest& r) {
  const std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string_view::npos || last == first) return false;
  r.method = std::string(line.substr(0, first));
  r.target = std::string(line.substr(first + 1, last - first - 1));
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  const std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return "";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  const std::string want = lower(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return lower(h.first) == want; });
}

RecordingService::RecordingService(int port) { listen(port); }

RecordingService::RecordingService(const Issued& tls, int port) {
  tls_ = SSL_CTX_new(TLS_server_method());
  BIO* certs = BIO_new_mem_buf(tls.certPem.data(), static_cast<int>(tls.certPem.size()));
  BIO* key = BIO_new_mem_buf(tls.keyPem.data(), static_cast<int>(tls.keyPem.size()));
  X509* leaf = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  bool ok = tls_ != nullptr && leaf != nullptr && pkey != nullptr &&
            SSL_CTX_use_certificate(tls_, leaf) == 1 && SSL_CTX_use_PrivateKey(tls_, pkey) == 1;
  // The rest of the chain (the authority) goes out with the leaf.
  while (ok) {
    X509* more = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr);
    if (more == nullptr) break;
    SSL_CTX_add_extra_chain_cert(tls_, more);  // owned by the context from here
  }
  ERR_clear_error();
  X509_free(leaf);
  EVP_PKEY_free(pkey);
  BIO_free(certs);
  BIO_free(key);
  if (ok) listen(port);
}

void RecordingService::listen(int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) return;
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RecordingService::~RecordingService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);  // wakes the acceptor's poll
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopCv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has stopped: no worker is added any more.
  for (auto& w : workers_) w.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

std::string RecordingService::base() const { return base("127.0.0.1"); }

std::string RecordingService::base(const std::string& host) const {
  return (tls_ != nullptr ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void RecordingService::onRequest(std::function<Reply(const RecordedRequest&)> script) {
  std::lock_guard<std::mutex> lock(mu_);
  script_ = std::move(script);
}

void RecordingService::enqueue(Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(std::move(reply));
}

std::vector<RecordedRequest> RecordingService::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool RecordingService::waitStopped(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mu_);
  return stopCv_.wait_for(lock, pause, [this] { return stopping_.load(); });
}

void RecordingService::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    const int on = 1;  // head and body go out at once, not after a delayed ACK
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    openFds_.push_back(fd);
    const int n = ++connections_;
    workers_.emplace_back([this, fd, n] { serve(fd, n); });
  }
}

Reply RecordingService::replyFor(const RecordedRequest& request) {
  std::function<Reply(const RecordedRequest&)> script;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!queue_.empty()) {
      Reply r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    script = script_;
  }
  return script ? script(request) : Reply{};
}

void RecordingService::serve(int fd, int connection) {
  // Over TLS the handshake comes first; it blocks, and the destructor's
  // shutdown of the socket ends it.
  SSL* ssl = nullptr;
  if (tls_ != nullptr) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      ++handshakes_;
    } else {
      ++failedHandshakes_;
      SSL_free(ssl);
      ssl = nullptr;
      ERR_clear_error();
      std::lock_guard<std::mutex> lock(mu_);
      openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
      ::close(fd);
      return;
    }
  }
  // Sends all of data unless the peer is gone.
  auto sendOut = [&](std::string_view data) {
    if (ssl == nullptr) return sendAll(fd, data);
    while (!data.empty()) {
      const int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  std::string buffer;
  char chunk[16384];
  // Reads more into buffer; false when the peer closed or the service stops.
  auto readMore = [&]() {
    while (!stopping_) {
      if (ssl == nullptr || SSL_pending(ssl) == 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0) return false;
        if (ready == 0) continue;
      }
      ssize_t n;
      if (ssl != nullptr) {
        n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0 && SSL_get_error(ssl, static_cast<int>(n)) == SSL_ERROR_WANT_READ) continue;
      } else {
        n = ::recv(fd, chunk, sizeof chunk, 0);
      }
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };

  bool open = true;
  while (open) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead || !readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    RecordedRequest request;
    request.connection = connection;
    if (!parseHead(std::string_view(buffer).substr(0, headEnd), request)) break;
    buffer.erase(0, headEnd + 4);
    const std::string lengthText = request.header("Content-Length");
    const std::size_t length =
        lengthText.empty() ? 0 : std::strtoull(lengthText.c_str(), nullptr, 10);
    if (length > kMaxBody) break;
    while (buffer.size() < length) {
      if (!readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
    }

    const Reply reply = replyFor(request);
    if (reply.mode == Reply::Mode::Tunnel && ssl == nullptr) {
      if (sendOut("HTTP/1.1 200 Connection established\r\n\r\n")) {
        tunnel(fd, std::move(buffer), reply.tunnelPort);
      }
      break;
    }
    if (reply.mode == Reply::Mode::NeverAnswer) {
      while (!waitStopped(std::chrono::milliseconds(kPollMs))) {
      }
      break;
    }
    const bool noBody = reply.status == 204 || reply.status == 304;
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    const bool typed = std::any_of(reply.headers.begin(), reply.headers.end(),
                                   [](const auto& h) { return lower(h.first) == "content-type"; });
    if (!typed && !noBody) head += "Content-Type: application/json\r\n";
    if (reply.contentLength && !noBody) {
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    const std::string_view body = noBody ? std::string_view() : std::string_view(reply.body);

    bool sent = sendOut(head);
    switch (reply.mode) {
      case Reply::Mode::HeadersThenStall:
        while (sent && !waitStopped(std::chrono::milliseconds(kPollMs))) {
        }
        open = false;
        break;
      case Reply::Mode::CloseMidBody:
        if (sent) sendOut(body.substr(0, body.size() / 2));
        open = false;
        break;
      case Reply::Mode::Trickle: {
        const std::size_t piece = std::max<std::size_t>(reply.trickleChunk, 1);
        for (std::size_t at = 0; sent && at < body.size(); at += piece) {
          if (at > 0 && waitStopped(reply.trickleDelay)) sent = false;
          if (sent) sent = sendOut(body.substr(at, piece));
        }
        break;
      }
      default:
        sent = sent && sendOut(body);
        break;
    }
    if (!sent || !reply.contentLength || lower(request.header("Connection")) == "close") {
      open = false;
    }
  }
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  std::lock_guard<std::mutex> lock(mu_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void RecordingService::tunnel(int fd, std::string pending, int port) {
  const int up = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (up < 0) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      ::close(up);
      return;
    }
    openFds_.push_back(up);
  }
  bool open = ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              sendAll(up, pending);
  char chunk[16384];
  while (open && !stopping_) {
    pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
    const int ready = ::poll(p, 2, kPollMs);
    if (ready < 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
      open = n > 0 && sendAll(p[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), up), openFds_.end());
  ::close(up);
}

int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace testsupport
