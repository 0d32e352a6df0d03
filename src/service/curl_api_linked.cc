// The table of libcurl's functions, for a build that links libcurl into the
// program.
#include "service/curl_api.h"

namespace service::curl {

util::Result<const Api*> api() {
  static const Api linked = {
      &::curl_global_init,      &::curl_easy_init,           &::curl_easy_reset,
      &::curl_easy_setopt,      &::curl_easy_getinfo,        &::curl_easy_strerror,
      &::curl_slist_append,     &::curl_slist_free_all,      &::curl_free,
      &::curl_url,              &::curl_url_cleanup,         &::curl_url_get,
      &::curl_url_set,          &::curl_url_strerror,        &::curl_multi_init,
      &::curl_multi_setopt,     &::curl_multi_add_handle,    &::curl_multi_remove_handle,
      &::curl_multi_socket_action, &::curl_multi_info_read,  &::curl_multi_strerror,
  };
  return &linked;
}

}  // namespace service::curl
