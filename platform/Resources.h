// Resources: files embedded in the program at build time (cmake/QuarnResources.cmake), each
// known by a name or a number, read through a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Classes.h"

using HINSTANCE = uintptr_t;
// The program's own module, the one that holds its resources (0 names it too).
constexpr HINSTANCE HInstance = 1;
// Raw data, the one kind of resource the build embeds.
constexpr int RT_RCDATA = 10;

class EResNotFound : public Exception {
  using Exception::Exception;
};

// Makes an embedded resource known, by name (ID 0) or by number (Name empty). Called by the
// code that the build generates; Data must live for the whole program.
struct TResourceRegistration {
  TResourceRegistration(const char* Name, int32_t ID, const uint8_t* Data, size_t Size);
};

// A read-only memory stream over a copy of one resource of Instance; names are compared without
// regard to case. Raises EResNotFound when the module has no such resource, EStreamError on a
// write.
class TResourceStream : public TMemoryStream {
 public:
  TResourceStream(HINSTANCE Instance, const std::string& ResName, int ResType);
  TResourceStream(HINSTANCE Instance, int32_t ResID, int ResType);

  int32_t Write(const void* Buffer, int32_t Count) override;
  void SetSize(int64_t NewSize) override;

 private:
  void Initialize(const uint8_t* Data, size_t Size);
};
