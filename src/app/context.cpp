/*
 * Parses the embedded configuration and capabilities into one Context and requires a bundled page
 * for each configured window. The large-stack variant runs this on its own thread, with a Job
 * carrying either the Context or the error text back across the join.
 */
#include "app/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include <pthread.h>

#include "shell/bundle.hpp"

namespace orvalin::app {

Context build_context() {
  Context ctx{config::parse_app_config(config::embedded_app_config_json()),
              config::PermissionSet::parse(config::embedded_capabilities_json())};
  for (const auto& w : ctx.config.windows) {
    // A window URL without a dot gets the suffix: "main" is looked up as "main.html", while
    // "index.html" is looked up unchanged.
    std::string page = w.url.find('.') == std::string::npos ? w.url + ".html" : w.url;
    if (!shell::page_bundle().has(page)) throw std::runtime_error("the embedded page bundle has no " + page);
  }
  return ctx;
}

namespace {

struct Job {
  std::optional<Context> ctx;
  std::string error;
};

void* build_job(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->ctx = build_context();
  } catch (const std::exception& e) {
    // An exception leaving a thread's start routine would terminate the process, so its text is
    // kept and ctx stays empty, which the caller tests.
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

Context build_context_on_large_stack() {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  // Lives in this frame, which outlasts the thread because the join comes before the return.
  Job job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kStack) == 0 &&
                 pthread_create(&thread, &attr, build_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.ctx) {
    std::fprintf(stderr, "failed to build the application context: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.ctx);
}

}  // namespace orvalin::app
