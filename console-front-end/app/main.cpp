// VOSIK.COM: the download tool's console front end (see front_end.h).
#include <cstdio>
#include <string>
#include <vector>

#include "console-front-end/front_end.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vosik_com::Run(arguments, platform::ExecutableDirectory(), stdout);
}
