// The logo page: opening and dropping files, the fit types, ".bin" logos, the preview and a
// picture decoder that raises.
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/BinaryImageCodec.h"
#include "app/Dialogs.h"
#include "app/SkinControls.h"
#include "platform/Application.h"
#include "tests/app/windows/LogoPageFixture.h"
#include "tests/image/ImageTestSupport.h"

namespace {

using TLogoPageTest = TLogoPageFixture;

constexpr char Filter[] =
    "All (*.png;*.tga;*.gif;*.jpg;*.jpeg;*.bmp;*.dds; *.bin)|"
    "*.png;*.tga;*.gif;*.jpg;*.jpeg;*.bmp;*.dds; *.bin|"
    "Portable network graphics (*.png)|*.png|Targa Image File (*.tga)|*.tga|"
    "GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg; *.jpeg)|*.jpg;*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp|DDS files (*.dds)|*.dds|Binary files (*.bin)|*.bin";

// The page as it is before any file is loaded: its captions, its disabled controls and a preview
// that shows only the checkerboard.
TEST_F(TLogoPageTest, StartsEmptyWithItsControlsAndTheBareCheckerboard) {
  TMain& m = *MainWindow;
  EXPECT_EQ(m.sPageControl->tabText(m.sPageControl->indexOf(m.sTabSheet_LogoUpload)),
            "Logo Upload");
  EXPECT_EQ(m.FilenameEdit->text(), "(Empty)");
  EXPECT_TRUE(m.FilenameEdit->isReadOnly());
  EXPECT_EQ(m.OpenBtn->text(), "Open");
  EXPECT_TRUE(m.OpenBtn->isEnabled());
  EXPECT_EQ(m.FitTypeGroupBox->title(), " Fit type ");
  EXPECT_EQ(m.FitTypeGroupBox->Item(0)->text(), " Normal");
  EXPECT_EQ(m.FitTypeGroupBox->Item(1)->text(), " Maintain ratio");
  EXPECT_EQ(m.FitTypeGroupBox->Item(2)->text(), " Fill");
  EXPECT_EQ(m.FitTypeGroupBox->ItemIndex(), 0);
  EXPECT_FALSE(m.FitTypeGroupBox->isEnabled());
  EXPECT_EQ(m.GlobalAlphaEditBox->Value(), 255);
  EXPECT_EQ(m.GlobalAlphaEditBox->MaxValue(), 255);
  EXPECT_FALSE(m.GlobalAlphaEditBox->isEnabled());
  EXPECT_NE(m.GlobalAlphaEditBox->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(m.GlobalAlphaEditBox->findChild<QLabel*>()->text(), "Alpha");
  const std::pair<TsButton*, const char*> buttons[] = {{m.UploadToLogo1Btn, "Upload to Logo1"},
                                                       {m.UploadToLogo2Btn, "Upload to Logo2"},
                                                       {m.Logo1DownloadBtn, "Logo1 Backup"},
                                                       {m.Logo2DownloadBtn, "Logo2 Backup"}};
  for (const auto& [button, caption] : buttons) {
    EXPECT_EQ(button->text(), caption);
    EXPECT_FALSE(button->isEnabled()) << caption;
  }
  EXPECT_EQ(m.Logo1DownloadBtn->Tag(), 0);
  EXPECT_EQ(m.Logo2DownloadBtn->Tag(), 1);
  // GlobalAlpha is the box value over 255, so 255 gives 1.0 here and 128 gives 128 / 255 below.
  EXPECT_DOUBLE_EQ(m.GlobalAlpha(), 1.0);
  EXPECT_TRUE(Src().Empty());

  // 8 x 8 cells of 128 and 160, the top-left one 128; every pixel opaque.
  EXPECT_EQ(Preview(0, 0), (TRiloColor32{128, 128, 128, 255}));
  // (7, 7) is still the first cell. (8, 0) is the next cell across, and (8, 8) is back to 128 on
  // the diagonal.
  EXPECT_EQ(Preview(7, 7), (TRiloColor32{128, 128, 128, 255}));
  EXPECT_EQ(Preview(8, 0), (TRiloColor32{160, 160, 160, 255}));
  EXPECT_EQ(Preview(15, 7), (TRiloColor32{160, 160, 160, 255}));
  EXPECT_EQ(Preview(8, 8), (TRiloColor32{128, 128, 128, 255}));
  EXPECT_EQ(Preview(15, 15), (TRiloColor32{128, 128, 128, 255}));
  EXPECT_TRUE(PreviewIsBare());
}

// The picture size, the fit index to pick, the source size expected after it, and whether each
// pixel comes from a scaled position rather than from the same position.
struct TFitCase {
  int W, H, FitType;
  int OutW, OutH;
  bool Stretched;
};

TEST_F(TLogoPageTest, FitTypesBringLargePicturesToLogoSize) {
  // By ratio, 1000 x 700 scales by 0.512 to 358.4 rows. Its edges are 76.8 rounded to 77 and 435.2
  // rounded to 435, giving 358. For 520 x 300, the edges are 108.31 rounded to 108 and 403.69
  // rounded to 404, giving 296.
  const TFitCase cases[] = {
      {1000, 700, 0, 512, 512, false},  // the top-left part
      {1000, 700, 1, 512, 358, true},   // fitted to (0, 77, 512, 435)
      {1000, 700, 2, 512, 512, true},
      {520, 300, 1, 512, 296, true},  // edges rounded one by one: not 295
      {513, 200, 0, 512, 200, false},
  };
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " fit " +
                 std::to_string(c.FitType));
    // The same file name is written again for each case.
    const std::string file = Bmp("big.bmp", c.W, c.H);
    ASSERT_TRUE(MainWindow->LoadImage(file));
    EXPECT_TRUE(MainWindow->FitTypeGroupBox->isEnabled());
    MainWindow->FitTypeGroupBox->SetItemIndex(c.FitType);
    EXPECT_EQ(MainWindow->FitTypeGroupBox->ItemIndex(), c.FitType);
    ASSERT_EQ(Src().Width(), c.OutW);
    ASSERT_EQ(Src().Height(), c.OutH);
    ASSERT_EQ(Src().PixelFormat(), pf32bit);
    // Each pixel is one whole picture pixel, alpha included, from where the fit puts it.
    for (int y = 0; y < c.OutH; ++y)
      for (int x = 0; x < c.OutW; ++x) {
        const TRiloColor32 p = PixelOf(Src(), x, y);
        int sx, sy;
        // A pixel blended from its neighbours would not, in general, equal Tell at the position it
        // decodes to. So this check shows that every pixel is copied whole.
        Told(p, sx, sy);
        ASSERT_EQ(p, Tell(sx, sy)) << x << "," << y;
        // A stretched pixel x comes from about x * W / OutW; for fit 2 on a width of 1000, x = 256
        // comes from 500. Fit 0 keeps positions as they are. One pixel of slack is allowed on each
        // axis.
        const double ex = c.Stretched ? double(x) * c.W / c.OutW : x;
        const double ey = c.Stretched ? double(y) * c.H / c.OutH : y;
        ASSERT_LE(std::abs(sx - ex), 1.0) << x << "," << y;
        ASSERT_LE(std::abs(sy - ey), 1.0) << x << "," << y;
      }
    // The preview shows it at the top-left corner, opaque pixels exactly.
    EXPECT_EQ(Preview(0, 0), ColorOver(Checker(0, 0), PixelOf(Src(), 0, 0)));
  }
}

