/*
 * Opens the shared libcurl on the first request and fills the Api table by symbol lookup, keeping
 * the outcome for the whole process. loadAll tries the library names in turn, then binds the
 * symbols; api hands out the table or the reason loading failed.
 */
#include "service/curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace service::curl {
namespace {

// Only the first missing name is recorded in why, so the message names the symbol that stopped the
// chain.
template <class F>
bool load(void* lib, const char* name, F& fn, std::string& why) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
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
  void* lib = nullptr;
  for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
    // The versioned name is tried first; RTLD_LOCAL keeps libcurl's symbols out of the global
    // namespace.
    lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib != nullptr) break;
  }
  if (lib == nullptr) {
    const char* e = dlerror();
    l.why = std::string("cannot load libcurl: ") + (e != nullptr ? e : "not found");
    return l;
  }
  Api& a = l.api;
  std::string& w = l.why;
  // The && chain stops at the first missing symbol, leaving later entries null and ok false.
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
  return l;  // the library stays loaded for the rest of the run
}

}  // namespace

const Api* api(std::string* why) {
  // The function-local static runs loadAll once, even under concurrent first calls, so a failure
  // also lasts the whole run.
  static const Loaded loaded = loadAll();
  if (!loaded.ok) {
    *why = loaded.why;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace service::curl
