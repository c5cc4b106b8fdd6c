/*
 * Keeps one process-wide state under a mutex: the main thread's id, a queue of functions for it,
 * an optional event-loop bridge and the descriptor watches. Other threads add work through Post,
 * which wakes both a waiting ProcessPending and the bridge. ProcessPending runs the queued batch
 * and, without a bridge, polls the watches itself; with a bridge, the watches are handed to it and
 * it calls NotifyReadable. Queued functions, handlers and bridge calls all run outside the lock,
 * so they may queue, watch or unwatch.
 */
#include "platform/Dispatcher.h"

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TWatch {
  int Fd;
  std::function<void()> OnReadable;
};

struct TState {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<std::function<void()>> Queue;
  std::thread::id MainThread = std::this_thread::get_id();
  TEventLoopBridge* Bridge = nullptr;
  std::map<int, TWatch> Watches;
  int NextWatchId = 1;
};

TState& State() {
  static TState s;
  return s;
}

void Post(std::function<void()> Method) {
  TState& s = State();
  TEventLoopBridge* bridge;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Queue.push_back(std::move(Method));
    bridge = s.Bridge;
  }
  s.Arrived.notify_all();
  if (bridge) bridge->Wake();
}

// Without a bridge: polls the watched descriptors and runs the handlers of the readable ones.
bool PollWatches(int TimeoutMs) {
  // Descriptors and ids are copied under the lock and polled without it. With a bridge it returns
  // false at once, because the bridge delivers readiness then.
  TState& s = State();
  std::vector<pollfd> fds;
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    if (s.Bridge) return false;
    for (auto& [id, w] : s.Watches) {
      fds.push_back({w.Fd, POLLIN, 0});
      ids.push_back(id);
    }
  }
  // With no watches it returns without waiting; a poll timeout (0) or error (-1) counts as nothing
  // ran.
  if (fds.empty() || poll(fds.data(), fds.size(), TimeoutMs) <= 0) return false;
  bool ran = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    // Hang-up and error count as readable too, so the handler learns that the descriptor closed or
    // failed.
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      // NotifyReadable looks the id up again, so a watch removed by an earlier handler in this
      // loop is skipped.
      TDispatcher::NotifyReadable(ids[i]);
      ran = true;
    }
  }
  return ran;
}

}  // namespace

namespace TDispatcher {

void SetMainThread() {
  std::lock_guard<std::mutex> lock(State().Lock);
  State().MainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard<std::mutex> lock(State().Lock);
  return State().MainThread == std::this_thread::get_id();
}

// The watches are collected under the lock and registered with the new bridge afterwards. The
// final Wake lets the main thread run whatever was queued before the bridge was set.
void SetBridge(TEventLoopBridge* Bridge) {
  TState& s = State();
  std::vector<std::pair<int, int>> watches;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Bridge = Bridge;
    for (auto& [id, w] : s.Watches)
      watches.emplace_back(id, w.Fd);
  }
  if (!Bridge) return;
  for (auto& [id, fd] : watches)
    Bridge->Watch(id, fd);
  Bridge->Wake();
}

// Off the main thread, the caller blocks until the posted wrapper sets done; the main thread must
// be pumping, or the caller waits forever. The wrapper captures locals by reference, and they stay
// alive because the caller cannot return earlier.
void Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneCv;
  bool done = false;
  std::exception_ptr error;
  Post([&] {
    try {
      Method();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
    doneCv.notify_all();
  });
  std::unique_lock<std::mutex> lock(doneLock);
  doneCv.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

void Queue(std::function<void()> Method) {
  Post(std::move(Method));
}

bool ProcessPending(int TimeoutMs) {
  TState& s = State();
  std::deque<std::function<void()>> batch;
  bool pollInstead;
  {
    std::unique_lock<std::mutex> lock(s.Lock);
    // With descriptors to watch and no bridge, the wait happens in poll() below.
    pollInstead = !s.Bridge && !s.Watches.empty();
    // It waits on the condition variable only when nothing is queued, a timeout is given and poll
    // will not do the waiting; the predicate ignores spurious wakeups.
    if (s.Queue.empty() && TimeoutMs > 0 && !pollInstead)
      s.Arrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                         [&] { return !s.Queue.empty(); });
    // The whole queue is swapped out so the calls run without the lock; anything they queue goes
    // into the next batch.
    batch.swap(s.Queue);
  }
  bool ran = !batch.empty();
  for (auto& m : batch)
    m();
  // Poll gets the full timeout only when it is the waiter and nothing ran; otherwise it only
  // checks. E.g. an empty queue, watches, no bridge and TimeoutMs 100 let poll wait up to 100 ms.
  if (PollWatches(ran || !pollInstead ? 0 : TimeoutMs)) ran = true;
  return ran;
}

int Watch(int Fd, std::function<void()> OnReadable) {
  TState& s = State();
  TEventLoopBridge* bridge;
  int id;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    // Ids start at 1 and only grow, so an id is never reused after Unwatch.
    id = s.NextWatchId++;
    s.Watches[id] = {Fd, std::move(OnReadable)};
    bridge = s.Bridge;
  }
  if (bridge) bridge->Watch(id, Fd);
  return id;
}

void Unwatch(int Id) {
  TState& s = State();
  TEventLoopBridge* bridge;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Watches.erase(Id);
    bridge = s.Bridge;
  }
  if (bridge) bridge->Unwatch(Id);
}

// The handler is copied under the lock and called after it is released, so it may unwatch its own
// id. An unknown id is ignored.
void NotifyReadable(int Id) {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(State().Lock);
    auto it = State().Watches.find(Id);
    if (it == State().Watches.end()) return;
    handler = it->second.OnReadable;
  }
  handler();
}

}  // namespace TDispatcher