TEST_F(TLogoPageTest, SmallPicturesDisableTheFitBoxAndGetAnEvenWidth) {
  // Loading a large picture and picking Fill first shows that a small picture resets the index to
  // 0.
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("big.bmp", 1000, 700)));
  MainWindow->FitTypeGroupBox->SetItemIndex(2);
  // An odd width loses its last column, so 301 becomes 300, while the even 300 stays as it is.
  const struct { int W, H, OutW; } cases[] = {{300, 200, 300}, {301, 200, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    ASSERT_TRUE(MainWindow->LoadImage(Bmp("small.bmp", c.W, c.H)));
    EXPECT_FALSE(MainWindow->FitTypeGroupBox->isEnabled());
    EXPECT_EQ(MainWindow->FitTypeGroupBox->ItemIndex(), 0);
    ASSERT_EQ(Src().Width(), c.OutW);
    ASSERT_EQ(Src().Height(), c.H);
    // The last pixel still tells its own position, so nothing was scaled.
    EXPECT_EQ(PixelOf(Src(), c.OutW - 1, c.H - 1), Tell(c.OutW - 1, c.H - 1));
  }
}

// Evening the width of 1 gives 0, so the source is empty. The upload buttons stay disabled even
// though a device is connected.
TEST_F(TLogoPageTest, APictureOnePixelWideLeavesNothingToUpload) {
  Show();
  ASSERT_TRUE(MainWindow->DeviceConnected());
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("thin.bmp", 1, 40)));
  EXPECT_TRUE(Src().Empty());
  EXPECT_FALSE(MainWindow->GlobalAlphaEditBox->isEnabled());
  EXPECT_FALSE(MainWindow->UploadToLogo1Btn->isEnabled());
  EXPECT_FALSE(MainWindow->UploadToLogo2Btn->isEnabled());
  EXPECT_TRUE(PreviewIsBare());
}

