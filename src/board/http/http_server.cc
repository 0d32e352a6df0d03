#include "board/http/http_server.h"

#include <microhttpd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "board/http/handler.h"
#include "platform/server_socket.h"
#include "util/text.h"

namespace board {

struct HttpServer::Daemon {
  Daemon(const HttpLimits& l, AllowedHosts h)
      : limits(l),
        hosts(std::move(h)),
        conns(l, [](int fd) { platform::shutdownSocket(fd); },
              [](int fd) { return platform::socketHasInput(fd); }) {}
  MHD_Daemon* mhd = nullptr;
  Handler handler;
  HttpLimits limits;
  AllowedHosts hosts;
  Connections conns;
  // The sweeper drops connections past their request's deadline.
  std::thread sweeper;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
};

namespace {

using Daemon = HttpServer::Daemon;

Connections::Clock::time_point now() { return Connections::Clock::now(); }

// What a connection's current request has collected so far.
struct Pending {
  std::string uri;  // as sent: the path and the raw query
  std::string body;
  std::size_t arguments = 0;  // &-separated parts of the query
  std::size_t reserved = 0;   // bytes taken from the bodies-in-flight budget
  bool started = false;
  int refusal = 0;  // 413 or 503: the body is dropped and this is answered
};

Connections::Conn* connOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connections::Conn*>(info->socket_context) : nullptr;
}

void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  auto* d = static_cast<Daemon*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = info ? d->conns.opened(info->connect_fd, now()) : nullptr;
  } else if (*socketContext) {
    d->conns.closed(static_cast<Connections::Conn*>(*socketContext));
    *socketContext = nullptr;
  }
}

// The query is read from the copy kept here. The library's own text is cut
// at the "?" (the text passed is the library's writable buffer, and it
// splits the arguments only after this call): it would otherwise spend the
// connection's memory on a record for each argument and, when that runs
// out, stop answering. The request's first line has come.
void* onURI(void* cls, const char* uri, MHD_Connection* connection) {
  if (Connections::Conn* c = connOf(connection)) static_cast<Daemon*>(cls)->conns.begun(c, now());
  Pending* p = new (std::nothrow) Pending;
  if (!p || !uri) return p;
  p->uri = uri;
  if (size_t q = p->uri.find('?'); q != std::string::npos) {
    p->arguments = 1;
    for (size_t i = q + 1; i < p->uri.size(); ++i) p->arguments += p->uri[i] == '&';
    const_cast<char*>(uri)[q + 1] = '\0';
  }
  return p;
}

void onCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  auto* d = static_cast<Daemon*>(cls);
  auto* p = static_cast<Pending*>(*context);
  if (p) d->conns.give(p->reserved);
  delete p;
  *context = nullptr;
  if (Connections::Conn* c = connOf(connection)) d->conns.answered(c, now());
}

// Scripts, styles and requests from the board's own address alone, no
// inline script, no framing, no plugins, no forms, and no assignment of
// strings as HTML.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self';"
    " connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none';"
    " frame-ancestors 'none'; require-trusted-types-for 'script'";

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  if (key) headers->emplace(util::asciiLower(key), value ? value : "");
  return MHD_YES;
}

