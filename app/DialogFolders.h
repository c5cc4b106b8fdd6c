// Where the tool's file dialogs open, and whether a chosen file can be saved: the program runs
// from a folder of root's, so neither the working folder nor the data folder is a place where
// the user can be sure to write.
#pragma once

#include <string>

#include "app/Dialogs.h"

enum class TFileDialogKind { Open, Save };

// The user's home folder: $HOME when it is a folder, else the one of the user's account entry,
// else "/".
std::string HomeFolder();

// The absolute folder that a dialog of Options opens in: its InitialDir (a relative one resolved
// against the working folder), else the folder last used in it (LastDir), else the home folder.
// A folder counts only when it exists and the user may list it, and for a save also write it.
std::string FileDialogStartFolder(const TFileDialogOptions& Options, TFileDialogKind Kind);

// Shows the open or save dialog of Options through Dialogs(), opening in its start folder; when
// the user confirms a file, FileName is its full name and its folder becomes Options.LastDir.
bool RunFileDialog(QWidget* Owner, TFileDialogOptions& Options, TFileDialogKind Kind,
                   std::string& FileName);

// Why FileName cannot be saved (created, or replaced after the older file is moved aside in its
// folder), as "Cannot save to <place>: <reason>"; empty when nothing stands in the way.
std::string SaveRefusal(const std::string& FileName);
