// Feeds any bytes as form data to a picture (TReader): the property "Data" names the graphic's
// class (TPicture::ReadData), and a Targa graphic reads the rest as a TGA or, when it begins with
// "BM", as a Windows bitmap. Neither is larger than the data could fill (run-length packets of 128
// pixels of one byte at the most); what loads is written as form data and read back to a picture
// of the same size.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "image/PictureLimits.h"
#include "image/TargaImage.h"
#include "platform/Filer.h"
#include "platform/Picture.h"

namespace {

// The colour bitmap of a Targa graphic, null for anything else.
const TBitmap* TargaBitmap(const TPicture& Picture) {
  const auto* targa = dynamic_cast<const TTarga*>(Picture.Graphic());
  return targa ? targa->Bitmap() : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  if (!InputStream(Data, Size, in)) return 0;
  TPicture picture;
  try {
    TReader reader(in);
    picture.DefineProperties(reader);
  } catch (const Exception&) {
    return 0;
  }
  const TBitmap* bitmap = TargaBitmap(picture);
  if (!bitmap) return 0;
  if (int64_t{bitmap->Width()} * bitmap->Height() > MostPixels(static_cast<int64_t>(Size), 128, 2))
    __builtin_trap();

  TMemoryStream out;
  try {
    TWriter writer(out);
    picture.DefineProperties(writer);
  } catch (const EInvalidGraphic&) {
    return 0;  // a bitmap too large for a TGA file
  }
  out.SetPosition(0);
  TReader reader(out);
  TPicture back;
  back.DefineProperties(reader);
  const TBitmap* again = TargaBitmap(back);
  if (!again || again->Width() != bitmap->Width() || again->Height() != bitmap->Height())
    __builtin_trap();
  return 0;
}
