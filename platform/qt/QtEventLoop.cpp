/*
 * Hooks the dispatcher into Qt's event loop. The constructor makes the calling thread the main
 * thread and installs the bridge, and the destructor removes it. Wake queues ProcessPending onto
 * that thread, and each watched Id keeps one read notifier.
 */
#include "platform/qt/QtEventLoop.h"

#include <QMetaObject>

TQtEventLoopBridge::TQtEventLoopBridge() {
  TDispatcher::SetMainThread();
  TDispatcher::SetBridge(this);
}

TQtEventLoopBridge::~TQtEventLoopBridge() {
  TDispatcher::SetBridge(nullptr);
}

void TQtEventLoopBridge::Wake() {
  // Safe from any thread: the call is queued to this object's (the main) thread.
  QMetaObject::invokeMethod(
      this, [] { TDispatcher::ProcessPending(0); }, Qt::QueuedConnection);
}

void TQtEventLoopBridge::Watch(int Id, int Fd) {
  auto n = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
  connect(n.get(), &QSocketNotifier::activated, this, [Id] { TDispatcher::NotifyReadable(Id); });
  fNotifiers[Id] = std::move(n);
}

void TQtEventLoopBridge::Unwatch(int Id) {
  fNotifiers.erase(Id);
}
