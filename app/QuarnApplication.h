// The application object of the program: exceptions that escape an event handler are reported
// through the application's exception handler, which shows them in a message box on the main
// thread, and the program goes on.
#pragma once

#include <QApplication>

#include "platform/Application.h"

class TQuarnApplication : public QApplication {
 public:
  TQuarnApplication(int& Argc, char** Argv);
  // Every event goes through here: an exception that escapes its handler is reported.
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Makes the exception handler show each message in a message box. A message from another
// thread (a timer tick that raised) is handed to the main thread first, so no other thread
// touches a window.
void InstallExceptionMessageBox();

// Runs an event handler; an exception it raises goes to the exception handler, so that none
// crosses Qt's event loop.
template <class F>
void RunHandler(const void* Sender, F&& Handler) {
  try {
    Handler();
  } catch (...) {
    Application::HandleException(Sender);
  }
}
