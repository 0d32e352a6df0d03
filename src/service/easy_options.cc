/*
 * Turns one hop into easy-handle options through EasyOptions, which stops calling setopt after the
 * first error and owns the header list. Callers take a Route from routeTo, apply setHeaders before
 * setTransfer, which points the handle at that list, then setTrust and setMethod, and check code()
 * once.
 */
#include "service/easy_options.h"

#include <cstdlib>
#include <tuple>

#include "platform/env.h"
#include "service/curl_url.h"
#include "service/exchange.h"
#include "service/proxy.h"
#include "util/text.h"

namespace service {

Route routeTo(const curl::Api& api, CURLU* url) {
  Route r;
  r.scheme = util::asciiLower(urlPart(api, url, CURLUPART_SCHEME));
  const std::string host = hostOf(api, url);
  const std::string port = urlPart(api, url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  r.proxy = chooseProxy(r.scheme, host, std::atoi(port.c_str()), platform::env);
  r.tls = r.scheme == "https" || util::asciiLower(r.proxy).starts_with("https://");
  return r;
}

void EasyOptions::header(const std::string& line) {
  // On success the returned head already contains the old list, so the old head is released, not
  // freed. On failure the list stays as it was, and out-of-memory is recorded only if no earlier
  // error exists.
  if (curl_slist* grown = api_.slist_append(headers_.get(), line.c_str())) {
    (void)headers_.release();
    headers_.reset(grown);
  } else if (code_ == CURLE_OK) {
    code_ = CURLE_OUT_OF_MEMORY;
  }
}

void setHeaders(EasyOptions& o, const Hop& hop, const Request& request) {
  // An empty value after the colon removes libcurl's own default header.
  o.header("Accept:");
  o.header("Expect:");
  o.header(request.contentType ? "Content-Type: application/json" : "Content-Type:");
  if (hop.assertion) o.header("X-Oktu-Assertion: " + request.assertion);
}

void setTransfer(EasyOptions& o, CURLU* url, const Route& route, long connectMs, Transfer& t,
                 char* errorBuffer) {
  o.set(CURLOPT_ERRORBUFFER, errorBuffer);
  o.set(CURLOPT_CURLU, url);
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_PATH_AS_IS, 1L);
  o.set(CURLOPT_FOLLOWLOCATION, 0L);
  o.set(CURLOPT_PROXY, route.proxy.c_str());
  o.set(CURLOPT_NOPROXY, "");
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  o.set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  o.set(CURLOPT_WRITEFUNCTION, onBody);
  o.set(CURLOPT_WRITEDATA, &t);
  o.set(CURLOPT_HEADERFUNCTION, onHeader);
  o.set(CURLOPT_HEADERDATA, &t);
  o.set(CURLOPT_NOPROGRESS, 0L);
  o.set(CURLOPT_XFERINFOFUNCTION, onProgress);
  o.set(CURLOPT_XFERINFODATA, &t);
  o.set(CURLOPT_HTTPHEADER, o.headers());
  // Peers and their names are always checked. Where the system keeps its own
  // store, the TLS library's defaults are that store.
  o.set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
}

void setTrust(EasyOptions& o, const TrustSources& trusted) {
  auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  // CURL_BLOB_COPY makes libcurl copy the PEM bytes, so this local blob need not outlive setopt.
  curl_blob blob{const_cast<char*>(trusted.pem.data()), trusted.pem.size(), CURL_BLOB_COPY};
  // The same sources apply to the server and to the proxy; an empty file or path is passed as
  // null.
  for (const auto& [file, path, pem] :
       {std::tuple{CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_CAINFO_BLOB},
        std::tuple{CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH, CURLOPT_PROXY_CAINFO_BLOB}}) {
    o.set(file, orNull(trusted.caFile));
    o.set(path, orNull(trusted.caPath));
    if (trusted.usePem) o.set(pem, &blob);
  }
}

void setMethod(EasyOptions& o, const Hop& hop) {
  // A PUT without a body still sends a zero-length body, and a DELETE with a body is posted under
  // its own method name.
  const bool wantsBody = hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH";
  if (hop.body || wantsBody) {
    static const std::string kEmpty;
    const std::string& body = hop.body ? *hop.body : kEmpty;
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    o.set(CURLOPT_POSTFIELDS, body.data());
    if (hop.method != "POST") o.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "HEAD") {
    o.set(CURLOPT_NOBODY, 1L);
  } else {
    o.set(CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") o.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

}  // namespace service
