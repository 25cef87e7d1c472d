#pragma once
// The stop of a run on SIGINT or SIGTERM: the whole lines of every output
// open at that moment are written, each output is renamed to its final name,
// and the process ends with status 128 + the signal number.
//
// The thread rule: only the main thread (the one that installed the stop)
// creates, writes and closes the outputs. The stop is made on that thread (a
// signal that reaches another one is sent on to it), so that it never runs
// beside a write: it interrupts the main thread between two of its steps,
// and each output keeps in atomics what the stop needs to know of the step
// it interrupted. Debug builds check the rule at every call of an output.

#include <atomic>

namespace tal {

class OutputFile;

// From the start of the run: a write over the file-size limit fails (EFBIG)
// instead of ending the process, and SIGINT and SIGTERM stop the run as said
// above. `program` names the program in the message on standard error.
void install_stop_signals(const char* program);

// True on the main thread, and on every thread before the stop is installed
// (a test, a tool without it).
bool on_main_thread();

// The outputs that the stop finishes: as many as are open, however many
// (the list grows, and is read by the stop without a lock).
class OpenOutputs {
 public:
  using Entry = std::atomic<OutputFile*>;
  // The entry that holds `f` until release(entry).
  static Entry* add(OutputFile* f);
  static void release(Entry* entry);
  // f->finish_on_signal() for every output in the list.
  static void finish_all() noexcept;
};

}  // namespace tal
