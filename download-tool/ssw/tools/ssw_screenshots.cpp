// vosik-ssw-screenshots DIR: renders the SSW menu and its eighteen pages, offscreen, into
// DIR/vosik-ssw-menu.png and DIR/vosik-ssw-<page class>.png, showing a pair of sample units.
// Used by scripts/screenshots.sh for the README.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "download-tool/ssw/ssw_conf_dlg.h"
#include "download-tool/ssw/tests/fake_units.h"

namespace {

// Switch values such as a counter's units might hold.
void FillSample(vosik::ssw::testing::FakeUnits* units) {
  const std::pair<int, int> bill[] = {{1, 20}, {2, 30}, {31, 20}, {41, 10}, {3, 200}, {4, 90}, {32, 90}, {42, 90},
                                      {47, 1}, {48, 50}, {6, 1},   {7, 0b101}, {8, 0b1}, {9, 5},   {33, 5},   {43, 0},
                                      {49, 0}, {50, 20}, {11, 0b10000111}, {12, 5}, {14, 1},  {15, 50},  {30, 0b100},
                                      {34, 5}, {44, 0},  {45, 100}, {51, 1},  {52, 2},   {53, 3},  {54, 4},   {55, 0},
                                      {56, 30}, {35, 0x81}, {57, 5}, {58, 5},  {59, 0},   {60, 20}};
  const std::pair<int, int> coin[] = {{1, 10},  {2, 20},  {3, 10},  {4, 20},  {5, 10},  {6, 20},  {7, 90},  {8, 90},
                                      {9, 90},  {10, 90}, {11, 90}, {12, 90}, {13, 1},  {14, 1},  {15, 1},  {16, 2},
                                      {17, 5},  {18, 2},  {19, 5},  {20, 2},  {21, 5},  {22, 1},  {23, 50}, {24, 50},
                                      {25, 50}, {26, 50}, {27, 50}, {28, 50}, {29, 0b10011101}, {30, 10}, {31, 10},
                                      {32, 10}, {33, 10}, {34, 10}, {35, 10}, {44, 1},  {47, 0b11}, {48, 30},
                                      {61, 10}, {62, 10}, {63, 10}, {64, 10}, {65, 10}, {66, 10}};
  for (auto [n, v] : bill) units->bill[size_t(n - 1)] = uint8_t(v);
  for (auto [n, v] : coin) units->coin[size_t(n - 1)] = uint8_t(v);
}

}  // namespace

int main(int argc, char** argv) {
  using platform::ui::Dialog;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string dir = argv[1];
  platform::ui::ScopedTestServices services;
  bool saved = true;
  services.runner.Then([&](Dialog& menu) {
    saved &= menu.SaveImage(dir + "/vosik-ssw-menu.png");
    for (const vosik::ssw::PageSpec& page : vosik::ssw::Pages()) menu.Notify(page.menu_button, Dialog::Notification::kClicked);
  });
  for (const vosik::ssw::PageSpec& page : vosik::ssw::Pages()) {
    services.runner.Then([&, name = std::string(page.class_name)](Dialog& d) {
      saved &= d.SaveImage(dir + "/vosik-ssw-" + name + ".png");
    });
  }
  vosik::ssw::testing::FakeUnits units;
  FillSample(&units);
  vosik::ssw::SswTexts texts;
  vosik::ssw::CSSWConfDlg menu(units, texts);
  menu.RunModal();
  for (const auto& box : services.boxes.Shown()) std::fprintf(stderr, "message: %s\n", box.text.c_str());
  if (!saved || services.runner.RunTemplates().size() != 19) {
    std::fprintf(stderr, "the SSW windows could not be rendered\n");
    return 1;
  }
  std::printf("%s/vosik-ssw-menu.png and the eighteen pages\n", dir.c_str());
  return 0;
}
