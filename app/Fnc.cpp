// File-name, folder and text routines of the unit Fnc.
#include "app/Fnc.h"

#include <unistd.h>

#include <algorithm>

#include "app/FileVersionNote.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

std::string GetAppDir() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(n));
  return ExtractFilePath(path);  // the link is absolute: the folder ends in '/'
}

std::string DirectoryNameBojung(const std::string& DirStr) {
  if (DirStr.empty() || DirStr.back() == '/') return DirStr;
  return DirStr + '/';
}

std::string GetFileVersion(const std::string& FN) {
  try {
    TFileStream file(FN.empty() ? std::string("/proc/self/exe") : FN, fmOpenRead);
    return ReadFileVersionNote(file);
  } catch (const Exception&) {
    return std::string();  // no such file, or it cannot be read
  }
}

int GetFileNameList(const std::string& Dir, const std::string& Mask,
                    std::vector<std::string>* FNList, bool IncludeSubDir) {
  if (!FNList || !DirectoryExists(Dir)) return 0;
  FNList->clear();
  TSearchRec sr;
  const int attr = IncludeSubDir ? faDirectory : 0;
  if (FindFirst(DirectoryNameBojung(Dir) + Mask, attr, sr) == 0) {
    // The search leaves out hidden entries, "." and ".." among them.
    do
      FNList->push_back((sr.Attr & faDirectory) ? sr.Name + '/' : sr.Name);
    while (FindNext(sr) == 0);
    FindClose(sr);
  }
  // A Linux folder lists its entries in no useful order; callers take the last name as the
  // default choice, which must be the highest version name.
  std::sort(FNList->begin(), FNList->end(), [](const std::string& A, const std::string& B) {
    const std::string la = LowerCase(A), lb = LowerCase(B);
    return la != lb ? la < lb : A < B;
  });
  return static_cast<int>(FNList->size());
}

bool DropMessageEnableOnUAC() {
  return true;
}

std::string ExtractFileNameWithoutExt(const std::string& FN) {
  const std::string name = ExtractFileName(FN);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string ExtractFileExtWithoutDot(const std::string& FN) {
  const std::string ext = ExtractFileExt(FN);
  return ext.empty() ? ext : ext.substr(1);
}

bool IsSameString(const std::string& S1, const std::string& S2) {
  return SameText(Trim(S1), Trim(S2));
}

void SimpleFileBackup(const std::string& OrgFN) {
  if (!FileExists(OrgFN)) return;
  const std::string BackupFN = ExtractFilePath(OrgFN) + ExtractFileNameWithoutExt(OrgFN) + ".~" +
                               ExtractFileExtWithoutDot(OrgFN);
  if (FileExists(BackupFN)) DeleteFile(BackupFN);
  MoveFile(OrgFN, BackupFN);
}
