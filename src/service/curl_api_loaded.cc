// The table of libcurl's functions, from the shared library loaded when the
// first exchange asks for it: the program's own build (HTTP and HTTPS alone,
// scripts/build-curl.sh), installed under lib/mirkel beside the program's
// bin folder or in the build tree's lib/mirkel, else the system's.
#include <iterator>
#include <string>
#include <type_traits>

#include "platform/library.h"
#include "service/curl_api.h"

namespace service::curl {
namespace {

// Where the address of one symbol goes in the table.
struct Symbol {
  const char* name;
  void (*store)(Api& api, void* address);
};

template <auto member>
void store(Api& api, void* address) {
  api.*member = reinterpret_cast<std::remove_reference_t<decltype(api.*member)>>(address);
}

constexpr Symbol kSymbols[] = {
    {"curl_global_init", store<&Api::global_init>},
    {"curl_easy_init", store<&Api::easy_init>},
    {"curl_easy_reset", store<&Api::easy_reset>},
    {"curl_easy_setopt", store<&Api::easy_setopt>},
    {"curl_easy_getinfo", store<&Api::easy_getinfo>},
    {"curl_easy_strerror", store<&Api::easy_strerror>},
    {"curl_slist_append", store<&Api::slist_append>},
    {"curl_slist_free_all", store<&Api::slist_free_all>},
    {"curl_free", store<&Api::free>},
    {"curl_url", store<&Api::url>},
    {"curl_url_cleanup", store<&Api::url_cleanup>},
    {"curl_url_get", store<&Api::url_get>},
    {"curl_url_set", store<&Api::url_set>},
    {"curl_url_strerror", store<&Api::url_strerror>},
    {"curl_multi_init", store<&Api::multi_init>},
    {"curl_multi_setopt", store<&Api::multi_setopt>},
    {"curl_multi_add_handle", store<&Api::multi_add_handle>},
    {"curl_multi_remove_handle", store<&Api::multi_remove_handle>},
    {"curl_multi_socket_action", store<&Api::multi_socket_action>},
    {"curl_multi_info_read", store<&Api::multi_info_read>},
    {"curl_multi_strerror", store<&Api::multi_strerror>},
};
static_assert(std::size(kSymbols) * sizeof(void (*)()) == sizeof(Api),
              "a row for each member of Api");

struct Loaded {
  Api api{};
  std::string why;
  bool ok = false;
};

Loaded loadAll() {
  Loaded l;
  const util::Result<platform::Library> loaded = platform::loadLibrary(
      {"$ORIGIN/../lib/mirkel/libcurl.so.4", "$ORIGIN/lib/mirkel/libcurl.so.4", "libcurl.so.4",
       "libcurl.so"});
  if (!loaded) {
    l.why = "cannot load libcurl: " + loaded.error();
    return l;
  }
  for (const Symbol& symbol : kSymbols) {
    void* address = loaded->symbol(symbol.name);
    if (address == nullptr) {
      l.why = std::string("libcurl lacks ") + symbol.name;
      return l;
    }
    symbol.store(l.api, address);
  }
  l.ok = true;
  return l;
}

}  // namespace

util::Result<const Api*> api() {
  static const Loaded loaded = loadAll();
  if (!loaded.ok) return util::fail(loaded.why);
  return &loaded.api;
}

}  // namespace service::curl
