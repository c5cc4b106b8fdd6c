// Message boxes and file dialogs of the tool's windows. They all go through one replaceable
// object, so that tests answer them instead of a person.
#pragma once

#include <string>

class QWidget;

// How a file dialog is set up. Filter is in the tool's own form, display names and masks
// separated by vertical bars: "Binary files (*.bin)|*.bin|All formats (*.*)|*.*".
struct TFileDialogOptions {
  std::string Filter;
  // Added to a name typed without extension ("bin"; empty: nothing is added).
  std::string DefaultExt;
  // Where the window wants the dialog to open; empty: nowhere in particular. A relative folder is
  // resolved against the working folder. TDialogs receives here the absolute folder where the
  // dialog is to open (FileDialogStartFolder, app/DialogFolders.h).
  std::string InitialDir;
  // The folder of the file last confirmed in this dialog during this run; empty before.
  std::string LastDir;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A plain message box with an OK button.
  virtual void ShowMessage(QWidget* Owner, const std::string& Text) = 0;
  // A question with the buttons Yes and No, No the default; true when Yes was chosen.
  virtual bool AskYesNo(QWidget* Owner, const std::string& Caption, const std::string& Text) = 0;
  // True, with FileName set to the full name, when the user confirmed a file.
  virtual bool OpenFile(QWidget* Owner, const TFileDialogOptions& Options,
                        std::string& FileName) = 0;
  // As OpenFile; choosing an existing file asks nothing.
  virtual bool SaveFile(QWidget* Owner, const TFileDialogOptions& Options,
                        std::string& FileName) = 0;
};

// The dialogs in use: Qt's own unless a test installed others.
TDialogs& Dialogs();
// Installs Replacement (nullptr: Qt's dialogs again). The caller keeps it alive meanwhile.
void SetDialogs(TDialogs* Replacement);

// Qt's filter form of a filter in the tool's form: "Binary files (*.bin);;All formats (*)". The
// masks in a display name are replaced by the real ones; "*.*" becomes "*", so that names
// without a dot are listed too.
std::string QtFileFilter(const std::string& Filter);