MHD_Response* responseOf(const HttpResponse& r, bool close) {
  MHD_Response* response = MHD_create_response_from_buffer(
      r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return nullptr;
  MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
  MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  for (const auto& [name, value] : r.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  if (close) MHD_add_response_header(response, "Connection", "close");
  return response;
}

MHD_Result send(Daemon* d, MHD_Connection* connection, const HttpResponse& r, bool close = false) {
  MHD_Response* response = responseOf(r, close);
  if (!response) return MHD_NO;
  MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  if (ok == MHD_YES)
    if (Connections::Conn* c = connOf(connection)) d->conns.complete(c);
  return ok;
}

// A refusal of the request as HTTP: the connection is closed after it, as
// whatever of the body follows cannot be told from a next request.
MHD_Result refuse(Daemon* d, MHD_Connection* connection, int status, const char* message) {
  return send(d, connection, {status, std::string("{\"error\":\"") + message + "\"}"}, true);
}

const char* kTooLarge = "the body is larger than 1 MiB";
const char* kBusy = "too many bodies are being received at once; try again";
const char* kOtherHost =
    "this board does not answer for the name in Host; name it with -host NAME to be answered";

// The answer to a request the library refuses while it reads it, before
// any call of onRequest: the library chooses the status and closes the
// connection after the answer; the board gives it its head and a JSON error.
MHD_Response* onRefused(void* cls, MHD_Connection* connection, unsigned status) {
  auto* d = static_cast<Daemon*>(cls);
  const char* message = "internal error";
  switch (status) {
    case 400: message = "the request is malformed"; break;
    case 413: message = kTooLarge; break;
    case 414: message = "the request line is too long"; break;
    case 431: message = "the request's headers are too large"; break;
    case 505: message = "the HTTP version is not supported"; break;
    default: break;
  }
  MHD_Response* response = nullptr;
  try {
    response = responseOf({static_cast<int>(status), std::string("{\"error\":\"") + message + "\"}"}, true);
  } catch (...) {
    return nullptr;  // out of memory: the library's own answer
  }
  if (response)
    if (Connections::Conn* c = connOf(connection)) d->conns.complete(c);
  return response;
}

// The framing headers of a request as sent: every Content-Length,
// Transfer-Encoding and Host line, and whether a name holds white space
// (as "Content-Length : 5", which the library keeps as another header
// while a proxy in front may read it as the length).
struct Framing {
  std::vector<std::string> lengths, codings, hosts;
  bool spacedName = false;
};

MHD_Result collectFraming(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* f = static_cast<Framing*>(cls);
  std::string name = key ? util::asciiLower(key) : "";
  if (name.find_first_of(" \t") != std::string::npos) f->spacedName = true;
  if (name == "content-length") f->lengths.emplace_back(value ? value : "");
  if (name == "transfer-encoding") f->codings.emplace_back(value ? value : "");
  if (name == "host") f->hosts.emplace_back(value ? value : "");
  return MHD_YES;
}

// The length as a number (leading zeros allowed), or -1 when it is not one
// or is above the body limit.
long long lengthOf(const std::string& text) {
  if (text.empty()) return -1;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > static_cast<long long>(kMaxBody)) return -1;
  }
  return n;
}

// The first call of a request, its headers complete: refuses what the
// handler must not see.
MHD_Result begin(Daemon* d, MHD_Connection* connection, const char* version, Pending* p) {
  p->started = true;
  if (Connections::Conn* c = connOf(connection)) d->conns.headed(c, now());
  if (p->arguments > d->limits.queryArguments)
    return refuse(d, connection, 414, "too many query arguments");
  if (p->uri.find(' ') != std::string::npos)
    return refuse(d, connection, 400, "the request target holds a space");
  Framing f;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collectFraming, &f);
  if (f.spacedName) return refuse(d, connection, 400, "a header name holds white space");
  if (f.hosts.empty() && version && std::strcmp(version, "HTTP/1.1") == 0)
    return refuse(d, connection, 400, "an HTTP/1.1 request needs Host");
  if (f.hosts.size() > 1) return refuse(d, connection, 400, "a request has one Host");
  // An empty Host (allowed when the target names no host) names nothing.
  if (!f.hosts.empty() && !f.hosts[0].empty() && !d->hosts.allows(f.hosts[0]))
    return refuse(d, connection, 421, kOtherHost);
  if (!f.codings.empty()) {
    if (!f.lengths.empty())
      return refuse(d, connection, 400, "a request has Content-Length or Transfer-Encoding, not both");
    if (f.codings.size() > 1 || util::asciiLower(f.codings[0]) != "chunked")
      return refuse(d, connection, 501, "the only transfer coding taken is chunked");
    return MHD_YES;
  }
  if (f.lengths.empty()) return MHD_YES;
  for (const std::string& l : f.lengths)
    if (l != f.lengths[0]) return refuse(d, connection, 400, "two different Content-Length values");
  if (lengthOf(f.lengths[0]) < 0) return refuse(d, connection, 413, kTooLarge);
  return MHD_YES;
}

