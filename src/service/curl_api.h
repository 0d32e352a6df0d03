// libcurl's functions as one table. Where the library is a shared one it is
// loaded when the first exchange asks for the table (curl_api_loaded.cc):
// loading it maps some three dozen libraries (TLS, compression, name
// resolution, ...), which would cost every run several milliseconds at
// start, and commands that send nothing and the tool server's start-up never
// pay for it this way. Where it is linked into the program (the Windows
// build), the table points at the linked functions (curl_api_linked.cc).
// The build picks one of the two sources.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "util/result.h"

namespace service::curl {

struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_free) free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_socket_action) multi_socket_action;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
};

// The library's functions, made ready by the first call; every later call
// gives the same answer. The error says why the library is not there.
util::Result<const Api*> api();

}  // namespace service::curl
