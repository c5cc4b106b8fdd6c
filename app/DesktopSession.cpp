#include "app/DesktopSession.h"

#include <QGuiApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Fnc.h"
#include "platform/SysUtils.h"

namespace {

bool IsSet(const char* Name) {
  const char* value = std::getenv(Name);
  return value && *value;
}

struct THeldMessage {
  QtMsgType Type;
  std::string Category;
  QString Text;
};

// Qt's message handler is a plain function, so what it holds lives here, for the life of the one
// guard that installed it.
QtMessageHandler gPreviousHandler = nullptr;
std::vector<THeldMessage> gHeldMessages;

void HoldMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  // Qt's only fatal message while the application object is made is that no platform could be
  // opened; what it printed before it says the same.
  if (Type == QtFatalMsg) ExitWithoutGraphicalSession();
  gHeldMessages.push_back({Type, Context.category ? Context.category : "", Text});
}

}  // namespace

bool FirmwareUpdaterChosen() {
  return IsSameString(ParamStr(1), "Firmware Updater");
}

bool GraphicalSessionAvailable() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

void ExitWithoutGraphicalSession() {
  std::fputs("QuarnTool needs a graphical session (no DISPLAY or WAYLAND_DISPLAY is set).\n",
             stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

TDisplayOpenGuard::TDisplayOpenGuard() {
  gPreviousHandler = qInstallMessageHandler(HoldMessage);
}

void TDisplayOpenGuard::Release() {
  if (fReleased) return;
  fReleased = true;
  qInstallMessageHandler(gPreviousHandler);
  for (const THeldMessage& message : gHeldMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.Category.c_str());
    qt_message_output(message.Type, context, message.Text);
  }
  gHeldMessages.clear();
}

void ApplyDesktopIdentity() {
  const QString entry = FirmwareUpdaterChosen() ? "quarntool-firmware" : "quarntool-logo";
  QGuiApplication::setDesktopFileName(entry);
  QGuiApplication::setApplicationName(entry);
  // Embedded, so that the program shows it wherever it is started from, the build tree too.
  QGuiApplication::setWindowIcon(QIcon(":/icons/quarntool.svg"));
}
