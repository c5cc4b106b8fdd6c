// The logo page's uploads into the emulated device, and a logo's way there and back: upload,
// backup into a ".bin" file, and loading that file.
#include <QLineEdit>
#include <cstring>
#include <string>
#include <vector>

#include "app/BinaryImageCodec.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "device/Quarn_EEPROM.h"
#include "tests/app/windows/LogoPageFixture.h"

namespace {

// The confirmation text that the upload question must show, compared in
// AnsweringNoSendsAndLogsNothing.
constexpr char Question[] = "Are you sure you want to image upload to device?";

class TLogoUploadTest : public TLogoPageFixture {
 protected:
  // Every upload test starts with the window shown and the emulated device connected.
  void SetUp() override {
    TLogoPageFixture::SetUp();
    Show();
    ASSERT_TRUE(MainWindow->DeviceConnected());
  }
  // A pointer into the memory of the device's flash 0, at Address.
  const uint8_t* Flash(uint32_t Address) { return Device.Flash(0).Memory() + Address; }
  // True when Count bytes of the flash from Address on are erased.
  bool Erased(uint32_t Address, uint32_t Count) {
    // 0xFF is taken as the erased byte value.
    for (uint32_t i = 0; i < Count; ++i)
      if (Flash(Address)[i] != 0xFF) return false;
    return true;
  }
  std::string Record(int32_t Size) const {
    // The first Size bytes of fBinImgData, the record that the flash and the backup file are
    // compared with.
    return std::string(reinterpret_cast<const char*>(&fBinImgData), Size);
  }
  std::string FlashBytes(uint32_t Address, int32_t Size) {
    return std::string(reinterpret_cast<const char*>(Flash(Address)), Size);
  }
};

TEST_F(TLogoUploadTest, LoadingEnablesTheUploadButtonsAndTheBackupsFollowTheConnection) {
  // The backup buttons need only a connection, while the upload buttons also need a loaded
  // picture.
  EXPECT_TRUE(MainWindow->Logo1DownloadBtn->isEnabled());
  EXPECT_TRUE(MainWindow->Logo2DownloadBtn->isEnabled());
  EXPECT_FALSE(MainWindow->UploadToLogo1Btn->isEnabled());
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", 6, 4)));
  EXPECT_TRUE(MainWindow->UploadToLogo1Btn->isEnabled());
  EXPECT_TRUE(MainWindow->UploadToLogo2Btn->isEnabled());

  // Unplugging the device and sending a "remove" event disables all four buttons.
  Device.SetFault(TEmulatedFault::Unplugged, true);
  UsbEvent("remove");
  EXPECT_FALSE(MainWindow->DeviceConnected());
  for (TsButton* button : {MainWindow->UploadToLogo1Btn, MainWindow->UploadToLogo2Btn,
                           MainWindow->Logo1DownloadBtn, MainWindow->Logo2DownloadBtn})
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
}

TEST_F(TLogoUploadTest, AnEmptySourceBitmapAsksNothingAndSendsNothing) {
  const size_t lines = LogLines().size();
  // The handler is called directly because the button is disabled while the source is empty, and a
  // click on a disabled button does nothing.
  MainWindow->UploadToLogo1BtnClick(MainWindow->UploadToLogo1Btn);
  ASSERT_EQ(Dialogs.Calls.size(), 1u);
  EXPECT_EQ(Dialogs.Calls[0].Kind, "message");
  EXPECT_EQ(Dialogs.Calls[0].Text, "Image is empty.");
  EXPECT_EQ(LogLines().size(), lines);
  EXPECT_TRUE(Erased(FLASH_LOGO1_ADDR, 64));
}

TEST_F(TLogoUploadTest, AnsweringNoSendsAndLogsNothing) {
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", 6, 4)));
  const size_t lines = LogLines().size();
  Dialogs.AnswerNo();
  MainWindow->UploadToLogo1Btn->click();
  ASSERT_EQ(DialogCalls("question"), 1);
  EXPECT_EQ(Dialogs.Calls.back().Caption, "Caution");
  EXPECT_EQ(Dialogs.Calls.back().Text, Question);
  EXPECT_EQ(LogLines().size(), lines);
  // The first 64 bytes of Logo1 are still erased, so nothing was sent.
  EXPECT_TRUE(Erased(FLASH_LOGO1_ADDR, 64));
}

TEST_F(TLogoUploadTest, YesUploadsTheRecordIntoTheAreaOfTheButton) {
  const int W = 6, H = 4;
  // 4 header bytes plus 6 x 4 pixels of 4 bytes each, which is 100.
  const int32_t size = 4 + W * H * 4;
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", W, H)));
  const struct {
    TsButton* Button;
    TTargetData Area;
    uint32_t Address;
  } cases[] = {{MainWindow->UploadToLogo2Btn, tdLogo2, FLASH_LOGO2_ADDR},
               {MainWindow->UploadToLogo1Btn, tdLogo1, FLASH_LOGO1_ADDR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Area);
    Hints.clear();
    Dialogs.AnswerYes();
    c.Button->click();
    EXPECT_EQ(Target, c.Area);
    EXPECT_EQ(LogLines().back(), "Upload succeeded.");
    EXPECT_EQ(Hints.back(), "Upload succeeded.");
    EXPECT_EQ(fBinImgData.ImgSize.X, W);
    EXPECT_EQ(fBinImgData.ImgSize.Y, H);
    EXPECT_EQ(FlashBytes(c.Address, size), Record(size));
    // Exactly the record: nothing after it was written.
    EXPECT_TRUE(Erased(c.Address + size, 256));
  }
}

TEST_F(TLogoUploadTest, AFailedUploadSaysThatTheAreaMustBeUploadedAgain) {
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", 6, 4)));
  // The read-back differs: the area was erased and written, but not as it should be.
  Device.SetFault(TEmulatedFault::FlippedBit, true);
  Dialogs.AnswerYes();
  MainWindow->UploadToLogo2Btn->click();
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Upload failed.");
  EXPECT_EQ(lines.back(), "Logo2 is now incomplete on the device and must be uploaded again.");
  EXPECT_EQ(Hints.back(), lines.back());
}

TEST_F(TLogoUploadTest, TheAlphaBoxAtZeroEncodesEveryPixelTransparent) {
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", 8, 6)));
  MainWindow->GlobalAlphaEditBox->SetValue(0);
  Dialogs.AnswerYes();
  MainWindow->UploadToLogo1Btn->click();
  for (int i = 0; i < 8 * 6; ++i) {
    // At a box value of 0, every one of the 48 pixels is encoded with _A_FG 0 and _A_BG 255.
    EXPECT_EQ(fBinImgData.Pixels[i]._A_FG, 0) << i;
    EXPECT_EQ(fBinImgData.Pixels[i]._A_BG, 255) << i;
  }
  // The byte just after the 4-byte header is 0 in the flash as well.
  EXPECT_EQ(Flash(FLASH_LOGO1_ADDR)[4 + 1], 0);
}

TEST_F(TLogoUploadTest, AnOddWidthBinLogoIsUploadedAtItsOwnSize) {
  TBitmap logo;
  logo.SetPixelFormat(pf32bit);
  logo.SetSize(3, 2);
  TBinaryImageData record{};
  ASSERT_EQ(EncodeBinaryImage(logo, 1.0, record), 28);
  const std::string file =
      Dir.WriteFile("odd.bin", std::string(reinterpret_cast<const char*>(&record), 28));
  ASSERT_TRUE(MainWindow->LoadImage(file));
  Dialogs.AnswerYes();
  MainWindow->UploadToLogo1Btn->click();
  EXPECT_EQ(LogLines().back(), "Upload succeeded.");
  // The 28-byte record of the 3 x 2 logo is written whole; the width is not evened to 2.
  EXPECT_EQ(FlashBytes(FLASH_LOGO1_ADDR, 28), Record(28));
  EXPECT_TRUE(Erased(FLASH_LOGO1_ADDR + 28, 256));
}

TEST_F(TLogoUploadTest, ABitmapTheEncoderRefusesIsLoggedAndNotSent) {
  ASSERT_TRUE(MainWindow->LoadImage(Bmp("pic.bmp", 6, 4)));
  // Switching the loaded source to 24 bits makes the encoder refuse it. The single hint names
  // "32-bit" and matches the last log line, and the flash stays erased.
  MainWindow->SrcBitmap().SetPixelFormat(pf24bit);
  Hints.clear();
  Dialogs.AnswerYes();
  MainWindow->UploadToLogo1Btn->click();
  ASSERT_EQ(Hints.size(), 1u);
  EXPECT_NE(Hints[0].find("32-bit"), std::string::npos);
  EXPECT_EQ(LogLines().back(), Hints[0]);
  EXPECT_TRUE(Erased(FLASH_LOGO1_ADDR, 64));
}

TEST_F(TLogoUploadTest, AnUploadedPictureComesBackThroughItsBackup) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  // The record is 4 + 64 x 48 x 4 bytes, which is 12292.
  const int W = 64, H = 48;
  // Each pair of columns shares one colour, so that only the codec's rounding stands between the
  // picture and its way back.
  const std::string png = Png("pic.png", W, H, [](int X, int Y) -> TRiloColor32 {
    return {static_cast<uint8_t>(40 + X / 2 * 5), static_cast<uint8_t>(60 + Y * 3),
            static_cast<uint8_t>(200 - X / 2 * 3), static_cast<uint8_t>(X * 4 + Y)};
  });
  ASSERT_TRUE(MainWindow->LoadImage(png));
  ASSERT_EQ(Src().Width(), W);
  std::vector<TRiloColor32> uploaded;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      uploaded.push_back(PixelOf(Src(), x, y));

