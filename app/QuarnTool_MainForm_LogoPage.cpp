// The logo page: a picture or ".bin" logo is opened or dropped, brought to logo size by the fit
// type, previewed over a checkerboard with its alpha, and uploaded into logo area 1 or 2.
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/BinaryImageCodec.h"
#include "app/DialogFolders.h"
#include "app/Fnc.h"
#include "app/QuarnApplication.h"
#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace {

constexpr int PreviewSize = 512;
// The largest logo on each side.
constexpr int LogoSizeMax = 512;
// The checkerboard behind the preview: 8 x 8 cells, the top-left one of the first colour.
constexpr TColor BGGridColor[2] = {0xFF808080, 0xFFA0A0A0};
constexpr int GridCellShift = 3;

constexpr char OpenImageFilter[] =
    "All (*.png;*.tga;*.gif;*.jpg;*.jpeg;*.bmp;*.dds; *.bin)|"
    "*.png;*.tga;*.gif;*.jpg;*.jpeg;*.bmp;*.dds; *.bin|"
    "Portable network graphics (*.png)|*.png|Targa Image File (*.tga)|*.tga|"
    "GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg; *.jpeg)|*.jpg;*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp|DDS files (*.dds)|*.dds|Binary files (*.bin)|*.bin";

// The preview's blend of a picture pixel, made opaque, over a checkerboard cell by the pixel's
// alpha times the global alpha (ColorLerp). The cell's colour bytes are all equal, so each colour
// byte of the result depends only on the cell, the alpha and that byte; the alpha byte is always
// 255 (255 blended with 255). The values are worked out once for each alpha that occurs in a
// redraw: pictures seldom hold more than a few.
class TPreviewBlend {
 public:
  explicit TPreviewBlend(double GlobalAlpha_DivFF) : fGlobalAlpha_DivFF(GlobalAlpha_DivFF) {}

  // The results for the byte values 0 to 255 over checkerboard colour Cell at Alpha.
  const uint8_t* Values(int Cell, uint8_t Alpha) {
    if (!fMade[Alpha]) Make(Alpha);
    return fValues[Alpha][Cell];
  }

 private:
  void Make(uint8_t Alpha) {
    const float weight = static_cast<float>(Alpha * fGlobalAlpha_DivFF);
    for (int cell = 0; cell < 2; ++cell)
      for (TColor v = 0; v < 256; ++v)
        fValues[Alpha][cell][v] =
            static_cast<uint8_t>(ColorLerp(BGGridColor[cell], 0xFF000000u | v, weight));
    fMade[Alpha] = true;
  }

  const double fGlobalAlpha_DivFF;
  bool fMade[256] = {};
  uint8_t fValues[256][2][256];
};

}  // namespace

