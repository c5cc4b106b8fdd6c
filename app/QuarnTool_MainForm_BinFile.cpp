// Loading a ".bin" logo: the record is decoded into the source bitmap, which then goes through a
// 32-bit BMP in memory into the picture object, so that a later change of fit type rebuilds the
// source bitmap from the logo itself.
#include <new>

#include "app/BinaryImageCodec.h"
#include "app/QuarnTool_MainForm.h"
#include "image/RiloImage.h"
#include "platform/Classes.h"

bool TMain::LoadBinFile(const std::string& FileName) {
  // Leaves the source bitmap untouched unless the whole record is there and its size is valid.
  if (!LoadBinaryImageFile(FileName, *fSrcBitmap)) return false;
  try {
    TMemoryStream stream;
    fSrcBitmap->SaveToStream(stream);
    stream.SetPosition(0);
    return fRiloImage->Load(&stream, static_cast<int32_t>(stream.Size()));
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