// By ratio, 700 x 1 is 0.73 rows high, running from 255.63 to 256.37. Both edges round to 256, so
// the height is 0. The buttons stay enabled, and the empty image is caught only on click.
TEST_F(TLogoPageTest, AWidePictureOneRowHighFittedByRatioBecomesEmpty) {
  Show();
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("line.bmp", 700, 1)));
  EXPECT_EQ(Src().Width(), 512);
  EXPECT_EQ(Src().Height(), 1);
  EXPECT_TRUE(MainWindow->GlobalAlphaEditBox->isEnabled());
  EXPECT_TRUE(MainWindow->UploadToLogo1Btn->isEnabled());

  MainWindow->FitTypeGroupBox->SetItemIndex(1);
  EXPECT_EQ(Src().Width(), 512);
  EXPECT_EQ(Src().Height(), 0);
  EXPECT_TRUE(PreviewIsBare());
  EXPECT_TRUE(MainWindow->GlobalAlphaEditBox->isEnabled());
  EXPECT_TRUE(MainWindow->UploadToLogo1Btn->isEnabled());
  EXPECT_TRUE(MainWindow->UploadToLogo2Btn->isEnabled());

  MainWindow->UploadToLogo1Btn->click();
  ASSERT_EQ(Dialogs.Calls.size(), 1u);
  EXPECT_EQ(Dialogs.Calls[0].Kind, "message");
  EXPECT_EQ(Dialogs.Calls[0].Text, "Image is empty.");
}

TEST_F(TLogoPageTest, PreviewBlendsThePictureOverTheCheckerboardWithTheAlphaBox) {
  // Pure red at half alpha, opaque blue, and fully transparent white.
  const std::string file = Bmp("blend.bmp", 4, 2, [](int X, int) -> TRiloColor32 {
    // The pixels are given as {B, G, R, A}.
    if (X == 0) return {0, 0, 255, 128};
    if (X == 1) return {255, 0, 0, 255};
    return {255, 255, 255, 0};
  });
  ASSERT_TRUE(MainWindow->LoadImage(file));
  EXPECT_TRUE(MainWindow->GlobalAlphaEditBox->isEnabled());
  // Red at 128 over a cell of 128: 128 + 127 x 0.50196 gives 191.75, which rounds to 192. The
  // other channels are 128 x 0.498, which is 63.75 and rounds to 64. Column 2 is transparent, and
  // column 4 lies outside the 4-pixel-wide picture.
  EXPECT_EQ(Preview(0, 0), (TRiloColor32{64, 64, 192, 255}));
  EXPECT_EQ(Preview(1, 1), (TRiloColor32{255, 0, 0, 255}));
  EXPECT_EQ(Preview(2, 0), Checker(2, 0));
  EXPECT_EQ(Preview(4, 0), Checker(4, 0));

  // Dragging the slider.
  MainWindow->GlobalAlphaEditBox->Slider()->setValue(128);
  EXPECT_EQ(MainWindow->GlobalAlphaEditBox->Value(), 128);
  EXPECT_DOUBLE_EQ(MainWindow->GlobalAlpha(), 128 / 255.0);
  // Blue at 128/255 over 128: 128 + (255 - 128) x 0.50196 rounds to 192 in blue, 64 elsewhere.
  EXPECT_EQ(Preview(1, 1), (TRiloColor32{192, 64, 64, 255}));

  // At 0 every pixel weighs nothing, so only the checkerboard is left.
  MainWindow->GlobalAlphaEditBox->SetValue(0);
  EXPECT_DOUBLE_EQ(MainWindow->GlobalAlpha(), 0.0);
  EXPECT_TRUE(PreviewIsBare());
  // The alpha acts in the preview only: the source bitmap keeps its own alpha.
  EXPECT_EQ(PixelOf(Src(), 0, 0), (TRiloColor32{0, 0, 255, 128}));

  // The alpha survives loading another file.
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("other.bmp", 8, 8)));
  EXPECT_EQ(MainWindow->GlobalAlphaEditBox->Value(), 0);
  EXPECT_TRUE(PreviewIsBare());
}

