// VOSIK.EXE, the firmware download and maintenance tool (see vosik_app.h).
#include <string>
#include <vector>

#include "download-tool/app/vosik_app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vosik::CVosikApp().Run(arguments);
}
