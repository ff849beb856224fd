/*
 * Loads libcurl at run time and hands out a table of its functions. The first call to
 * curl_library() fills the table by looking up each entry by name, then runs libcurl's global
 * set-up; later calls return the same table.
 */
#include "net/curl_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace orvalin::net {
namespace {

[[noreturn]] void missing(const char* what) {
  std::fprintf(stderr, "orvalin: cannot load libcurl: %s\n",
               what);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  std::abort();
}

// Fn is deduced from the table field, so the symbol takes that field's signature. Nothing checks
// that name and field belong together; a mismatch would still compile.
template <typename Fn>
void resolve(void* handle, const char* name, Fn& out) {
  void* symbol = dlsym(handle, name);
  if (!symbol) missing(name);
  out = reinterpret_cast<Fn>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

CurlLibrary open_library() {
  // The library stays open for the life of the process: transfers may run until exit.
  void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!h) missing(dlerror());  // NOLINT(concurrency-mt-unsafe)
  CurlLibrary lib{};
  resolve(h, "curl_global_init", lib.global_init);
  resolve(h, "curl_easy_init", lib.easy_init);
  resolve(h, "curl_easy_cleanup", lib.easy_cleanup);
  resolve(h, "curl_easy_setopt", lib.easy_setopt);
  resolve(h, "curl_easy_perform", lib.easy_perform);
  resolve(h, "curl_easy_getinfo", lib.easy_getinfo);
  resolve(h, "curl_easy_strerror", lib.easy_strerror);
  resolve(h, "curl_slist_append", lib.slist_append);
  resolve(h, "curl_slist_free_all", lib.slist_free_all);
  resolve(h, "curl_url", lib.url);
  resolve(h, "curl_url_cleanup", lib.url_cleanup);
  resolve(h, "curl_url_set", lib.url_set);
  resolve(h, "curl_url_get", lib.url_get);
  resolve(h, "curl_free", lib.free);
  resolve(h, "curl_getdate", lib.getdate);
  lib.global_init(CURL_GLOBAL_DEFAULT);
  return lib;
}

}  // namespace

const CurlLibrary& curl_library() {
  // A local static is initialised once even when threads arrive together; the others wait, so
  // global_init runs a single time.
  static const CurlLibrary lib = open_library();
  return lib;
}

}  // namespace orvalin::net