TEST_F(TLogoPageTest, EveryPreviewPixelIsTheBlendOfItsPictureAndCellPixels) {
  // Every alpha value and many colours, over both kinds of cell.
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("many.bmp", 512, 300, [](int X, int Y) -> TRiloColor32 {
    // The alpha is X + Y x 7, cut to a byte. Across 512 columns, every row passes through all 256
    // values.
    return {static_cast<uint8_t>(X * 3 + Y), static_cast<uint8_t>(Y * 5), static_cast<uint8_t>(X),
            static_cast<uint8_t>(X + Y * 7)};
  })));
  // A box value of 1 checks the smallest weight that is not zero.
  for (int alphaBox : {255, 200, 1}) {
    SCOPED_TRACE(alphaBox);
    MainWindow->GlobalAlphaEditBox->SetValue(alphaBox);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        // The expectation is taken from the loaded source, not from the generator. Rows from 300
        // on lie below the picture and show only the checkerboard.
        const TRiloColor32 expected =
            y < 300 ? ColorOver(Checker(x, y), PixelOf(Src(), x, y), alphaBox / 255.0)
                    : Checker(x, y);
        ASSERT_EQ(Preview(x, y), expected) << x << "," << y;
      }
  }
}

TEST_F(TLogoPageTest, BinLogosKeepTheirOwnSizeAndAnyCaseOfExtension) {
  // Load a big picture first: the fit box stays as the user left it.
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("big.bmp", 1000, 700)));
  MainWindow->FitTypeGroupBox->SetItemIndex(1);
  TBitmap logo;
  logo.SetPixelFormat(pf32bit);
  // The logo's width is odd, yet it is loaded at 3 x 2. Only the fit change at the end makes it
  // even.
  logo.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = logo.ScanLine(y) + x * 4;
      // Bytes B, G, R, A: one colour, with the alpha 100, 150 and 200 across the three columns.
      p[0] = 40, p[1] = 90, p[2] = 160, p[3] = static_cast<uint8_t>(100 + 50 * x);
    }
  TBinaryImageData record{};
  const int32_t size = EncodeBinaryImage(logo, 1.0, record);
  // 28 is a 4-byte size header plus 3 x 2 pixels of 4 bytes each.
  ASSERT_EQ(size, 28);
  const std::string bytes(reinterpret_cast<const char*>(&record), size);
  // Each spelling of the extension is read as a binary logo, not handed to a picture decoder.
  for (const char* name : {"logo.bin", "LOGO.BIN", "logo.Bin"}) {
    SCOPED_TRACE(name);
    const std::string file = Dir.WriteFile(name, bytes);
    ASSERT_TRUE(MainWindow->LoadImage(file));
    EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), file);
    ASSERT_EQ(Src().Width(), 3);
    ASSERT_EQ(Src().Height(), 2);
    EXPECT_EQ(MainWindow->RiloImage().Width(), 3);
    EXPECT_EQ(MainWindow->RiloImage().Height(), 2);
    EXPECT_EQ(MainWindow->FitTypeGroupBox->ItemIndex(), 1);
    EXPECT_TRUE(MainWindow->FitTypeGroupBox->isEnabled());
    for (int x = 0; x < 3; ++x) {
      const TRiloColor32 p = PixelOf(Src(), x, 1);
      // The last column has no partner to share its chroma with; only the pair keeps its colour.
      if (x < 2) {
        EXPECT_NEAR(p.B, 40, 3);
        EXPECT_NEAR(p.G, 90, 3);
        EXPECT_NEAR(p.R, 160, 3);
      }
      // The alpha survives exactly, while the colour may drift by up to 3.
      EXPECT_EQ(p.A, 100 + 50 * x);
      // The picture object holds the same logo.
      EXPECT_EQ(MainWindow->RiloImage().Pixels(x, 1), p);
      EXPECT_EQ(Preview(x, 1), ColorOver(Checker(x, 1), p));
    }
  }
  // A change of fit type rebuilds the source bitmap from the logo itself.
  MainWindow->FitTypeGroupBox->SetItemIndex(2);
  EXPECT_EQ(MainWindow->FitTypeGroupBox->ItemIndex(), 0);
  EXPECT_FALSE(MainWindow->FitTypeGroupBox->isEnabled());
  // The index goes back to 0 and the box is disabled, as for small pictures. The width of 3 is
  // evened to 2.
  EXPECT_EQ(Src().Width(), 2);
  EXPECT_EQ(Src().Height(), 2);
}