void TMain::CreateLogoPage() {
  // Each handler runs through RunHandler: a picture decoder that raises must not cross Qt's loop.
  LogoUpload_ImagePanal = new TsDropPanel(sTabSheet_LogoUpload);
  auto* fileNameEdit = new TsEdit("(Empty)", LogoUpload_ImagePanal);
  FilenameEdit = fileNameEdit;
  FilenameEdit->setReadOnly(true);
  // Drops on the field belong to the panel.
  FilenameEdit->setAcceptDrops(false);
  FilenameEdit->setToolTip("Double-click to open a picture or logo file");
  ScreenImage = new TsImage(*fScreenBitmap, LogoUpload_ImagePanal);
  ScreenImage->setFixedSize(PreviewSize, PreviewSize);
  auto* imageLayout = new QVBoxLayout(LogoUpload_ImagePanal);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->setSpacing(4);
  imageLayout->addWidget(FilenameEdit);
  imageLayout->addWidget(ScreenImage);
  imageLayout->addStretch(1);
  LogoUpload_ImagePanal->setFixedWidth(PreviewSize);

  LogoUpload_CmdPanel = new QWidget(sTabSheet_LogoUpload);
  OpenBtn = new TsButton("Open", 0, LogoUpload_CmdPanel);
  FitTypeGroupBox =
      new TsRadioGroup(" Fit type ", {" Normal", " Maintain ratio", " Fill"}, LogoUpload_CmdPanel);
  FitTypeGroupBox->SetItemIndex(0);
  FitTypeGroupBox->setEnabled(false);
  GlobalAlphaEditBox = new TsTrackEdit("Alpha", 255, 255, LogoUpload_CmdPanel);
  GlobalAlphaEditBox->setEnabled(false);
  UploadToLogo1Btn = new TsButton("Upload to Logo1", 0, LogoUpload_CmdPanel);
  UploadToLogo2Btn = new TsButton("Upload to Logo2", 1, LogoUpload_CmdPanel);
  Logo1DownloadBtn = new TsButton("Logo1 Backup", 0, LogoUpload_CmdPanel);
  Logo2DownloadBtn = new TsButton("Logo2 Backup", 1, LogoUpload_CmdPanel);
  for (TsButton* button : {UploadToLogo1Btn, UploadToLogo2Btn, Logo1DownloadBtn, Logo2DownloadBtn})
    button->setEnabled(false);
  for (TsButton* button :
       {OpenBtn, UploadToLogo1Btn, UploadToLogo2Btn, Logo1DownloadBtn, Logo2DownloadBtn})
    button->setMinimumHeight(28);
  auto* cmdLayout = new QVBoxLayout(LogoUpload_CmdPanel);
  cmdLayout->setContentsMargins(0, 0, 0, 0);
  cmdLayout->setSpacing(6);
  cmdLayout->addWidget(OpenBtn);
  cmdLayout->addSpacing(6);
  cmdLayout->addWidget(FitTypeGroupBox);
  cmdLayout->addSpacing(6);
  cmdLayout->addWidget(GlobalAlphaEditBox);
  cmdLayout->addSpacing(12);
  cmdLayout->addWidget(UploadToLogo1Btn);
  cmdLayout->addWidget(UploadToLogo2Btn);
  cmdLayout->addSpacing(12);
  cmdLayout->addWidget(Logo1DownloadBtn);
  cmdLayout->addWidget(Logo2DownloadBtn);
  cmdLayout->addStretch(1);

  auto* pageLayout = new QHBoxLayout(sTabSheet_LogoUpload);
  pageLayout->setContentsMargins(6, 6, 6, 6);
  pageLayout->setSpacing(8);
  pageLayout->addWidget(LogoUpload_ImagePanal);
  pageLayout->addWidget(LogoUpload_CmdPanel, 1);

  OpenImageDialog.Filter = OpenImageFilter;

  connect(OpenBtn, &QPushButton::clicked, this, Handler(&TMain::OpenBtnClick, OpenBtn));
  connect(fileNameEdit, &TsEdit::DblClick, this, Handler(&TMain::OpenBtnClick, FilenameEdit));
  connect(FitTypeGroupBox, &TsRadioGroup::Change, this,
          Handler(&TMain::FitTypeGroupBoxChange, FitTypeGroupBox));
  connect(GlobalAlphaEditBox, &TsTrackEdit::Change, this,
          Handler(&TMain::GlobalAlphaEditBoxChange, GlobalAlphaEditBox));
  connect(UploadToLogo1Btn, &QPushButton::clicked, this,
          Handler(&TMain::UploadToLogo1BtnClick, UploadToLogo1Btn));
  connect(UploadToLogo2Btn, &QPushButton::clicked, this,
          Handler(&TMain::UploadToLogo1BtnClick, UploadToLogo2Btn));
  connect(Logo1DownloadBtn, &QPushButton::clicked, this,
          Handler(&TMain::BackupBtnClick, Logo1DownloadBtn));
  connect(Logo2DownloadBtn, &QPushButton::clicked, this,
          Handler(&TMain::BackupBtnClick, Logo2DownloadBtn));
  connect(
      LogoUpload_ImagePanal, &TsDropPanel::FilesDropped, this,
      [this](const QStringList& Files) { RunHandler(this, [&] { JvDragDrop_ImageDrop(Files); }); });
}

bool TMain::LoadImage(const std::string& FileName) {
  if (!FileExists(FileName)) {
    Log("File is not found.", true);
    return false;
  }
  if (IsSameString(ExtractFileExt(FileName), ".bin")) {
    if (!LoadBinFile(FileName)) {
      Log("Binary file load failed.", true);
      return false;
    }
    // A logo keeps its own size, an odd width too; the fit box stays as it was.
    ScreenImageUpdate();
  } else {
    if (!fRiloImage->Load(FileName)) {
      Log("Image file load failed.", true);
      return false;
    }
    SrcBitmapUpdate();
  }
  FilenameEdit->setText(QString::fromStdString(FileName));
  const bool loaded = !fSrcBitmap->Empty();
  GlobalAlphaEditBox->setEnabled(loaded);
  UploadToLogo1Btn->setEnabled(loaded && fDeviceConnected);
  UploadToLogo2Btn->setEnabled(loaded && fDeviceConnected);
  return true;
}

