// The HTTP client: checks a request, then follows its redirect chain, one
// transfer a hop on one easy handle and one multi handle (the connection
// cache) for the process. The jobs it is made of are in their own sources:
// the URL's parts (curl_url), setting the handle up for a hop
// (easy_options), reading a response (transfer), waiting on the sockets
// (transfer_loop), which redirects are followed (redirect_policy) and what
// is trusted (trust).
#include "service/exchange.h"

#include <cstdio>
#include <mutex>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "service/curl_api.h"
#include "service/curl_url.h"
#include "service/easy_options.h"
#include "service/redirect_policy.h"
#include "service/request_checks.h"
#include "service/transfer.h"
#include "service/transfer_loop.h"
#include "service/trust.h"

namespace service {
namespace {

std::string secondsText(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

Failure transport(std::string reason) {
  return Failure{Failure::Kind::Transport, std::move(reason)};
}
Failure build(std::string reason) { return Failure{Failure::Kind::Build, std::move(reason)}; }

// The request's URL, parsed, once the request passes the checks made before
// anything is sent.
util::Result<Url, Failure> checkedUrl(const curl::Api& api, const Request& request) {
  Url url(api.url(), UrlDeleter{&api});
  if (!url) return util::fail(build("cannot parse URL: out of memory"));
  const CURLUcode uc = api.url_set(url.get(), CURLUPART_URL, request.url.c_str(),
                                   CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (request.url.find('\0') != std::string::npos || uc != CURLUE_OK) {
    const char* why = uc != CURLUE_OK ? api.url_strerror(uc) : "holds a NUL byte";
    return util::fail(build("parse \"" + request.url + "\": " + why));
  }
  if (!isHttpScheme(urlPart(api, url.get(), CURLUPART_SCHEME))) {
    return util::fail(build("unsupported protocol scheme \"" +
                            urlPart(api, url.get(), CURLUPART_SCHEME) + "\" in \"" + request.url +
                            "\""));
  }
  if (!validEscapes(urlPart(api, url.get(), CURLUPART_PATH))) {
    return util::fail(build("parse \"" + request.url + "\": invalid URL escape in the path"));
  }
  if (!isToken(request.method)) {
    return util::fail(build("invalid method \"" + request.method + "\""));
  }
  if (!validHeaderValue(request.assertion)) {
    return util::fail(build("invalid value for header X-Oktu-Assertion"));
  }
  return url;
}

// Moves url to a redirect's Location; the failure's reason when it cannot go
// there.
util::Status moveTo(const curl::Api& api, CURLU* url, const std::string& location) {
  const CURLUcode rel = api.url_set(url, CURLUPART_URL, location.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (rel != CURLUE_OK) {
    return util::fail("failed to parse Location header \"" + location +
                      "\": " + api.url_strerror(rel));
  }
  if (!isHttpScheme(urlPart(api, url, CURLUPART_SCHEME))) {
    return util::fail("redirect to unsupported protocol scheme \"" +
                      urlPart(api, url, CURLUPART_SCHEME) + "\"");
  }
  return {};
}

class CurlExchanger final : public Exchanger {
 public:
  util::Result<Answer, Failure> exchange(const Request& request) override;
  void limit(Limits limits) {
    std::lock_guard<std::mutex> lock(mu_);
    limits_ = limits;
  }
  void watch(Watcher* watcher) {
    std::lock_guard<std::mutex> lock(mu_);
    watcher_ = watcher;
  }

 private:
  // Loads libcurl, the first time.
  util::Status load();
  // Makes the easy and the multi handle, the first time.
  util::Status start();
  // Follows the chain from url; every hop's answer or failure but a
  // followed redirect's ends it.
  util::Result<Answer, Failure> follow(CURLU* url, const Request& request);
  // Sends one request and reads its response into t; the error when the
  // transfer broke.
  util::Status perform(CURLU* url, const Hop& hop, const Request& request, Transfer& t);
  // The certificates TLS peers are checked against, chosen again only when
  // SSL_CERT_FILE or SSL_CERT_DIR changes.
  const TrustSources& trust();

  std::mutex mu_;
  const curl::Api* api_ = nullptr;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;  // holds the connection cache
  Watches watches_;
  Watcher* watcher_ = nullptr;
  Limits limits_;
  bool trustChosen_ = false;
  std::string trustFile_, trustDir_;  // the variables trust_ was chosen from
  TrustSources trust_;
};

const TrustSources& CurlExchanger::trust() {
  std::string file = platform::env("SSL_CERT_FILE");
  std::string dir = platform::env("SSL_CERT_DIR");
  if (!trustChosen_ || file != trustFile_ || dir != trustDir_) {
    const TrustFiles files{platform::listFolder, platform::readFile, platform::exists,
                           platform::linkTarget};
    trust_ = chooseTrust(platform::env, files);
    trustFile_ = std::move(file);
    trustDir_ = std::move(dir);
    trustChosen_ = true;
  }
  return trust_;
}

util::Status CurlExchanger::load() {
  if (api_ != nullptr) return {};
  const util::Result<const curl::Api*> loaded = curl::api();
  if (!loaded) return util::fail("cannot start the HTTP client: " + loaded.error());
  api_ = *loaded;
  return {};
}

util::Status CurlExchanger::start() {
  if (easy_ != nullptr) return {};
  static const CURLcode global = api_->global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    return util::fail(std::string("cannot start the HTTP client: ") + api_->easy_strerror(global));
  }
  easy_ = api_->easy_init();
  multi_ = api_->multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return util::fail("cannot start the HTTP client");
  api_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Watches::onSocket);
  api_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, &watches_);
  api_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Watches::onTimer);
  api_->multi_setopt(multi_, CURLMOPT_TIMERDATA, &watches_);
  return {};
}

util::Status CurlExchanger::perform(CURLU* url, const Hop& hop, const Request& request,
                                    Transfer& t) {
  api_->easy_reset(easy_);  // keeps the connection cache
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  const Route route = routeTo(*api_, url);
  const TrustSources* trusted = nullptr;
  if (route.tls && !platform::kSystemCertificateStore) {
    trusted = &trust();
    if (!trusted->empty.empty()) return util::fail(trusted->empty);
  }
  EasyOptions o(*api_, easy_);
  setHeaders(o, hop, request);
  setTransfer(o, url, route, static_cast<long>(limits_.connect.count()), t, errorBuffer);
  if (trusted != nullptr) setTrust(o, *trusted);
  setMethod(o, hop);
  if (o.code() != CURLE_OK) {
    return util::fail(std::string("cannot set up the request: ") + api_->easy_strerror(o.code()));
  }

  t.lastMove = Clock::now();
  const Ending end = runTransfer(*api_, multi_, easy_, watches_, t, watcher_);
  if (t.head.status == 0) {
    long status = 0;
    if (api_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
      t.head.status = status;
    }
  }
  if (end.code == CURLE_OK) return {};
  return util::fail(errorBuffer[0] != '\0' ? std::string(errorBuffer)
                    : !end.reason.empty()   ? end.reason
                                            : std::string(api_->easy_strerror(end.code)));
}

util::Result<Answer, Failure> CurlExchanger::follow(CURLU* url, const Request& request) {
  const std::string originalHost = hostOf(*api_, url);
  const std::string originalScheme = urlPart(*api_, url, CURLUPART_SCHEME);
  Hop hop{request.method, request.body, !request.assertion.empty()};
  for (int redirects = 0;; ++redirects) {
    Transfer t;
    t.bodyLimit = request.bodyLimit;
    t.idle = limits_.idle;
    const util::Status sent = perform(url, hop, request, t);
    if (t.stopped) return util::fail(transport("the exchange was stopped"));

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
    if (const util::Status moved = moveTo(*api_, url, t.head.location); !moved) {
      return util::fail(transport(moved.error()));
    }
    // The assertion stays with the original host, and never leaves TLS for
    // plain HTTP, where anyone on the way could read and replay it.
    const bool downgraded =
        originalScheme == "https" && urlPart(*api_, url, CURLUPART_SCHEME) != "https";
    hop = nextHop(hop, t.head.status, hostOf(*api_, url) == originalHost && !downgraded);
  }
}

util::Result<Answer, Failure> CurlExchanger::exchange(const Request& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (const util::Status loaded = load(); !loaded) return util::fail(transport(loaded.error()));
  util::Result<Url, Failure> url = checkedUrl(*api_, request);
  if (!url) return util::fail(url.error());
  if (const util::Status started = start(); !started) return util::fail(transport(started.error()));
  return follow(url->get(), request);
}

}  // namespace

Exchanger& defaultExchanger() {
  // Never destroyed: the handle must outlive every use, also from exit handlers.
  static CurlExchanger& exchanger = *new CurlExchanger;
  return exchanger;
}

void setLimits(Limits limits) { static_cast<CurlExchanger&>(defaultExchanger()).limit(limits); }

void setWatcher(Watcher* watcher) { static_cast<CurlExchanger&>(defaultExchanger()).watch(watcher); }

}  // namespace service
