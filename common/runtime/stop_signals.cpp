#include "common/runtime/stop_signals.hpp"

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/runtime/file_calls.hpp"
#include "common/runtime/output_file.hpp"

namespace tal {

namespace {

// The list of open outputs: blocks of entries, a new block appended when
// every entry is taken. Blocks are never freed, so that the stop may walk
// them at any moment.
struct Block {
  static constexpr int kEntries = 64;
  OpenOutputs::Entry entries[kEntries] = {};
  std::atomic<Block*> next{nullptr};
};
Block g_first;

char g_message[2][160];
std::size_t g_message_size[2];
std::atomic<int> g_stopping{0};
std::atomic<bool> g_installed{false};
std::thread::id g_main_id;
#ifndef _WIN32
pthread_t g_main_thread;
#endif

void compose_message(int which, const char* program, const char* signal) {
  std::snprintf(g_message[which], sizeof g_message[which],
                "%s: stopped by %s; the files written keep every whole line written so far\n", program, signal);
  g_message_size[which] = std::strlen(g_message[which]);
}

extern "C" void stop_on_signal(int sig) {
#ifndef _WIN32
  // Made on the main thread, which writes the outputs (the thread rule).
  if (!pthread_equal(pthread_self(), g_main_thread)) {
    pthread_kill(g_main_thread, sig);
    return;
  }
#endif
  if (g_stopping.exchange(1) != 0) return;
  OpenOutputs::finish_all();
  const int which = sig == SIGINT ? 0 : 1;
  file_calls::write_all(2, g_message[which], g_message_size[which]);
  _exit(128 + sig);
}

}  // namespace

OpenOutputs::Entry* OpenOutputs::add(OutputFile* f) {
  for (Block* b = &g_first;;) {
    for (Entry& e : b->entries) {
      OutputFile* expected = nullptr;
      if (e.compare_exchange_strong(expected, f)) return &e;
    }
    Block* next = b->next.load();
    if (next == nullptr) {
      Block* fresh = new Block;
      if (b->next.compare_exchange_strong(next, fresh)) next = fresh;
      else delete fresh;  // another thread appended one: `next` holds it
    }
    b = next;
  }
}

void OpenOutputs::release(Entry* entry) {
  if (entry != nullptr) entry->store(nullptr);
}

void OpenOutputs::finish_all() noexcept {
  for (Block* b = &g_first; b != nullptr; b = b->next.load())
    for (Entry& e : b->entries) {
      OutputFile* f = e.load();
      if (f != nullptr) f->finish_on_signal();
    }
}

bool on_main_thread() { return !g_installed.load() || std::this_thread::get_id() == g_main_id; }

void install_stop_signals(const char* program) {
  compose_message(0, program, "SIGINT");
  compose_message(1, program, "SIGTERM");
  g_main_id = std::this_thread::get_id();
  g_installed.store(true);
#ifdef _WIN32
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
#else
  g_main_thread = pthread_self();
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    // A signal that the caller ignores (a background job of a shell) stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
#endif
}

}  // namespace tal