void TMain::SrcBitmapUpdate() {
  const int W = fRiloImage->Width(), H = fRiloImage->Height();
  if (W <= LogoSizeMax && H <= LogoSizeMax) {
    FitTypeGroupBox->setEnabled(false);
    // A change of index rebuilds the bitmap once, nested, through FitTypeGroupBoxChange.
    FitTypeGroupBox->SetItemIndex(0);
  } else {
    FitTypeGroupBox->setEnabled(true);
  }

  TBitmap& src = *fSrcBitmap;
  if (FitTypeGroupBox->ItemIndex() <= 0) {
    // The top-left part at its own scale, with an even width.
    fRiloImage->AssignToBitmap(&src, false);
    src.SetSize(std::min(W, LogoSizeMax), std::min(H, LogoSizeMax));
    if (src.Width() % 2 != 0) src.SetWidth(src.Width() - 1);
  } else {
    const auto picture = std::make_unique<TBitmap>();
    fRiloImage->AssignToBitmap(picture.get(), false);
    src.SetPixelFormat(pf32bit);
    TRect target = Rect(0, 0, LogoSizeMax, LogoSizeMax);
    if (FitTypeGroupBox->ItemIndex() == 1) {
      TRect fitted = Rect(0, 0, picture->Width(), picture->Height());
      if (!GetFitRectWithFixedRatio(fitted, target, false, false)) return;
      target = Rect(0, 0, fitted.Width(), fitted.Height());
    }
    if (target.Width() % 2 != 0) --target.Right;
    src.SetSize(target.Width(), target.Height());
    // Nearest pixel, all four bytes: the picture's alpha goes with it.
    const TCanvasLock srcLock(src.Canvas()), pictureLock(picture->Canvas());
    StretchBlt(src.Canvas(), 0, 0, target.Width(), target.Height(), picture->Canvas(), 0, 0,
               picture->Width(), picture->Height(), cmSrcCopy);
  }
  ScreenImageUpdate();
}

void TMain::ScreenImageUpdate() {
  const double GlobalAlpha_DivFF = fGlobalAlpha / 255.0;
  TBitmap& screen = *fScreenBitmap;
  const TBitmap& src = *fSrcBitmap;
  const TCanvasLock screenLock(screen.Canvas()), srcLock(fSrcBitmap->Canvas());

  const auto blend = std::make_unique<TPreviewBlend>(GlobalAlpha_DivFF);
  const int srcW = std::min(src.Width(), PreviewSize);
  const int srcH = std::min(src.Height(), PreviewSize);
  const int srcBpp = src.BytesPerPixel();

  for (int y = 0; y < PreviewSize; ++y) {
    auto* out = reinterpret_cast<TColor*>(screen.ScanLine(y));
    const int rowCell = (y >> GridCellShift) & 1;
    const uint8_t* in = y < srcH ? src.ScanLine(y) : nullptr;
    for (int x = 0; x < PreviewSize; ++x) {
      const int cell = ((x >> GridCellShift) & 1) ^ rowCell;
      if (in && x < srcW) {
        const uint8_t* s = in + x * srcBpp;
        const uint8_t* v = blend->Values(cell, srcBpp == 4 ? s[3] : 255);
        out[x] = 0xFF000000u | (TColor{v[s[2]]} << 16) | (TColor{v[s[1]]} << 8) | v[s[0]];
      } else {
        out[x] = BGGridColor[cell];
      }
    }
  }
  screen.SetModified(true);
  ScreenImage->PictureChanged();
}

void TMain::OpenBtnClick(QObject*) {
  std::string fileName;
  if (RunFileDialog(this, OpenImageDialog, TFileDialogKind::Open, fileName)) LoadImage(fileName);
}

void TMain::JvDragDrop_ImageDrop(const QStringList& Files) {
  if (!Files.isEmpty()) LoadImage(Files.first().toStdString());
}

void TMain::FitTypeGroupBoxChange(QObject*) {
  SrcBitmapUpdate();
}

void TMain::GlobalAlphaEditBoxChange(QObject*) {
  fGlobalAlpha = static_cast<double>(GlobalAlphaEditBox->Value()) / GlobalAlphaEditBox->MaxValue();
  ScreenImageUpdate();
}

void TMain::UploadToLogo1BtnClick(QObject* Sender) {
  if (fSrcBitmap->Empty()) {
    Dialogs().ShowMessage(this, "Image is empty.");
    return;
  }
  if (!Dialogs().AskYesNo(this, "Caution", "Are you sure you want to image upload to device?"))
    return;
  const int32_t DestDataSize = EncodeBinaryImage(*fSrcBitmap, fGlobalAlpha, fBinImgData);
  if (DestDataSize == 0) {
    Log("Upload failed: the image must be 32-bit and 1 to 512 pixels on each side.", true);
    return;
  }
  Target = Sender == UploadToLogo1Btn ? tdLogo1 : tdLogo2;
  if (ProgressForm->Upload(&fBinImgData, DestDataSize))
    Log("Upload succeeded.", true);
  else
    LogUploadFailed();
}
