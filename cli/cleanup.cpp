#include "cleanup.h"

#include <signal.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <memory>
#include <string>

namespace bmptrace::tool {

namespace {

// One worker's temporary file. The handler may run on any thread at any
// moment, so it reads only `armed`, a lock-free pointer, and calls only
// unlink. The name it points to lives in one of a few buffers used in turn:
// a buffer is written again only after the next ones have been used, long
// after a handler that read it has finished.
struct Slot {
  std::atomic<const char*> armed{nullptr};
  std::string names[4];
  unsigned next = 0;
  platform::OutputWatch watch;
};

// Set before the handlers are installed and the workers start; read by the
// handler. The tool's own state, not the library's.
Slot* slots = nullptr;
std::size_t slotCount = 0;

void Naming(void* context, const char* path) {
  Slot& slot = *static_cast<Slot*>(context);
  slot.armed.store(nullptr);
  std::string& name = slot.names[slot.next];
  slot.next = (slot.next + 1) % 4;
  name = path;
  slot.armed.store(name.c_str());
}

void Finished(void* context) { static_cast<Slot*>(context)->armed.store(nullptr); }

extern "C" void RemoveTemporariesAndEnd(int signalNumber) {
  for (std::size_t i = 0; i < slotCount; ++i) {
    const char* path = slots[i].armed.load();
#ifdef _WIN32
    if (path != nullptr) _unlink(path);
#else
    if (path != nullptr) unlink(path);
#endif
  }
  // Ends the process as the signal would have: it is delivered again, to its
  // default action, once this handler returns.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The signals the tool removes its temporary files on.
#ifndef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM};
#endif

void Handle(int signalNumber) {
#ifdef _WIN32
  if (signal(signalNumber, RemoveTemporariesAndEnd) == SIG_IGN) signal(signalNumber, SIG_IGN);
#else
  struct sigaction action {};
  if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
  action = {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
#endif
}

}  // namespace

void RemoveTemporariesOnSignals(std::size_t workers) {
  // The handler reads the pointer, so it must not take a lock. Where it is
  // only "sometimes" lock-free (ARMv5, whose word loads and stores are
  // atomic but whose compare-and-swap goes through the kernel), plain loads
  // and stores, all the slots use, take none.
  static_assert(ATOMIC_POINTER_LOCK_FREE != 0, "the handler reads the pointer");
  slots = new Slot[workers];  // lives as long as the process
  slotCount = workers;
  for (std::size_t i = 0; i < workers; ++i) {
    slots[i].watch.context = &slots[i];
    slots[i].watch.naming = Naming;
    slots[i].watch.finished = Finished;
  }
  for (const int signalNumber : kSignals) Handle(signalNumber);
}

void StopRemovingTemporaries() {
  for (const int signalNumber : kSignals) {
#ifdef _WIN32
    if (signal(signalNumber, SIG_DFL) == SIG_IGN) signal(signalNumber, SIG_IGN);
#else
    struct sigaction action {};
    if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler != RemoveTemporariesAndEnd) continue;
    action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
#endif
  }
  Slot* released = slots;
  slotCount = 0;
  slots = nullptr;
  delete[] released;
}

const platform::OutputWatch* TemporaryFileWatch(std::size_t worker) {
  return worker < slotCount ? &slots[worker].watch : nullptr;
}

}  // namespace bmptrace::tool
