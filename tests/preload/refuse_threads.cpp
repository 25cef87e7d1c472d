// Loaded into a program with LD_PRELOAD: lets the first REFUSE_THREADS_AFTER
// calls of pthread_create through (none when unset) and refuses every later
// one with EAGAIN, as the system does when the user's processes reach their
// limit (ulimit -u), which does not bind the superuser the tests may run as.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static std::atomic<int> calls{0};
  const char* after = std::getenv("REFUSE_THREADS_AFTER");
  if (calls.fetch_add(1) >= (after != nullptr ? std::atoi(after) : 0)) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
