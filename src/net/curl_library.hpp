#pragma once
// libcurl, opened on first use rather than linked. Linked, it loads OpenSSL, GnuTLS, LDAP,
// SASL and SSH libraries into the host at launch and runs their initialisers, about 4 MiB
// that a start without WebDAV or streaming never needs.
#include <curl/curl.h>

namespace orvalin::net {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
  decltype(&::curl_getdate) getdate;
};

// Opened on the first call (any thread); a missing library or symbol ends the program, as
// the dynamic linker would have at launch.
const CurlLibrary& curl_library();

}  // namespace orvalin::net
