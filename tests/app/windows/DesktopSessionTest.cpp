// The program in the desktop session: the names and icon that tie each tool to its desktop
// entry, and a clear word instead of a crash where there is no display.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <ostream>
#include <string>
#include <vector>

#include "app/DesktopSession.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

struct TIdentityCase {
  std::vector<const char*> Args;
  const char* Entry;
};

void PrintTo(const TIdentityCase& Case, std::ostream* Os) {
  *Os << "quarntool";
  for (const char* arg : Case.Args)
    *Os << " \"" << arg << '"';
}

class DesktopIdentity : public ::testing::TestWithParam<TIdentityCase> {
 protected:
  ~DesktopIdentity() override {
    QGuiApplication::setApplicationName(fName);
    QGuiApplication::setDesktopFileName(fDesktopFileName);
    QGuiApplication::setWindowIcon(QIcon());
  }

 private:
  QString fName = QGuiApplication::applicationName();
  QString fDesktopFileName = QGuiApplication::desktopFileName();
};

TEST_P(DesktopIdentity, NamesTheChosenToolsEntryAndShowsThePackageIcon) {
  std::vector<const char*> argv = {"quarntool"};
  argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  ApplyDesktopIdentity();
  const std::string entry = GetParam().Entry;
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), entry);
  EXPECT_EQ(QGuiApplication::applicationName().toStdString(), entry);
  // The entry of that name exists and expects the class that the program's windows carry.
  const std::string desktopFile = ReadWholeFile(SourceDir() + "/package/" + entry + ".desktop");
  EXPECT_NE(desktopFile.find("\nStartupWMClass=" + entry + "\n"), std::string::npos) << desktopFile;
  // Drawn from the embedded picture, at a size the desktop asks for.
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DesktopIdentity,
    ::testing::Values(TIdentityCase{{}, "quarntool-logo"},
                      TIdentityCase{{"anything"}, "quarntool-logo"},
                      TIdentityCase{{"Firmware Updater"}, "quarntool-firmware"},
                      TIdentityCase{{" firmware updater "}, "quarntool-firmware"}));

struct TSessionCase {
  const char* Display;
  const char* WaylandDisplay;
  const char* Platform;
  bool Available;
};

TEST(GraphicalSession, NeedsADisplayOrAChosenPlatform) {
  const TSessionCase cases[] = {
      {nullptr, nullptr, nullptr, false}, {"", "", "", false},
      {":0", nullptr, nullptr, true},     {nullptr, "wayland-0", nullptr, true},
      {"", "", "offscreen", true},
  };
  for (const TSessionCase& c : cases) {
    TScopedEnv display("DISPLAY", c.Display), wayland("WAYLAND_DISPLAY", c.WaylandDisplay),
        platform("QT_QPA_PLATFORM", c.Platform);
    EXPECT_EQ(GraphicalSessionAvailable(), c.Available)
        << (c.Display ? c.Display : "-") << " " << (c.WaylandDisplay ? c.WaylandDisplay : "-")
        << " " << (c.Platform ? c.Platform : "-");
  }
}

TEST(GraphicalSession, TheProgramSaysItNeedsOneAndEndsWithCode1) {
  constexpr const char* StaleDisplay = ":9999";
  if (QFileInfo::exists("/tmp/.X11-unix/X9999"))
    GTEST_SKIP() << "display " << StaleDisplay << " exists";
  TTempDir runtime;
  QProcessEnvironment blank, stale, staleWayland;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    blank.insert(name, "");
  // A display that is named but has no server behind it, as in an ssh session without
  // forwarding, and a Wayland socket that is gone.
  stale.insert("DISPLAY", StaleDisplay);
  staleWayland.insert("WAYLAND_DISPLAY", "quarntool-no-compositor");
  staleWayland.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
  // An empty environment, as "env -i" gives, and one whose variables are set but empty.
  for (const QProcessEnvironment& env : {QProcessEnvironment(), blank, stale, staleWayland}) {
    SCOPED_TRACE(env.toStringList().join(' ').toStdString());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QUARNTOOL_PATH, {"Firmware Updater"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "QuarnTool needs a graphical session (no DISPLAY or WAYLAND_DISPLAY is set).\n");
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
