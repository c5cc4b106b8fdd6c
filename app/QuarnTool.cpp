// The program: one executable, two tools chosen by the first argument.
#include <cstdio>

#include "app/Fnc.h"
#include "platform/SysUtils.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  const bool firmware = IsSameString(ParamStr(1), "Firmware Updater");
  std::printf("%s v%s\n", firmware ? "Quarn Firmware Updater" : "Quarn Logo Updater",
              GetFileVersion().c_str());
  std::printf("The windows of this tool are not built yet.\n");
  return 0;
}
