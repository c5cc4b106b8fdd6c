// Carries the dispatcher's calls and descriptor watches through Qt's event loop.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <map>
#include <memory>

#include "platform/Dispatcher.h"

class TQtEventLoopBridge : public QObject, public TEventLoopBridge {
  Q_OBJECT
 public:
  // Installs itself as the dispatcher's bridge; the caller's thread becomes the main thread.
  TQtEventLoopBridge();
  ~TQtEventLoopBridge() override;

  void Wake() override;
  void Watch(int Id, int Fd) override;
  void Unwatch(int Id) override;

 private:
  std::map<int, std::unique_ptr<QSocketNotifier>> fNotifiers;
};
