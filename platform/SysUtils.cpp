/*
 * Implements POSIX versions of the desktop library's file, string and command-line helpers.
 * FindFirst reads a whole directory at once and stores the matching names in TSearchRec; FindFirst
 * and FindNext then hand them out one at a time through TakeNext, which checks each with stat only
 * at that moment, and FindClose drops the rest. Case folding touches only ASCII A to Z, and the
 * arguments that SetCommandLine stores are read under the same mutex.
 */
#include "platform/SysUtils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

char FoldAZ(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool StatIs(const std::string& Path, mode_t Kind) {
  struct stat st {};
  // False for an empty path without calling stat; otherwise the file type bits must equal Kind
  // exactly.
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == Kind;
}

// Fills F from the next pending name that still exists with a suitable kind.
int TakeNext(TSearchRec& F) {
  while (!F.FindPending.empty()) {
    std::string full = F.FindPending.back();
    F.FindPending.pop_back();
    struct stat st {};
    // A name gone since the directory was read is skipped, as are entries neither directory nor
    // regular file.
    if (stat(full.c_str(), &st) != 0) continue;
    const bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) continue;
    // Directories are reported only when faDirectory is asked for; regular files always.
    if (isDir && !(F.FindAttr & faDirectory)) continue;
    F.Name = ExtractFileName(full);
    F.Size = isDir ? 0 : static_cast<int64_t>(st.st_size);
    F.Time = static_cast<int64_t>(st.st_mtime);
    F.Attr = isDir ? faDirectory : faNormal;
    return 0;
  }
  return ENOENT;
}

std::vector<std::string> g_Params;
std::mutex g_ParamsLock;

}  // namespace

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  // Iterative matcher with one back-track point for the last '*'. A '*' of the mask is always a
  // wildcard, also where the name holds a '*' itself, so it is tried first.
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && Mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < Mask.size() && (Mask[m] == '?' || FoldAZ(Mask[m]) == FoldAZ(Name[n]))) {
      ++n;
      ++m;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "abc" matches "abc*"; an empty mask matches only an
  // empty name.
  while (m < Mask.size() && Mask[m] == '*')
    ++m;
  return m == Mask.size();
}

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  F = TSearchRec{};
  const std::string dir = ExtractFilePath(Path);
  const std::string mask = ExtractFileName(Path);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno ? errno : ENOENT;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Skips every name starting with a dot, which drops "." and ".." and hidden files alike.
    if (name.empty() || name[0] == '.') continue;
    if (MatchesMask(name, mask)) names.push_back(name);
  }
  closedir(d);
  // Kept in reverse so that TakeNext pops them in the folder's listing order.
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    F.FindPending.push_back(dir + *it);
  F.FindAttr = Attr;
  return TakeNext(F);
}

int FindNext(TSearchRec& F) {
  return TakeNext(F);
}

void FindClose(TSearchRec& F) {
  F.FindPending.clear();
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return !FileName.empty() && stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Directory) {
  return StatIs(Directory, S_IFDIR);
}

bool DeleteFile(const std::string& FileName) {
  return FileExists(FileName) && unlink(FileName.c_str()) == 0;
}

bool MoveFile(const std::string& ExistingName, const std::string& NewName) {
  struct stat st {};
  // lstat so that a dangling symbolic link still counts as existing; refusing an existing NewName
  // keeps rename from overwriting it.
  if (lstat(ExistingName.c_str(), &st) != 0) return false;
  if (lstat(NewName.c_str(), &st) == 0) return false;
  return rename(ExistingName.c_str(), NewName.c_str()) == 0;
}

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::string path;
  // Runs one past the end so each prefix before a '/' and then the whole path is created, e.g.
  // "a/b/c" makes "a", "a/b", "a/b/c".
  for (size_t i = 0; i <= Dir.size(); ++i) {
    if (i == Dir.size() || Dir[i] == '/') {
      if (!path.empty() && !DirectoryExists(path) && mkdir(path.c_str(), 0777) != 0 &&
          errno != EEXIST)
        return false;
    }
    if (i < Dir.size()) path += Dir[i];
  }
  return DirectoryExists(Dir);
}

std::string ExtractFilePath(const std::string& FileName) {
  const size_t p = FileName.rfind('/');
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  const size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  // Searching for '/' too keeps a dot in a directory name from being taken, e.g. "dir.d/file" has
  // no extension while "a/b.tar.gz" gives ".gz".
  const size_t p = FileName.find_last_of("./");
  if (p == std::string::npos || FileName[p] != '.') return std::string();
  return FileName.substr(p);
}

std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 0x20)
    ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 0x20)
    --e;
  return S.substr(b, e - b);
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    c = FoldAZ(c);
  return r;
}

std::string UpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return r;
}

bool SameText(const std::string& A, const std::string& B) {
  return LowerCase(A) == LowerCase(B);
}

std::string StringReplaceAllIgnoreCase(const std::string& S, const std::string& OldPattern,
                                       const std::string& NewPattern) {
  if (OldPattern.empty()) return S;
  const std::string hay = LowerCase(S), needle = LowerCase(OldPattern);
  std::string r;
  size_t from = 0;
  // Matching runs on lower-cased copies of equal length, so positions found there cut the original
  // S; the search resumes after each match, so matches never overlap.
  for (size_t p; (p = hay.find(needle, from)) != std::string::npos; from = p + needle.size()) {
    r.append(S, from, p - from);
    r += NewPattern;
  }
  r.append(S, from, std::string::npos);
  return r;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  size_t i = 0;
  bool neg = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  int base = 10;
  // Accepts "$" or "0x" after an optional sign to select hexadecimal; a string that is only a sign
  // or prefix gives Default.
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= S.size()) return Default;
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return Default;
    v = v * base + d;
    // Stops once the value passes 2^32, before int64 could overflow on long input.
    if (v > (int64_t{1} << 32)) return Default;
  }
  if (neg) v = -v;
  // Unsigned hexadecimal up to 0xFFFFFFFF wraps to the int32 bit pattern, e.g. "$FFFFFFFF" gives
  // -1; decimal and negative values must fit in int32.
  if (base == 16 && !neg && v <= 0xFFFFFFFFLL)
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int32_t>(v);
}

std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string Format(const char* Fmt, ...) {
  va_list ap;
  va_start(ap, Fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // The first vsnprintf only measures and uses up ap, hence the copy ap2 for the real write into a
  // buffer with room for the terminator.
  const int n = std::vsnprintf(nullptr, 0, Fmt, ap);
  va_end(ap);
  std::string r;
  if (n > 0) {
    r.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(r.data(), r.size(), Fmt, ap2);
    r.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return r;
}

void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_ParamsLock);
  g_Params.assign(argv, argv + argc);
}

int ParamCount() {
  std::lock_guard<std::mutex> lock(g_ParamsLock);
  // Argument 0 is the program itself and is not counted.
  return g_Params.empty() ? 0 : static_cast<int>(g_Params.size()) - 1;
}

std::string ParamStr(int Index) {
  std::lock_guard<std::mutex> lock(g_ParamsLock);
  if (Index < 0 || static_cast<size_t>(Index) >= g_Params.size()) return std::string();
  return g_Params[static_cast<size_t>(Index)];
}
