// The tool's small helpers: file-name and folder routines, file lists, the backup of a file
// before it is overwritten, the program's version text, the single-instance lock, the log
// view's scrolling, and the fitting of rectangles and blending of colours.
#pragma once

#include <string>
#include <vector>

#include "app/Fnc_Init.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

class QPlainTextEdit;

// Brings the last line of the log view into view (Memo may be null: nothing happens).
void MemoScrollToBottom(QPlainTextEdit* Memo);

// The folder of the running executable, ending in '/'.
std::string GetAppDir();

// DirStr with '/' appended when it is not empty and does not end in one.
std::string DirectoryNameBojung(const std::string& DirStr);

// The four-part version compiled into the executable FN (empty: the running program) as
// "a.b.c.d"; empty when the file holds none or cannot be read.
std::string GetFileVersion(const std::string& FN = std::string());

// Fills FNList with the names in Dir that match Mask ('?' one character, '*' any run), sorted
// A to Z without regard to case (ties by byte), and returns their number. Folders take part
// only with IncludeSubDir and get a '/' appended. A missing folder or list gives 0 and leaves
// the list as it was.
int GetFileNameList(const std::string& Dir, const std::string& Mask,
                    std::vector<std::string>* FNList, bool IncludeSubDir);

// Linux has no window-message filter in the way of dropped files: always true.
bool DropMessageEnableOnUAC();

// The name part of FN without its last extension; a dot in the first position does not count.
std::string ExtractFileNameWithoutExt(const std::string& FN);

// The extension of FN without its dot; empty when FN has none.
std::string ExtractFileExtWithoutDot(const std::string& FN);

// True when another process holds the single-instance lock Key (empty: the application's
// title). Otherwise this process now holds it until it ends. The lock is the file <Key>.lock in
// each usable place of this user, in this order: the private folder /tmp/quarntool-<uid> (mode
// 0700, made when missing) and /run/user/<uid>; a place must be a folder (not a link) of this
// user that nobody else may use and that this user may write. No environment variable takes
// part, so every instance of one user finds the same lock. When no place can be locked for any
// reason but another holder, the result is False with a line on standard error naming each place
// and its fault.
bool DblExecCheck(const std::string& Key = std::string());

// DblExecCheck with TmpRoot in place of /tmp and RunUserRoot in place of /run/user.
bool DblExecCheckIn(const std::string& Key, const std::string& TmpRoot,
                    const std::string& RunUserRoot);

// True when S1 and S2 are equal once trimmed and with A to Z folded to lower case.
bool IsSameString(const std::string& S1, const std::string& S2);

// Moves an existing file OrgFN aside as <name>.~<ext> in its folder, replacing an older
// backup; failures are ignored.
void SimpleFileBackup(const std::string& OrgFN);

// Places DstRect inside the frame SrcRect keeping its ratio (FillInside false), or reshapes it
// to the frame's ratio about its own centre (FillInside true); Center moves it once more by
// half the difference of the sizes. False, with DstRect unchanged, when either is empty.
bool GetFitRectWithFixedRatio(TSingleRect& DstRect, const TSingleRect& SrcRect, bool Center,
                              bool FillInside);
bool GetFitRectWithFixedRatio(TRect& DstRect, const TRect& SrcRect, bool Center, bool FillInside);

// Blends ColA (LerpVal 0) and ColB (LerpVal 1) byte by byte; values outside 0..1 extrapolate
// and each byte is clamped to 0..255.
TColor ColorLerp(TColor ColA, TColor ColB, float LerpVal);