// Each refused load must log and hint its own line, and leave the 40 x 30 picture loaded before it
// untouched.
TEST_F(TLogoPageTest, RefusedFilesAreLoggedAndChangeNothing) {
  const std::string good = Bmp("good.bmp", 40, 30);
  ASSERT_TRUE(MainWindow->LoadImage(good));
  TBinaryImageData record{};
  // A 4 x 4 record needs 4 header bytes plus 64 pixel bytes. Only 63 are written.
  record.ImgSize = {4, 4};
  const struct {
    std::string File;
    const char* Line;
  } cases[] = {
      {Dir.Path() + "missing.png", "File is not found."},
      {Dir.Path(), "File is not found."},
      // One byte short of its 4 x 4 pixels.
      {Dir.WriteFile("short.bin", std::string(reinterpret_cast<const char*>(&record), 4 + 63)),
       "Binary file load failed."},
      {Dir.WriteFile("text.png", "not a picture at all"), "Image file load failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    // Clearing the hints on each pass leaves only that case's message to compare.
    Hints.clear();
    EXPECT_FALSE(MainWindow->LoadImage(c.File));
    EXPECT_EQ(LogLines().back(), c.Line);
    EXPECT_EQ(Hints, std::vector<std::string>{c.Line});
    EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), good);
    EXPECT_EQ(Src().Width(), 40);
    EXPECT_EQ(PixelOf(Src(), 39, 29), Tell(39, 29));
    EXPECT_TRUE(MainWindow->GlobalAlphaEditBox->isEnabled());
  }
}

TEST_F(TLogoPageTest, OpenButtonAndDoubleClickOpenTheDialogWithTheFilter) {
  const std::string home = Dir.Path() + "home";
  std::filesystem::create_directories(home);
  // HOME points at a fresh folder, so the first dialog is seen to start there.
  TScopedEnv homeEnv("HOME", home.c_str());
  const std::string file = Bmp("open.bmp", 20, 10);
  Dialogs.ChooseFile(file);
  MainWindow->OpenBtn->click();
  ASSERT_EQ(Dialogs.Calls.size(), 1u);
  EXPECT_EQ(Dialogs.Calls[0].Kind, "open");
  EXPECT_EQ(Dialogs.Calls[0].Options.Filter, Filter);
  // First in the home folder, then where the last file was opened.
  EXPECT_EQ(Dialogs.Calls[0].Options.InitialDir, home);
  EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), file);
  EXPECT_EQ(Src().Width(), 20);
  // Qt's form lists every mask of a filter, without the blanks of the original.
  const std::string qt = QtFileFilter(Filter);
  EXPECT_EQ(qt.substr(0, qt.find(";;")), "All (*.png *.tga *.gif *.jpg *.jpeg *.bmp *.dds *.bin)");
  EXPECT_NE(qt.find(";;Binary files (*.bin)"), std::string::npos);

  // A cancelled dialog changes nothing.
  const size_t lines = LogLines().size();
  // A double click on the file name field opens the same dialog. This time no new log line and an
  // unchanged name show that nothing was loaded.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(MainWindow->FilenameEdit, &dbl);
  ASSERT_EQ(Dialogs.Calls.size(), 2u);
  EXPECT_EQ(Dialogs.Calls[1].Kind, "open");
  EXPECT_EQ(Dialogs.Calls[1].Options.InitialDir,
            std::filesystem::path(file).parent_path().string());
  EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), file);
  EXPECT_EQ(LogLines().size(), lines);
}

// Sends a drop of Paths onto the picture panel, as a file manager does.
bool DropOn(QWidget* Panel, const QStringList& Paths) {
  // The drop is sent only if the enter event was accepted. Returning false lets the caller's
  // ASSERT catch a panel that refuses the drag.
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : Paths)
    urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Panel, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Panel, &drop);
  return true;
}

