#include "app/DesktopSession.h"

#include <QGuiApplication>
#include <QIcon>
#include <cstdlib>

#include "app/Fnc.h"
#include "platform/SysUtils.h"

namespace {

bool IsSet(const char* Name) {
  const char* value = std::getenv(Name);
  return value && *value;
}

}  // namespace

bool FirmwareUpdaterChosen() {
  return IsSameString(ParamStr(1), "Firmware Updater");
}

bool GraphicalSessionAvailable() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

void ApplyDesktopIdentity() {
  const QString entry = FirmwareUpdaterChosen() ? "quarntool-firmware" : "quarntool-logo";
  QGuiApplication::setDesktopFileName(entry);
  QGuiApplication::setApplicationName(entry);
  // Embedded, so that the program shows it wherever it is started from, the build tree too.
  QGuiApplication::setWindowIcon(QIcon(":/icons/quarntool.svg"));
}
