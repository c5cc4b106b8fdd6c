/*
 * Keeps one block handle per format under a mutex. Storing any format frees every block held
 * before, so the clipboard holds only one format at a time.
 */
#include "platform/Clipbrd.h"

bool TClipboard::HasFormat(uint16_t Format) const {
  return GetAsHandle(Format) != 0;
}

HGLOBAL TClipboard::GetAsHandle(uint16_t Format) const {
  std::lock_guard<std::mutex> guard(fLock);
  const auto it = fFormats.find(Format);
  return it == fFormats.end() ? 0 : it->second;
}

void TClipboard::SetAsHandle(uint16_t Format, HGLOBAL Value) {
  std::lock_guard<std::mutex> guard(fLock);
  ClearLocked();
  fFormats[Format] = Value;
}

void TClipboard::Clear() {
  std::lock_guard<std::mutex> guard(fLock);
  ClearLocked();
}

// The caller must already hold fLock; both public callers take it first.
void TClipboard::ClearLocked() {
  for (const auto& [format, block] : fFormats)
    GlobalFree(block);
  fFormats.clear();
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
