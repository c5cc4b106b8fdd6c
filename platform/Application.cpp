/*
 * Keeps the reporter and the title in globals guarded by one mutex. HandleException turns the
 * exception into text through ExceptionMessage, writes it to standard error under the lock, then
 * calls a copy of the reporter once the lock is released.
 */
#include "platform/Application.h"

#include <cstdio>
#include <mutex>

#include "platform/SysUtils.h"

namespace {
std::mutex g_Lock;
std::function<void(const std::string&)> g_Reporter;
std::string g_Title;
}  // namespace

namespace Application {

std::string ExceptionMessage(std::exception_ptr E) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
  // Reached only for a null E, which gives an empty text.
  return std::string();
}

void HandleException(const void* /*Sender*/, std::exception_ptr E) {
  if (!E) return;
  const std::string msg = ExceptionMessage(E);
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard<std::mutex> lock(g_Lock);
    std::fprintf(stderr, "%s\n", msg.c_str());
    std::fflush(stderr);
    // Copied so the reporter runs outside the lock; a reporter that called SetReporter or Title
    // would otherwise lock the non-recursive mutex a second time.
    reporter = g_Reporter;
  }
  if (reporter) reporter(msg);
}

void HandleException(const void* Sender) {
  HandleException(Sender, std::current_exception());
}

void SetReporter(std::function<void(const std::string& Message)> Reporter) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Reporter = std::move(Reporter);
}

std::string Title() {
  std::lock_guard<std::mutex> lock(g_Lock);
  return g_Title;
}

void SetTitle(const std::string& Value) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Title = Value;
}

}  // namespace Application
