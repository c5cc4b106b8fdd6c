/*
 * Keeps one process-wide registry, guarded by a mutex, that maps lower-cased file extensions and
 * clipboard format numbers to graphic classes, and builds TPicture's loading, clipboard and
 * form-data paths on it. LoadFromFile and LoadFromClipboardFormat look up the class, create a
 * fresh graphic and load into it before replacing the held one, so an exception during the load
 * keeps the old graphic. WriteData records the name of the class that ClassOf finds, and ReadData
 * creates the class that FindGraphicClass finds by that name.
 */
#include "platform/Picture.h"

#include <map>
#include <mutex>

#include "platform/Filer.h"

namespace {

struct TFileFormat {
  std::string Description;
  TGraphicClass Class;
};

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, TFileFormat> FileFormats;  // by lower-case extension
  std::map<uint16_t, TGraphicClass> ClipboardFormats;
};

TRegistry& Registry() {
  // A function-local static built on first use, so registrations made from other static
  // initialisers find it ready.
  static TRegistry registry;
  return registry;
}

// The first class registered for an extension or a clipboard format for which Match holds.
TGraphicClass FindRegistered(const std::function<bool(TGraphicClass)>& Match) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Extensions are searched before clipboard formats, each in map key order, so with several
  // matches the class of the alphabetically first extension wins.
  for (const auto& [ext, format] : r.FileFormats)
    if (Match(format.Class)) return format.Class;
  for (const auto& [format, cls] : r.ClipboardFormats)
    if (Match(cls)) return cls;
  return nullptr;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicClass GraphicClass) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.FileFormats[LowerCase(Extension)] = {Description, GraphicClass};
}

void TPicture::RegisterClipboardFormat(uint16_t AFormat, TGraphicClass GraphicClass) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.ClipboardFormats[AFormat] = GraphicClass;
}

void TPicture::UnregisterGraphicClass(TGraphicClass AClass) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::erase_if(r.FileFormats, [AClass](const auto& f) { return f.second.Class == AClass; });
  std::erase_if(r.ClipboardFormats, [AClass](const auto& f) { return f.second == AClass; });
}

TGraphicClass TPicture::FileFormat(const std::string& Extension) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  const auto it = r.FileFormats.find(LowerCase(Extension));
  return it == r.FileFormats.end() ? nullptr : it->second.Class;
}

std::string TPicture::FileFormatDescription(const std::string& Extension) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  const auto it = r.FileFormats.find(LowerCase(Extension));
  return it == r.FileFormats.end() ? std::string() : it->second.Description;
}

TGraphicClass TPicture::ClipboardFormat(uint16_t AFormat) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  const auto it = r.ClipboardFormats.find(AFormat);
  return it == r.ClipboardFormats.end() ? nullptr : it->second;
}

TGraphicClass TPicture::FindGraphicClass(const std::string& ClassName) {
  return FindRegistered([&](TGraphicClass c) { return c->ClassName == ClassName; });
}

TGraphicClass TPicture::ClassOf(const TGraphic& Graphic) {
  // typeid of a polymorphic reference gives the dynamic type, so a subclass not registered itself
  // gives null even when its base is registered.
  const std::type_index type = typeid(Graphic);
  return FindRegistered([&](TGraphicClass c) { return c->Type == type; });
}

void TPicture::LoadFromFile(const std::string& FileName) {
  std::string ext = ExtractFileExt(FileName);
  // ExtractFileExt keeps the dot; removing it gives the form the registry stores, e.g. "photo.BMP"
  // gives "BMP", looked up as "bmp".
  if (!ext.empty()) ext.erase(0, 1);
  const TGraphicClass cls = FileFormat(ext);
  if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> graphic = cls->Create();
  graphic->LoadFromFile(FileName);
  fGraphic = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& FileName) {
  if (fGraphic) fGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) {
  const TGraphicClass cls = ClipboardFormat(AFormat);
  if (!cls) throw EInvalidGraphic("Unsupported clipboard format");
  std::unique_ptr<TGraphic> graphic = cls->Create();
  graphic->LoadFromClipboardFormat(AFormat, AData, APalette);
  fGraphic = std::move(graphic);
}

void TPicture::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  if (fGraphic) fGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

void TPicture::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& Stream) { ReadData(Stream); },
      [this](TStream& Stream) { WriteData(Stream); }, fGraphic != nullptr);
}

void TPicture::WriteData(TStream& Stream) {
  const TGraphicClass cls = fGraphic ? ClassOf(*fGraphic) : nullptr;
  // The name is cut to 63 characters to fit the short string; the graphic's own data follows it
  // whether or not a name was found.
  WriteShortString(Stream, cls ? cls->ClassName.substr(0, 63) : std::string());
  if (fGraphic) fGraphic->WriteData(Stream);
}

void TPicture::ReadData(TStream& Stream) {
  const TGraphicClass cls = FindGraphicClass(ReadShortString(Stream));
  std::unique_ptr<TGraphic> graphic;
  if (cls) {
    graphic = cls->Create();
    // The graphic reads its own value from the stream right after the name.
    graphic->ReadData(Stream);
  }
  // An unknown name resets the picture to no graphic rather than keeping the old one.
  fGraphic = std::move(graphic);
}
