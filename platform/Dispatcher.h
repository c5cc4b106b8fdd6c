// The main thread's dispatcher: runs functions on the main thread for other threads
// (Synchronize) and calls watchers when a file descriptor becomes readable. In the program an
// event-loop bridge carries both through the GUI's loop; without one (tests) the owner of the
// main thread pumps it with ProcessPending.
#pragma once

#include <functional>

// What an event loop offers the dispatcher.
class TEventLoopBridge {
 public:
  virtual ~TEventLoopBridge() = default;
  // Wakes the main thread so that it calls TDispatcher::ProcessPending soon.
  virtual void Wake() = 0;
  // Calls TDispatcher::NotifyReadable(Id) on the main thread whenever Fd is readable.
  virtual void Watch(int Id, int Fd) = 0;
  virtual void Unwatch(int Id) = 0;
};

namespace TDispatcher {

// Makes the calling thread the main thread. Called once by main(), and by test fixtures.
void SetMainThread();
bool IsMainThread();

// Installs the event loop's bridge (nullptr: none, pumped by hand).
void SetBridge(TEventLoopBridge* Bridge);

// Runs Method on the main thread and returns when it has run. On the main thread it runs at
// once. An exception that Method raises is raised again in the caller.
void Synchronize(const std::function<void()>& Method);

// Queues Method to run on the main thread and returns at once.
void Queue(std::function<void()> Method);

// On the main thread: runs what other threads have queued; waits up to TimeoutMs for the first
// call when none is waiting. Returns true when something ran.
bool ProcessPending(int TimeoutMs = 0);

// Watches a descriptor. Without a bridge, ProcessPending polls the watched descriptors.
int Watch(int Fd, std::function<void()> OnReadable);
void Unwatch(int Id);
// Called by the bridge on the main thread: runs the handler of watch Id.
void NotifyReadable(int Id);

}  // namespace TDispatcher
