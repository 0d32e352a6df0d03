// The table of libcurl's functions, from the shared library loaded when the
// first exchange asks for it: the program's own build (HTTP and HTTPS alone,
// scripts/build-curl.sh), installed under lib/mirkel beside the program's
// bin folder or in the build tree's lib/mirkel, else the system's.
#include <string>

#include "platform/library.h"
#include "service/curl_api.h"

namespace service::curl {
namespace {

template <class F>
bool load(const platform::Library& lib, const char* name, F& fn, std::string& why) {
  fn = reinterpret_cast<F>(lib.symbol(name));
  if (fn == nullptr && why.empty()) why = std::string("libcurl lacks ") + name;
  return fn != nullptr;
}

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
  const platform::Library& lib = *loaded;
  Api& a = l.api;
  std::string& w = l.why;
  l.ok = load(lib, "curl_global_init", a.global_init, w) &&
         load(lib, "curl_easy_init", a.easy_init, w) &&
         load(lib, "curl_easy_reset", a.easy_reset, w) &&
         load(lib, "curl_easy_setopt", a.easy_setopt, w) &&
         load(lib, "curl_easy_getinfo", a.easy_getinfo, w) &&
         load(lib, "curl_easy_strerror", a.easy_strerror, w) &&
         load(lib, "curl_slist_append", a.slist_append, w) &&
         load(lib, "curl_slist_free_all", a.slist_free_all, w) &&
         load(lib, "curl_free", a.free, w) && load(lib, "curl_url", a.url, w) &&
         load(lib, "curl_url_cleanup", a.url_cleanup, w) &&
         load(lib, "curl_url_get", a.url_get, w) && load(lib, "curl_url_set", a.url_set, w) &&
         load(lib, "curl_url_strerror", a.url_strerror, w) &&
         load(lib, "curl_multi_init", a.multi_init, w) &&
         load(lib, "curl_multi_setopt", a.multi_setopt, w) &&
         load(lib, "curl_multi_add_handle", a.multi_add_handle, w) &&
         load(lib, "curl_multi_remove_handle", a.multi_remove_handle, w) &&
         load(lib, "curl_multi_socket_action", a.multi_socket_action, w) &&
         load(lib, "curl_multi_info_read", a.multi_info_read, w) &&
         load(lib, "curl_multi_strerror", a.multi_strerror, w);
  return l;
}

}  // namespace

util::Result<const Api*> api() {
  static const Loaded loaded = loadAll();
  if (!loaded.ok) return util::fail(loaded.why);
  return &loaded.api;
}

}  // namespace service::curl
