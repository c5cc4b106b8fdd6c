// A USB device removed and added while a handler's dialog is open reconnects the device; the
// handler then still transfers the area of the button that was clicked.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/QuarnTool_MainForm.h"
#include "app/SkinControls.h"
#include "device/Quarn_EEPROM.h"
#include "tests/app/windows/LogoPageFixture.h"

namespace {

using TBytes = std::vector<uint8_t>;

class DialogReconnectTest;

struct TReconnectCase {
  const char* Name;
  const char* Mode;
  // Prepares the flash, the files and the dialogs' answers, and clicks the button.
  std::function<void(DialogReconnectTest&)> Click;
  std::vector<std::string> LastLines;
  // Checks the flash or the file afterwards.
  std::function<void(DialogReconnectTest&)> Check;
};

void PrintTo(const TReconnectCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class DialogReconnectTest : public TLogoPageFixture,
                            public ::testing::WithParamInterface<TReconnectCase> {
 public:
  void SetUp() override {
    // The window lists the data folder when it is made.
    Firmware2 = Pattern(3000);
    Dir.WriteFile("Data/6v21.bin", AsString(Firmware2));
    CreateWindows(GetParam().Mode);
    Show();
    ASSERT_TRUE(MainWindow->DeviceConnected());
    Dialogs.WhileOpen = [this] {
      Dialogs.WhileOpen = nullptr;
      UsbEvent("remove");
      UsbEvent("add");
    };
  }

  std::vector<std::string> LastLog(size_t Count) const {
    const std::vector<std::string> lines = LogLines();
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(Count, lines.size())), lines.end()};
  }

  using TLogoPageFixture::Bmp;
  using TLogoPageFixture::Dialogs;
  using TLogoPageFixture::Dir;
  using TLogoPageFixture::Flash;
  using TLogoPageFixture::MainWindow;
  using TLogoPageFixture::PutFlash;
  TBytes Firmware2;
  TBytes Expected;
};

TEST_P(DialogReconnectTest, TheHandlerKeepsItsArea) {
  const TReconnectCase& c = GetParam();
  c.Click(*this);
  // The events ran inside the dialog: the device was closed and opened again.
  EXPECT_EQ(Dialogs.WhileOpen, nullptr);
  EXPECT_TRUE(MainWindow->DeviceConnected());
  EXPECT_EQ(LastLog(c.LastLines.size()), c.LastLines);
  c.Check(*this);
}

const TReconnectCase Cases[] = {
    {"FirmwareBackup",
     "Firmware Updater",
     [](DialogReconnectTest& T) {
       T.Expected = Pattern(FLASH_FIRMWARE2_SIZE);
       T.PutFlash(1, FLASH_FIRMWARE2_ADDR, T.Expected);
       T.Dialogs.ChooseFile(T.Dir.Path() + "fw2.bin");
       T.MainWindow->FW2DownloadBtn->click();
     },
     {"File download and save succeeded.", "Download succeeded."},
     [](DialogReconnectTest& T) {
       EXPECT_EQ(ReadWholeFile(T.Dir.Path() + "fw2.bin"), AsString(BitReversed(T.Expected)));
     }},
    {"FirmwareUpload",
     "Firmware Updater",
     [](DialogReconnectTest& T) {
       T.Dialogs.AnswerYes();
       T.MainWindow->FW2UploadBtn->click();
     },
     {"New version : 5v12, 6v21", "Upload succeeded."},
     [](DialogReconnectTest& T) {
       EXPECT_EQ(T.Flash(1, FLASH_FIRMWARE2_ADDR, 3000), BitReversed(T.Firmware2));
       EXPECT_EQ(T.Flash(0, FLASH_VERSION_ADDR, 8), (TBytes{1, 5, 1, 2, 6, 2, 1, 18}));
     }},
    // The save dialog comes after the handler has chosen its area: the reconnect must give it
    // back.
    {"LogoBackup",
     "",
     [](DialogReconnectTest& T) {
       T.Expected = LogoRecord(3, 2);
       T.PutFlash(0, FLASH_LOGO1_ADDR, T.Expected);
       T.Dialogs.ChooseFile(T.Dir.Path() + "logo1.bin");
       T.MainWindow->Logo1DownloadBtn->click();
     },
     {"File download and save succeeded.", "Download succeeded."},
     [](DialogReconnectTest& T) {
       EXPECT_EQ(ReadWholeFile(T.Dir.Path() + "logo1.bin"), AsString(T.Expected));
     }},
    {"LogoUpload",
     "",
     [](DialogReconnectTest& T) {
       ASSERT_TRUE(T.MainWindow->LoadImage(T.Bmp("pic.bmp", 6, 4)));
       T.Dialogs.AnswerYes();
       T.MainWindow->UploadToLogo2Btn->click();
     },
     {"Upload succeeded."},
     [](DialogReconnectTest& T) {
       EXPECT_EQ(T.Flash(0, FLASH_LOGO2_ADDR, 4), (TBytes{6, 0, 4, 0}));
       EXPECT_EQ(T.Flash(0, FLASH_LOGO1_ADDR, 4), (TBytes{0xFF, 0xFF, 0xFF, 0xFF}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Handlers, DialogReconnectTest, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
