#pragma once
// The two kinds of link that can be planted at a name the tool writes, for tests that nothing
// is ever written through one: a symbolic link, and a hard link (a second name of the file).
#include <unistd.h>

namespace vosik::testing {

struct PlantedLink {
  const char* kind;
  int (*plant)(const char* target, const char* name);  // 0 when planted, as link(2) and symlink(2)
};

inline constexpr PlantedLink kPlantedLinks[] = {{"symbolic link", ::symlink}, {"hard link", ::link}};

}  // namespace vosik::testing
