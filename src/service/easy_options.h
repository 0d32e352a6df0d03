// Setting the easy handle up for one request of a redirect chain: the
// route (scheme, proxy, whether TLS is spoken), the header lines, the
// callbacks and bounds of the transfer, the certificates trusted and the
// method with its body. Internal to the HTTP client.
#pragma once

#include <memory>
#include <string>

#include "service/curl_api.h"
#include "service/redirect_policy.h"
#include "service/transfer.h"
#include "service/trust.h"

namespace service {

struct Request;

// Where a request goes.
struct Route {
  std::string scheme;  // in lower case
  std::string proxy;   // "" for none
  bool tls = false;    // to the server or to the proxy
};

// The route to url, its proxy chosen from the environment.
Route routeTo(const curl::Api& api, CURLU* url);

// Options set on one easy handle; the first failure is kept and later
// settings are skipped. Holds the header list the handle points at, so it
// must outlive the transfer.
class EasyOptions {
 public:
  EasyOptions(const curl::Api& api, CURL* easy) : api_(api), easy_(easy) {}

  template <class T>
  void set(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = api_.easy_setopt(easy_, option, value);
  }
  // Appends a line to the header list.
  void header(const std::string& line);
  curl_slist* headers() const { return headers_.get(); }
  CURLcode code() const { return code_; }

 private:
  struct ListDeleter {
    const curl::Api* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
  };

  const curl::Api& api_;
  CURL* easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_{nullptr, ListDeleter{&api_}};
  CURLcode code_ = CURLE_OK;
};

// The header lines: none of the library's defaults, the JSON content type
// when the request has one, the assertion when the hop carries it.
void setHeaders(EasyOptions& o, const Hop& hop, const Request& request);

// The URL, the route, the bounds and callbacks of the transfer into t, the
// error text into errorBuffer (CURL_ERROR_SIZE bytes), peers always checked.
void setTransfer(EasyOptions& o, CURLU* url, const Route& route, long connectMs, Transfer& t,
                 char* errorBuffer);

// The certificates peers (the server and an HTTPS proxy) are checked against.
void setTrust(EasyOptions& o, const TrustSources& trusted);

// The method, and the body for the methods that carry one.
void setMethod(EasyOptions& o, const Hop& hop);

}  // namespace service
