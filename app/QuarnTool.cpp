// The program: one executable, two tools chosen by the first argument.
#include <cstdio>

#include "platform/SysUtils.h"

#ifndef QUARN_VERSION
#define QUARN_VERSION "0.0.0.0"
#endif

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  const bool firmware = SameText(Trim(ParamStr(1)), "Firmware Updater");
  std::printf("%s v%s\n", firmware ? "Quarn Firmware Updater" : "Quarn Logo Updater",
              QUARN_VERSION);
  std::printf("The windows of this tool are not built yet.\n");
  return 0;
}
