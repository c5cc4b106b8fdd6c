// The program: one executable, two tools chosen by the first argument. Only one instance runs.
#include <QMessageBox>
#include <cstdio>

#include "app/DesktopSession.h"
#include "app/Fnc.h"
#include "app/QuarnApplication.h"
#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtEventLoop.h"

int main(int argc, char** argv) {
  // Qt would abort inside its platform plugin, with a message that says little to a user.
  if (!GraphicalSessionAvailable()) ExitWithoutGraphicalSession();
  SetCommandLine(argc, argv);
  TDisplayOpenGuard guard;
  TQuarnApplication app(argc, argv);
  guard.Release();
  ApplyDesktopIdentity();
  if (DblExecCheck("ka-Quarn-Tool")) {
    // Nothing of the tool's own is set up: the message box is all this instance shows.
    std::fprintf(stderr, "Quarn application is already running...\n");
    QMessageBox::information(nullptr, "Quarn Tool", "Quarn application is already running...",
                             QMessageBox::Ok);
    return 0;
  }
  TQtEventLoopBridge bridge;
  InstallExceptionMessageBox();
  Main = new TMain;
  ProgressForm = new TProgressForm(Main);
  Main->show();
  const int result = app.exec();
  delete ProgressForm;
  ProgressForm = nullptr;
  delete Main;
  Main = nullptr;
  return result;
}
