// The application object's one service the units rely on: the place where every exception that
// escapes an event handler or a timer tick is reported. The program goes on afterwards.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace Application {

// Reports the exception: writes its message to standard error and hands it to the reporter that
// the main window installed (a message box), if any. Safe on any thread.
void HandleException(const void* Sender, std::exception_ptr E);
// Reports the exception being handled (call inside a catch block).
void HandleException(const void* Sender);

// The text that HandleException reports for E.
std::string ExceptionMessage(std::exception_ptr E);

// Installs the reporter that is called after the message has gone to standard error
// (empty: none).
void SetReporter(std::function<void(const std::string& Message)> Reporter);

// The application's title (the mode's caption, set by the main window).
std::string Title();
void SetTitle(const std::string& Value);

}  // namespace Application
