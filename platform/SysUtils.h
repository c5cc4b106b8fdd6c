// Run-time routines for exceptions, files and texts, in the manner of the desktop class library
// the tool was first written for. Texts are UTF-8; file names pass through unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The one base of every exception that the platform layer and the units raise.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

class EConvertError : public Exception {
  using Exception::Exception;
};
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};

// File attributes understood by the file search.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faNormal = 0x80;
constexpr int faAnyFile = 0x1FF;

// One entry found by FindFirst/FindNext.
struct TSearchRec {
  std::string Name;  // the entry's name without folder
  int Attr = 0;      // faDirectory for folders, faNormal for files
  int64_t Size = 0;
  int64_t Time = 0;  // modification time, seconds since 1970
  // The search's own state.
  int FindAttr = 0;
  std::vector<std::string> FindPending;
};

// Searches the folder of Path for names that match its last component ("?" one character,
// "*" any run, letters A to Z without regard to case). Hidden entries (names beginning with a
// dot) never match; folders match only when Attr holds faDirectory; other kinds never.
// Returns 0 when an entry was found, otherwise a non-zero error code.
int FindFirst(const std::string& Path, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// True when Name matches Mask under the file search's wildcard rules.
bool MatchesMask(const std::string& Name, const std::string& Mask);

bool FileExists(const std::string& FileName);        // a file (not a folder), following links
bool DirectoryExists(const std::string& Directory);  // a folder, following links
bool DeleteFile(const std::string& FileName);
bool MoveFile(const std::string& ExistingName,
              const std::string& NewName);  // fails if NewName exists
bool ForceDirectories(const std::string& Dir);

std::string ExtractFilePath(const std::string& FileName);  // up to and including the last '/'
std::string ExtractFileName(const std::string& FileName);  // after the last '/'
std::string ExtractFileExt(
    const std::string& FileName);  // from the last '.' of the name, dot included

std::string Trim(const std::string& S);       // drops leading and trailing bytes <= 0x20
std::string LowerCase(const std::string& S);  // folds A to Z only
std::string UpperCase(const std::string& S);  // folds a to z only
bool SameText(const std::string& A, const std::string& B);  // equal, A to Z without regard to case

// Every occurrence of OldPattern in S, compared without regard to case (A to Z), replaced.
std::string StringReplaceAllIgnoreCase(const std::string& S, const std::string& OldPattern,
                                       const std::string& NewPattern);

// Decimal (optionally signed) or "$"/"0x" hexadecimal, surrounding blanks not allowed; Default
// for anything else or a value outside 32 bits.
int32_t StrToIntDef(const std::string& S, int32_t Default);
std::string IntToStr(int64_t Value);

// printf-style formatting into a string.
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

// The program's command line: ParamStr(0) is the program, ParamStr(1) the first argument; an
// index past the last gives the empty text. SetCommandLine is called once by main().
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
std::string ParamStr(int Index);
