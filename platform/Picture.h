// The picture framework: the registry that maps a file extension, a clipboard format and a class
// name to a graphic class, and TPicture, which holds one graphic of any registered class and
// loads, saves, exchanges and streams it through that class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "platform/Graphics.h"

// A reference to a graphic class: its name and how to make one.
struct TGraphicClassRef {
  std::string ClassName;
  std::type_index Type;
  std::function<std::unique_ptr<TGraphic>()> Create;
};
using TGraphicClass = const TGraphicClassRef*;

// The class reference of T, which names itself through a static ClassName().
template <class T>
TGraphicClass GraphicClassOf() {
  static const TGraphicClassRef ref{T::ClassName(), typeid(T),
                                    [] { return std::make_unique<T>(); }};
  return &ref;
}

class TPicture {
 public:
  // Extension without the dot, compared without regard to case; a later registration of the same
  // extension or format replaces the earlier one.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 TGraphicClass GraphicClass);
  static void RegisterClipboardFormat(uint16_t AFormat, TGraphicClass GraphicClass);
  // Removes every extension and clipboard format of the class.
  static void UnregisterGraphicClass(TGraphicClass AClass);

  // The registered class, or null.
  static TGraphicClass FileFormat(const std::string& Extension);
  static std::string FileFormatDescription(const std::string& Extension);
  static TGraphicClass ClipboardFormat(uint16_t AFormat);
  static bool SupportsClipboardFormat(uint16_t AFormat) { return ClipboardFormat(AFormat); }
  // The class of that name among those registered for an extension or a clipboard format.
  static TGraphicClass FindGraphicClass(const std::string& ClassName);
  // The registered class of Graphic's own type, or null.
  static TGraphicClass ClassOf(const TGraphic& Graphic);

  TGraphic* Graphic() const { return fGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> Value) { fGraphic = std::move(Value); }

  // A new graphic of the class registered for the file's extension; EInvalidGraphic when none is.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // A new graphic of the class registered for AFormat; EInvalidGraphic when none is.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette);
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette);

  // Form data: the property "Data" holds the graphic's class name as a short string (empty for a
  // class that is not registered), then the graphic's own value; it is written when there is a
  // graphic. Reading creates the graphic by its class name; an unknown name leaves no graphic.
  void DefineProperties(TFiler& Filer);
  void ReadData(TStream& Stream);
  void WriteData(TStream& Stream);

 private:
  std::unique_ptr<TGraphic> fGraphic;
};
