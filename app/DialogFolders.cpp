/*
 * Chooses the folder each file dialog opens in, and checks whether a chosen file can be saved.
 * RunFileDialog shows the dialog on a copy of the options whose InitialDir is set by
 * FileDialogStartFolder. That folder is the first of InitialDir, LastDir and HomeFolder that
 * passes MayUse. On confirmation, the file's folder goes back into LastDir for the next call.
 * SaveRefusal reports the first obstacle it finds as a message built from strerror.
 */
#include "app/DialogFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/SysUtils.h"

namespace {

// A folder that a dialog of Kind may open in: the user may list it, and for a save write it.
bool MayUse(const std::string& Folder, TFileDialogKind Kind) {
  // Search (X_OK) is always needed; a save checks write instead of read.
  const int rights = Kind == TFileDialogKind::Save ? W_OK | X_OK : R_OK | X_OK;
  return DirectoryExists(Folder) && access(Folder.c_str(), rights) == 0;
}

std::string Refusal(const std::string& Place, int Error) {
  return "Cannot save to " + Place + ": " + std::strerror(Error);
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && DirectoryExists(home)) return home;
  const passwd* account = getpwuid(getuid());
  if (account && account->pw_dir && DirectoryExists(account->pw_dir)) return account->pw_dir;
  return "/";
}

std::string FileDialogStartFolder(const TFileDialogOptions& Options, TFileDialogKind Kind) {
  if (!Options.InitialDir.empty()) {
    std::error_code error;
    // canonical fails for a missing folder, so such an InitialDir falls through to LastDir.
    const std::string folder = std::filesystem::canonical(Options.InitialDir, error).string();
    if (!error && MayUse(folder, Kind)) return folder;
  }
  if (MayUse(Options.LastDir, Kind)) return Options.LastDir;
  return HomeFolder();
}

bool RunFileDialog(QWidget* Owner, TFileDialogOptions& Options, TFileDialogKind Kind,
                   std::string& FileName) {
  // The caller's InitialDir stays as it was; only LastDir is written back.
  TFileDialogOptions shown = Options;
  shown.InitialDir = FileDialogStartFolder(Options, Kind);
  const bool chosen = Kind == TFileDialogKind::Open ? Dialogs().OpenFile(Owner, shown, FileName)
                                                    : Dialogs().SaveFile(Owner, shown, FileName);
  if (chosen) Options.LastDir = std::filesystem::absolute(FileName).parent_path().string();
  return chosen;
}

std::string SaveRefusal(const std::string& FileName) {
  const std::filesystem::path file = std::filesystem::absolute(FileName);
  const std::string folder = file.parent_path().string();
  // A name that is itself a folder is refused before its parent is checked.
  if (DirectoryExists(file)) return Refusal(file, EISDIR);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return Refusal(folder, errno);
  if (!S_ISDIR(st.st_mode)) return Refusal(folder, ENOTDIR);
  // The older file is moved aside and the new one made in the folder: both need its write right.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return Refusal(folder, errno);
  return {};
}