// A piece of the body: kept while it fits the body limit and the budget,
// which it is charged to as it comes (not as announced, which a client
// may send never).
void collect(Daemon* d, MHD_Connection* connection, Pending* p, const char* upload, size_t size) {
  if (Connections::Conn* c = connOf(connection)) d->conns.received(c, size, now());
  if (p->refusal) return;
  if (p->body.size() + size > kMaxBody) {
    p->refusal = 413;
  } else if (!d->conns.take(size)) {
    p->refusal = 503;
  } else {
    p->reserved += size;
    p->body.append(upload, size);
    return;
  }
  d->conns.give(p->reserved);
  p->reserved = 0;
  p->body = std::string();
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                     const char* version, const char* upload, size_t* uploadSize, void** context) {
  auto* d = static_cast<Daemon*>(cls);
  auto* p = static_cast<Pending*>(*context);
  if (!p) return MHD_NO;  // out of memory: drop the connection
  try {
    if (!p->started) return begin(d, connection, version, p);
    if (*uploadSize > 0) {
      collect(d, connection, p, upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (Connections::Conn* c = connOf(connection)) d->conns.complete(c);
    if (p->refusal == 413) return refuse(d, connection, 413, kTooLarge);
    if (p->refusal == 503) return refuse(d, connection, 503, kBusy);
    HttpRequest request;
    request.method = method ? method : "";
    size_t q = p->uri.find('?');
    request.path = p->uri.substr(0, q);
    if (q != std::string::npos) request.query = p->uri.substr(q + 1);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    request.body = std::move(p->body);
    // The body is no longer in flight: its share comes back before it is
    // answered, so a client that has its answer finds its room again.
    d->conns.give(p->reserved);
    p->reserved = 0;
    return send(d, connection, d->handler(request));
  } catch (...) {
    return send(d, connection, {500, "{\"error\":\"internal error\"}"}, true);
  }
}

void sweep(Daemon* d) {
  std::unique_lock<std::mutex> lock(d->mutex);
  while (!d->stopping) {
    d->wake.wait_for(lock, std::chrono::milliseconds(100));
    d->conns.sweep(now());
  }
}

}  // namespace

util::Result<std::unique_ptr<HttpServer>> HttpServer::start(Board& board, const std::string& host,
                                                           int port, const HttpLimits& limits,
                                                           const std::vector<std::string>& names) {
  return start([&board](const HttpRequest& r) { return board.handle(r); }, host, port, limits,
               names);
}

util::Result<std::unique_ptr<HttpServer>> HttpServer::start(Handler handler, const std::string& host,
                                                           int port, const HttpLimits& limits,
                                                           const std::vector<std::string>& names) {
  std::vector<unsigned char> addr = platform::ipv4SocketAddress(host, port);
  if (addr.empty()) return util::fail("not an IPv4 address and port: " + host + ":" + std::to_string(port));
  std::unique_ptr<HttpServer> server(new HttpServer());
  server->daemon_ = std::make_unique<Daemon>(limits, AllowedHosts(host, names));
  Daemon* d = server->daemon_.get();
  d->handler = std::move(handler);
  // The library's own cap stays above ours, so that past ours a newcomer is
  // still accepted and the longest waiting connection goes instead.
  unsigned cap = static_cast<unsigned>(2 * limits.connections + 16);
  d->mhd = MHD_start_daemon(
      MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, onRequest, d,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<struct sockaddr*>(addr.data()),
      MHD_OPTION_THREAD_POOL_SIZE, 4u,
      MHD_OPTION_CONNECTION_LIMIT, cap,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
      MHD_OPTION_CONNECTION_TIMEOUT, 30u,
      MHD_OPTION_STRICT_FOR_CLIENT, 0,
      MHD_OPTION_URI_LOG_CALLBACK, onURI, d,
      MHD_OPTION_NOTIFY_COMPLETED, onCompleted, d,
      MHD_OPTION_NOTIFY_CONNECTION, onConnection, d,
      MHD_OPTION_ERROR_RESPONSE_CALLBACK, onRefused, d,
      MHD_OPTION_END);
  if (!d->mhd) return util::fail("cannot listen on " + host + ":" + std::to_string(port));
  if (const MHD_DaemonInfo* listening = MHD_get_daemon_info(d->mhd, MHD_DAEMON_INFO_LISTEN_FD))
    platform::acceptOnData(listening->listen_fd);
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d->mhd, MHD_DAEMON_INFO_BIND_PORT);
  server->port_ = info ? info->port : port;
  try {
    d->sweeper = std::thread(sweep, d);
  } catch (...) {
    return util::fail("cannot start the connection sweeper");
  }
  return server;
}

HttpServer::~HttpServer() {
  if (!daemon_) return;
  if (daemon_->sweeper.joinable()) {
    {
      std::lock_guard<std::mutex> lock(daemon_->mutex);
      daemon_->stopping = true;
    }
    daemon_->wake.notify_all();
    daemon_->sweeper.join();
  }
  if (daemon_->mhd) MHD_stop_daemon(daemon_->mhd);
}

}  // namespace board