TEST_F(TLogoPageTest, DroppedFilesLoadTheFirstOnlyAndAFolderIsNotAFile) {
  const std::string first = Bmp("first.bmp", 10, 6);
  const std::string second = Bmp("second.bmp", 20, 6);
  const std::string third = Bmp("third.bmp", 30, 6);
  // Only the first of the three paths is loaded, which shows as a width of 10.
  ASSERT_TRUE(DropOn(MainWindow->LogoUpload_ImagePanal,
                     {QString::fromStdString(first), QString::fromStdString(second),
                      QString::fromStdString(third)}));
  EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), first);
  EXPECT_EQ(Src().Width(), 10);

  // A folder with a picture's extension is refused as "not found", the same as a missing file.
  std::filesystem::create_directory(Dir.Path() + "folder.png");
  ASSERT_TRUE(DropOn(MainWindow->LogoUpload_ImagePanal,
                     {QString::fromStdString(Dir.Path() + "folder.png")}));
  EXPECT_EQ(LogLines().back(), "File is not found.");
  EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), first);
  // The file name field passes drops on to its panel.
  EXPECT_FALSE(MainWindow->FilenameEdit->acceptDrops());
}

// Byte Count bytes of File from Offset on become Fill.
void Damage(const std::string& File, size_t Offset, size_t Count, char Fill) {
  // The range must end before the last byte. Otherwise the ASSERT fails the test and leaves the
  // file as it was.
  std::string bytes = ReadWholeFile(File);
  ASSERT_LT(Offset + Count, bytes.size());
  bytes.replace(Offset, Count, Count, Fill);
  std::ofstream(File, std::ios::binary | std::ios::trunc) << bytes;
}

// Keeps the first Size bytes of File.
void Truncate(const std::string& File, size_t Size) {
  std::filesystem::resize_file(File, Size);
}

TEST_F(TLogoPageTest, ADecoderThatRaisesReachesTheExceptionHandlerAndChangesNothing) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  std::vector<std::string> reported;
  // The reporter collects what reaches the application's exception handler, so each broken file
  // can be counted.
  Application::SetReporter([&](const std::string& Message) { reported.push_back(Message); });

  const std::string good = Bmp("good.bmp", 64, 40);
  ASSERT_TRUE(MainWindow->LoadImage(good));
  MainWindow->GlobalAlphaEditBox->SetValue(200);
  // These are diagonal preview pixels at a box value of 200, kept to show that a failed decode
  // leaves the preview exactly as it was.
  const std::vector<TRiloColor32> before = [&] {
    std::vector<TRiloColor32> v;
    for (int y = 0; y < 40; ++y)
      v.push_back(Preview(y, y));
    return v;
  }();

  // Real pictures, each damaged where its decoder must give up.
  const std::string raw = Dir.WriteFile("pic.rgba", std::string(32 * 24 * 4, '\x60'));
  MagickFromRGBA(raw, 32, 24, "'" + Dir.Path() + "broken.png'");
  MagickFromRGBA(raw, 32, 24, "'" + Dir.Path() + "broken.jpg'");
  MagickFromRGBA(raw, 32, 24, "'" + Dir.Path() + "broken.gif'");
  Damage(Dir.Path() + "broken.png", 16, 8, '\x7f');  // inside the header chunk
  Damage(Dir.Path() + "broken.jpg", 4, 40, '\x01');  // the first segments
  Truncate(Dir.Path() + "broken.gif", 20);           // inside the colour table

  for (const char* name : {"broken.png", "broken.jpg", "broken.gif"}) {
    SCOPED_TRACE(name);
    reported.clear();
    const size_t lines = LogLines().size();
    Dialogs.ChooseFile(Dir.Path() + name);
    MainWindow->OpenBtn->click();
    // Exactly one report, and, unlike a refused file, no log line. The picture, the alpha box and
    // the preview all stay as they were.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0].empty());
    EXPECT_EQ(LogLines().size(), lines);
    EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), good);
    EXPECT_EQ(Src().Width(), 64);
    EXPECT_EQ(PixelOf(Src(), 63, 39), Tell(63, 39));
    EXPECT_TRUE(MainWindow->GlobalAlphaEditBox->isEnabled());
    EXPECT_EQ(MainWindow->GlobalAlphaEditBox->Value(), 200);
    for (int y = 0; y < 40; ++y)
      EXPECT_EQ(Preview(y, y), before[y]);
  }
  // The page goes on working.
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("after.bmp", 16, 16)));
  EXPECT_EQ(Src().Width(), 16);
  Application::SetReporter(nullptr);
}

}  // namespace
