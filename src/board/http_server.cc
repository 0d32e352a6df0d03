/*
 * Serves a Board over HTTP through the server library's callbacks, which one request's Pending
 * record ties together. onURI creates the record as the request line arrives. onRequest is then
 * called first with the headers complete, then once per body piece, then once with no piece, when
 * it builds a Request and queues Board::handle's Response as JSON. onCompleted frees the record.
 * start launches the library's threads with these callbacks, and the destructor stops them.
 */
#include "board/http_server.h"

#include <microhttpd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>

#include "board/handler.h"
#include "platform/signals.h"
#include "util/text.h"

namespace board {

// Keeps the library's daemon for the destructor to stop; the callbacks get the board itself as
// their cls, not this record.
struct HttpServer::Daemon {
  MHD_Daemon* mhd = nullptr;
  Board* board = nullptr;
};

namespace {

// What a connection's current request has collected so far.
struct Pending {
  std::string uri;  // as sent: the path and the raw query
  std::string body;
  bool started = false;
  // Once set it is never cleared, so the last call answers 413 whatever pieces come after.
  bool tooBig = false;
};

// The record returned becomes the request's context for onRequest and onCompleted; nullptr when
// out of memory, which onRequest answers by dropping the connection.
void* onURI(void*, const char* uri, MHD_Connection*) {
  Pending* p = new (std::nothrow) Pending;
  if (p && uri) p->uri = uri;
  return p;
}

// Called whenever the library is done with a request, however it ended, so the record is freed
// here and the context is cleared for the connection's next request.
void onCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Pending*>(*context);
  *context = nullptr;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  // Names are lowered so a handler finds them whatever their case; emplace keeps the first value
  // of a repeated name.
  if (key) headers->emplace(util::asciiLower(key), value ? value : "");
  return MHD_YES;
}

// MUST_COPY lets r go once this returns, and the response may be destroyed right after queuing
// because the library holds it until sent.
MHD_Result send(MHD_Connection* connection, const Response& r) {
  MHD_Response* response = MHD_create_response_from_buffer(
      r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", "application/json; charset=utf-8");
  MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return ok;
}

Response tooLarge() { return {413, "{\"error\":\"the body is larger than 1 MiB\"}"}; }

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                     const char*, const char* upload, size_t* uploadSize, void** context) {
  auto* p = static_cast<Pending*>(*context);
  if (!p) return MHD_NO;  // out of memory: drop the connection
  try {
    if (!p->started) {
      p->started = true;
      // The announced length is checked before any body arrives: more than seven characters is
      // answered 413 at once, otherwise strtoull's value is compared with kMaxBody.
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
      if (length && std::strlen(length) > 7) return send(connection, tooLarge());
      if (length && std::strtoull(length, nullptr, 10) > kMaxBody) return send(connection, tooLarge());
      return MHD_YES;
    }
    // Each piece is consumed by setting *uploadSize to 0; left nonzero, the library would pass the
    // same bytes again.
    if (*uploadSize > 0) {
      // Checked as bytes arrive, not only as announced, since a chunked body carries no
      // Content-Length.
      if (p->body.size() + *uploadSize > kMaxBody)
        p->tooBig = true;
      else
        p->body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    // The last call, with no piece left: answer 413 or hand the request on.
    if (p->tooBig) return send(connection, tooLarge());
    Request request;
    request.method = method ? method : "";
    // Splits at the first '?': "/feed?x=1" gives path "/feed" and query "x=1"; with no '?',
    // substr(0, npos) keeps the whole text as the path.
    size_t q = p->uri.find('?');
    request.path = p->uri.substr(0, q);
    if (q != std::string::npos) request.query = p->uri.substr(q + 1);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    request.body = std::move(p->body);
    return send(connection, static_cast<Board*>(cls)->handle(request));
  } catch (...) {
    // Any exception from building the request or from handle becomes a 500.
    return send(connection, {500, "{\"error\":\"internal error\"}"});
  }
}

}  // namespace

util::Result<std::unique_ptr<HttpServer>> HttpServer::start(Board& board, const std::string& host,
                                                           int port) {
  // The address is checked first, so a bad host fails before any server exists.
  std::vector<unsigned char> addr = platform::ipv4SocketAddress(host, port);
  if (addr.empty()) return util::fail("not an IPv4 address and port: " + host + ":" + std::to_string(port));
  std::unique_ptr<HttpServer> server(new HttpServer());
  server->daemon_ = new Daemon;
  server->daemon_->board = &board;
  // Four pool threads, at most 512 connections, 64 KiB of memory each and a 30-second idle
  // timeout; &board is onRequest's cls.
  server->daemon_->mhd = MHD_start_daemon(
      MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, onRequest, &board,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<struct sockaddr*>(addr.data()),
      MHD_OPTION_THREAD_POOL_SIZE, 4u,
      MHD_OPTION_CONNECTION_LIMIT, 512u,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
      MHD_OPTION_CONNECTION_TIMEOUT, 30u,
      MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_URI_LOG_CALLBACK, onURI, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr,
      MHD_OPTION_END);
  if (!server->daemon_->mhd)
    return util::fail("cannot listen on " + host + ":" + std::to_string(port));
  // With port 0 the port the library bound is read back; the requested one is the fallback.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(server->daemon_->mhd, MHD_DAEMON_INFO_BIND_PORT);
  server->port_ = info ? info->port : port;
  return server;
}

HttpServer::~HttpServer() {
  // The library is stopped before the record goes, so no callback runs on a freed daemon.
  if (daemon_ && daemon_->mhd) MHD_stop_daemon(daemon_->mhd);
  delete daemon_;
}

}  // namespace board