  Dialogs.AnswerYes();
  MainWindow->UploadToLogo1Btn->click();
  ASSERT_EQ(LogLines().back(), "Upload succeeded.");
  const int32_t size = 4 + W * H * 4;
  EXPECT_EQ(FlashBytes(FLASH_LOGO1_ADDR, size), Record(size));

  const std::string backup = Dir.Path() + "logo1.bin";
  Dialogs.ChooseFile(backup);
  MainWindow->Logo1DownloadBtn->click();
  ASSERT_EQ(LogLines().back(), "Download succeeded.");
  // The backup file begins with exactly the bytes that were uploaded.
  EXPECT_EQ(ReadWholeFile(backup).substr(0, size), Record(size));

  ASSERT_TRUE(MainWindow->LoadImage(backup));
  EXPECT_EQ(MainWindow->FilenameEdit->text().toStdString(), backup);
  ASSERT_EQ(Src().Width(), W);
  ASSERT_EQ(Src().Height(), H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // After upload, backup and reload, each colour channel is within 3 of the loaded picture and
      // the alpha is exact.
      const TRiloColor32 a = uploaded[y * W + x], b = PixelOf(Src(), x, y);
      ASSERT_NEAR(a.B, b.B, 3) << x << "," << y;
      ASSERT_NEAR(a.G, b.G, 3) << x << "," << y;
      ASSERT_NEAR(a.R, b.R, 3) << x << "," << y;
      ASSERT_EQ(a.A, b.A) << x << "," << y;
    }
}

}  // namespace
