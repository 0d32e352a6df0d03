// Proxy selection: which proxy, if any, a request goes through, decided from
// the proxy variables of the environment. The rules are the program's own,
// applied the same way on every platform, and the HTTP client is told the
// result explicitly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace service {

// Reads one environment variable; "" when it is unset or empty. The
// process environment is platform::env; tests pass a table.
using EnvLookup = std::function<std::string(const char* name)>;

// The proxy for a request to scheme://host:port (host without brackets), or ""
// to connect directly. http uses HTTP_PROXY/http_proxy; https uses
// HTTPS_PROXY/https_proxy alone, going direct when neither is set;
// NO_PROXY/no_proxy lists exceptions; localhost, names under .localhost and
// loopback addresses never go through a proxy.
std::string chooseProxy(std::string_view scheme, std::string_view host, int port,
                        const EnvLookup& env);

}  // namespace service
