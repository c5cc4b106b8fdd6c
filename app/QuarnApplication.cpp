/*
 * Passes exceptions that escape event delivery to Application::HandleException, and installs a
 * reporter that shows them in a message box on the main thread only.
 */
#include "app/QuarnApplication.h"

#include "app/Dialogs.h"
#include "app/QuarnTool_MainForm.h"
#include "platform/Dispatcher.h"

TQuarnApplication::TQuarnApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TQuarnApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    Application::HandleException(Receiver);
    return false;
  }
}

void InstallExceptionMessageBox() {
  Application::SetReporter([](const std::string& Message) {
    // Message is captured by value, so a queued call still has it after the reporter returns.
    auto show = [Message] { Dialogs().ShowMessage(Main, Message); };
    if (TDispatcher::IsMainThread())
      show();
    else
      TDispatcher::Queue(show);
  });
}
