#include "service/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sockets.h"
#include "service/curl_api.h"
#include "service/proxy.h"
#include "service/redirect_policy.h"
#include "service/request_checks.h"
#include "service/response_head.h"
#include "service/trust.h"
#include "util/text.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's functions; set by the first exchange, before any other use.
const curl::Api* gCurl = nullptr;

struct UrlDeleter {
  void operator()(CURLU* u) const { gCurl->url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;
struct ListDeleter {
  void operator()(curl_slist* l) const { gCurl->slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;
struct TextDeleter {
  void operator()(char* p) const { gCurl->free(p); }
};

// One part of a parsed URL, or "" when it has none.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (gCurl->url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return "";
  std::unique_ptr<char, TextDeleter> owned(raw);
  return std::string(raw);
}

std::string hostOf(CURLU* url) {
  std::string host = util::asciiLower(urlPart(url, CURLUPART_HOST));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

std::string secondsText(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

// What one response brought while it was read.
struct Transfer {
  std::size_t bodyLimit = 0;
  std::chrono::milliseconds idle{0};

  ResponseHead head;
  bool redirect = false;  // the head is done and is a redirect that is followed
  std::string body;
  bool overLimit = false;
  std::size_t dropped = 0;
  bool idleHit = false;
  Clock::time_point lastMove = Clock::now();
  curl_off_t lastDown = 0, lastUp = 0;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->lastMove = Clock::now();
  const bool wasDone = t->head.done;
  readHeaderLine(t->head, std::string_view(data, n));
  if (!wasDone && t->head.done) t->redirect = followsRedirect(t->head.status, t->head.location);
  return n;
}

// Appends without ever holding more than the limit. While growing, the old
// and the new buffer are held together: past half the limit the buffer goes
// straight to the limit, so that the two stay under one and a half times it.
void appendBounded(std::string& body, std::string_view piece, std::size_t limit) {
  const std::size_t needed = body.size() + piece.size();
  if (needed > body.capacity()) {
    std::size_t want = std::max(needed, body.capacity() * 2);
    if (want > limit / 2) want = limit;
    std::string grown;
    grown.reserve(want);
    grown.append(body);
    body.swap(grown);
  }
  body.append(piece);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->lastMove = Clock::now();
  if (t->redirect) {
    t->dropped += n;
    return t->dropped > kRedirectBodyLimit ? 0 : n;
  }
  if (t->body.empty() && t->head.contentLength > t->body.capacity()) {
    // Announced: the buffer is made once, at its final size.
    t->body.reserve(std::min(t->head.contentLength, t->bodyLimit));
  }
  const std::size_t room = t->bodyLimit - t->body.size();
  if (n <= room) {
    appendBounded(t->body, std::string_view(data, n), t->bodyLimit);
    return n;
  }
  appendBounded(t->body, std::string_view(data, room), t->bodyLimit);
  t->overLimit = true;
  return room;  // fewer than offered: the transfer stops here
}

// Notes when bytes last moved either way; the idle bound itself is applied
// by the loop that waits on the sockets.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (down != t->lastDown || up != t->lastUp) {
    t->lastDown = down;
    t->lastUp = up;
    t->lastMove = Clock::now();
  }
  return 0;
}

Failure transport(std::string reason) {
  return Failure{Failure::Kind::Transport, std::move(reason)};
}
Failure build(std::string reason) { return Failure{Failure::Kind::Build, std::move(reason)}; }

// What the library asks to be told about: the sockets of the transfer and
// when it next wants to run whatever happens.
struct Watches {
  std::vector<std::pair<curl_socket_t, int>> sockets;  // socket, CURL_POLL_*
  long timeoutMs = -1;                                 // -1: no timer

  static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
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

  static int onTimer(CURLM*, long ms, void* user) {
    static_cast<Watches*>(user)->timeoutMs = ms;
    return 0;
  }
};

class CurlExchanger final : public Exchanger {
 public:
  util::Result<Answer, Failure> exchange(const Request& request) override;
  void limit(Limits limits) {
    std::lock_guard<std::mutex> lock(mu_);
    limits_ = limits;
  }

 private:
  // How a transfer ended: the library's code, and a reason of our own when
  // there is one ("" to use the library's).
  struct Ending {
    CURLcode code = CURLE_OK;
    std::string reason;
  };

  // Sends one request and reads its response into t; the error when the
  // transfer broke.
  util::Status perform(CURLU* url, const Hop& hop, const Request& request, Transfer& t);
  // Runs the transfer set up on the handle to its end, waiting on its
  // sockets here (fewer system calls than the library's own loop).
  Ending run(Transfer& t);
  // The certificates TLS peers are checked against, chosen again only when
  // SSL_CERT_FILE or SSL_CERT_DIR changes.
  const TrustSources& trust();

  std::mutex mu_;
  CURL* curl_ = nullptr;
  CURLM* multi_ = nullptr;  // holds the connection cache
  Watches watches_;
  Limits limits_;
  bool trustChosen_ = false;
  std::string trustFile_, trustDir_;  // the variables trust_ was chosen from
  TrustSources trust_;
};

const TrustSources& CurlExchanger::trust() {
  std::string file = platform::env("SSL_CERT_FILE");
  std::string dir = platform::env("SSL_CERT_DIR");
  if (!trustChosen_ || file != trustFile_ || dir != trustDir_) {
    const TrustFiles files{platform::listFolder, platform::readFile, platform::exists};
    trust_ = chooseTrust(platform::env, files);
    trustFile_ = std::move(file);
    trustDir_ = std::move(dir);
    trustChosen_ = true;
  }
  return trust_;
}

CurlExchanger::Ending CurlExchanger::run(Transfer& t) {
  CURLMcode mc = gCurl->multi_add_handle(multi_, curl_);
  if (mc != CURLM_OK) {
    return {CURLE_FAILED_INIT, gCurl->multi_strerror(mc)};
  }
  int running = 1;
  mc = gCurl->multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  std::vector<platform::SocketWait> waits;
  CURLcode rc = CURLE_OK;
  std::string reason;
  while (mc == CURLM_OK && running > 0) {
    // Nothing moving for the idle bound ends the transfer; the wait is cut
    // to a second so that this is looked at.
    if (Clock::now() - t.lastMove >= t.idle) {
      t.idleHit = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    waits.clear();
    for (const auto& [fd, what] : watches_.sockets) {
      waits.push_back({static_cast<int>(fd), what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                       what == CURL_POLL_OUT || what == CURL_POLL_INOUT});
    }
    long wait = watches_.timeoutMs < 0 ? 1000 : std::min(watches_.timeoutMs, 1000L);
    const int ready = wait == 0 ? 0 : platform::waitSockets(waits, static_cast<int>(wait));
    if (ready < 0) {
      reason = "waiting for the connection failed";
      rc = CURLE_RECV_ERROR;
      break;
    }
    if (ready == 0) {
      mc = gCurl->multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      continue;
    }
    for (const platform::SocketWait& w : waits) {
      const int bits = (w.readable ? CURL_CSELECT_IN : 0) | (w.writable ? CURL_CSELECT_OUT : 0) |
                       (w.failed ? CURL_CSELECT_ERR : 0);
      if (bits != 0 && mc == CURLM_OK) {
        mc = gCurl->multi_socket_action(multi_, static_cast<curl_socket_t>(w.fd), bits, &running);
      }
    }
  }
  if (mc != CURLM_OK && rc == CURLE_OK) {
    reason = gCurl->multi_strerror(mc);
    rc = CURLE_FAILED_INIT;
  }
  if (rc == CURLE_OK) {
    int left = 0;
    while (CURLMsg* m = gCurl->multi_info_read(multi_, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl_) rc = m->data.result;
    }
  }
  gCurl->multi_remove_handle(multi_, curl_);
  watches_.sockets.clear();
  watches_.timeoutMs = -1;
  return {rc, std::move(reason)};
}

util::Status CurlExchanger::perform(CURLU* url, const Hop& hop, const Request& request,
                                    Transfer& t) {
  CURL* h = curl_;
  gCurl->easy_reset(h);  // keeps the connection cache
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = gCurl->easy_setopt(h, option, value);
  };

  const std::string scheme = util::asciiLower(urlPart(url, CURLUPART_SCHEME));
  const std::string host = hostOf(url);
  const std::string port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const std::string proxy = chooseProxy(scheme, host, std::atoi(port.c_str()), platform::env);

  List headers;
  auto add = [&](const std::string& line) {
    if (curl_slist* grown = gCurl->slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(grown);
    } else if (rc == CURLE_OK) {
      rc = CURLE_OUT_OF_MEMORY;
    }
  };
  add("Accept:");
  add("Expect:");
  add(request.contentType ? "Content-Type: application/json" : "Content-Type:");
  if (hop.assertion) add("X-Oktu-Assertion: " + request.assertion);

  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_CURLU, url);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &t);
  set(CURLOPT_HTTPHEADER, headers.get());
  // Peers and their names are always checked. Where the system keeps its own
  // store, the TLS library's defaults are that store.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  const bool tls = scheme == "https" || util::asciiLower(proxy).starts_with("https://");
  if (tls && !platform::kSystemCertificateStore) {
    const TrustSources& trusted = trust();
    if (!trusted.empty.empty()) return util::fail(trusted.empty);
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    curl_blob blob{const_cast<char*>(trusted.pem.data()), trusted.pem.size(), CURL_BLOB_COPY};
    for (const auto& [file, path, pem] : {std::tuple{CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_CAINFO_BLOB},
                                          std::tuple{CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH,
                                                     CURLOPT_PROXY_CAINFO_BLOB}}) {
      set(file, orNull(trusted.caFile));
      set(path, orNull(trusted.caPath));
      if (trusted.usePem) set(pem, &blob);
    }
  }

  const bool wantsBody = hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH";
  if (hop.body || wantsBody) {
    static const std::string kEmpty;
    const std::string& body = hop.body ? *hop.body : kEmpty;
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    if (hop.method != "POST") set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (rc != CURLE_OK) {
    return util::fail(std::string("cannot set up the request: ") + gCurl->easy_strerror(rc));
  }

  t.lastMove = Clock::now();
  const Ending end = run(t);
  if (t.head.status == 0) {
    long status = 0;
    if (gCurl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) t.head.status = status;
  }
  if (end.code == CURLE_OK) return {};
  return util::fail(errorBuffer[0] != '\0' ? std::string(errorBuffer)
                    : !end.reason.empty()   ? end.reason
                                            : std::string(gCurl->easy_strerror(end.code)));
}

util::Result<Answer, Failure> CurlExchanger::exchange(const Request& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (gCurl == nullptr) {
    const util::Result<const curl::Api*> loaded = curl::api();
    if (!loaded) return util::fail(transport("cannot start the HTTP client: " + loaded.error()));
    gCurl = *loaded;
  }

  Url url(gCurl->url());
  if (!url) return util::fail(build("cannot parse URL: out of memory"));
  const CURLUcode uc =
      gCurl->url_set(url.get(), CURLUPART_URL, request.url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (request.url.find('\0') != std::string::npos || uc != CURLUE_OK) {
    const char* why = uc != CURLUE_OK ? gCurl->url_strerror(uc) : "holds a NUL byte";
    return util::fail(build("parse \"" + request.url + "\": " + why));
  }
  if (!isHttpScheme(urlPart(url.get(), CURLUPART_SCHEME))) {
    return util::fail(build("unsupported protocol scheme \"" +
                            urlPart(url.get(), CURLUPART_SCHEME) + "\" in \"" + request.url +
                            "\""));
  }
  if (!validEscapes(urlPart(url.get(), CURLUPART_PATH))) {
    return util::fail(build("parse \"" + request.url + "\": invalid URL escape in the path"));
  }
  if (!isToken(request.method)) {
    return util::fail(build("invalid method \"" + request.method + "\""));
  }
  if (!validHeaderValue(request.assertion)) {
    return util::fail(build("invalid value for header X-Oktu-Assertion"));
  }

  if (curl_ == nullptr) {
    static const CURLcode global = gCurl->global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) {
      return util::fail(
          transport(std::string("cannot start the HTTP client: ") + gCurl->easy_strerror(global)));
    }
    curl_ = gCurl->easy_init();
    multi_ = gCurl->multi_init();
    if (curl_ == nullptr || multi_ == nullptr) {
      return util::fail(transport("cannot start the HTTP client"));
    }
    gCurl->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Watches::onSocket);
    gCurl->multi_setopt(multi_, CURLMOPT_SOCKETDATA, &watches_);
    gCurl->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Watches::onTimer);
    gCurl->multi_setopt(multi_, CURLMOPT_TIMERDATA, &watches_);
  }

