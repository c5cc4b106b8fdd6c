/*
 * Keeps a list of embedded resources that the build's registration objects fill, and opens a
 * resource by name or number as a memory stream holding a copy of its bytes, refusing any later
 * write.
 */
#include "platform/Resources.h"

#include <vector>

namespace {

struct TResource {
  std::string Name;  // upper-cased; empty for a numbered resource
  int32_t ID;
  const uint8_t* Data;
  size_t Size;
};

// Filled while the program starts, read afterwards.
std::vector<TResource>& Resources() {
  static std::vector<TResource> resources;
  return resources;
}

const TResource& Find(HINSTANCE Instance, const std::string& Name, int32_t ID, int ResType,
                      const std::string& Shown) {
  // Only the program's own module (HInstance or 0) and raw-data resources are searched; any other
  // instance or type raises EResNotFound.
  if ((Instance == HInstance || Instance == 0) && ResType == RT_RCDATA) {
    const std::string upper = UpperCase(Name);
    for (const TResource& r : Resources())
      if (r.Name == upper && r.ID == ID) return r;
  }
  throw EResNotFound("Resource " + Shown + " not found");
}

}  // namespace

TResourceRegistration::TResourceRegistration(const char* Name, int32_t ID, const uint8_t* Data,
                                             size_t Size) {
  Resources().push_back({UpperCase(Name), ID, Data, Size});
}

TResourceStream::TResourceStream(HINSTANCE Instance, const std::string& ResName, int ResType) {
  // A name lookup uses ID 0 and a number lookup an empty name, matching how each kind is
  // registered.
  const TResource& r = Find(Instance, ResName, 0, ResType, ResName);
  Initialize(r.Data, r.Size);
}

TResourceStream::TResourceStream(HINSTANCE Instance, int32_t ResID, int ResType) {
  const TResource& r = Find(Instance, "", ResID, ResType, IntToStr(ResID));
  Initialize(r.Data, r.Size);
}

void TResourceStream::Initialize(const uint8_t* Data, size_t Size) {
  // Calls TMemoryStream's Write explicitly, as the overriding Write throws.
  TMemoryStream::Write(Data, static_cast<int32_t>(Size));
  SetPosition(0);
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}

void TResourceStream::SetSize(int64_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}