  const std::string originalHost = hostOf(url.get());
  const std::string originalScheme = urlPart(url.get(), CURLUPART_SCHEME);
  Hop hop{request.method, request.body, !request.assertion.empty()};
  for (int redirects = 0;; ++redirects) {
    Transfer t;
    t.bodyLimit = request.bodyLimit;
    t.idle = limits_.idle;
    const util::Status sent = perform(url.get(), hop, request, t);

    if (t.overLimit) {
      if (request.failOverLimit) {
        return util::fail(
            transport("answer larger than " + std::to_string(request.bodyLimit) + " bytes"));
      }
      return Answer{t.head.status, std::move(t.body), true};
    }
    if (!t.head.done) {
      if (sent) return Answer{t.head.status, std::move(t.body), false};
      if (t.idleHit) return util::fail(transport("no data for " + secondsText(t.idle) + " s"));
      return util::fail(transport(sent.error()));
    }
    if (!t.redirect) return Answer{t.head.status, std::move(t.body), !sent.ok()};

    // A redirect: its body was dropped, and a break while reading it does not matter.
    if (redirects == kMaxRedirects) {
      return util::fail(transport("stopped after " + std::to_string(kMaxRedirects) + " redirects"));
    }
    const CURLUcode rel = gCurl->url_set(url.get(), CURLUPART_URL, t.head.location.c_str(),
                                       CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (rel != CURLUE_OK) {
      return util::fail(transport("failed to parse Location header \"" + t.head.location +
                                  "\": " + gCurl->url_strerror(rel)));
    }
    if (!isHttpScheme(urlPart(url.get(), CURLUPART_SCHEME))) {
      return util::fail(transport("redirect to unsupported protocol scheme \"" +
                                  urlPart(url.get(), CURLUPART_SCHEME) + "\""));
    }
    // The assertion stays with the original host, and never leaves TLS for
    // plain HTTP, where anyone on the way could read and replay it.
    const bool downgraded =
        originalScheme == "https" && urlPart(url.get(), CURLUPART_SCHEME) != "https";
    hop = nextHop(hop, t.head.status, hostOf(url.get()) == originalHost && !downgraded);
  }
}

}  // namespace

Exchanger& defaultExchanger() {
  // Never destroyed: the handle must outlive every use, also from exit handlers.
  static CurlExchanger& exchanger = *new CurlExchanger;
  return exchanger;
}

void setLimits(Limits limits) { static_cast<CurlExchanger&>(defaultExchanger()).limit(limits); }

}  // namespace service
