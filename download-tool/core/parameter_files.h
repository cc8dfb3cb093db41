#pragma once
// The tool's parameter files: plain "KEY value" lines without sections. One file may hold the
// download parameters, the SSW list and the log definitions; each reader takes what it needs.
// Main thread (or the one worker that runs the function).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vosik {

// The download parameters. Every successful open of a download parameter file resets them to
// these defaults, except buf_fill, which keeps the value of the last file that set it.
struct DownloadParameters {
  uint32_t program_size = 0;   // PROGRAM_SIZE (also ROM_SIZE): end address of the download
  uint32_t block1 = 0;         // BLOCK1
  uint32_t address1 = 0;       // ADDRESS1: first address written
  std::string check_data;      // CHECK_DATA: file ID (upper case)
  uint32_t check_address = 0;  // CHECK_ADDRESS
  int if_type = 0;             // IF_TYPE
  int parity = 2;              // PARITY: parity code at 38400 and 115200 bit/s
  int stop_bit = 0;            // STOPBIT: stop-bit code there
  int snd_all_dldata = 0;      // SND_ALL_DLDATA
  int debug_log = 0;           // DEBUG_LOG
  std::string terget_ver;      // TERGET_VER
  int buf_fill = 255;          // BUF_FILL (low 8 bits)
  int sumck_skip = 0;          // SUMCK_SKIP
  uint32_t ver_address = 0;    // VER_ADDRESS
  uint32_t ver_size = 0;       // VER_SIZE
};
extern DownloadParameters g_DownloadParams;

// Switch number (1 to 200) to value, sent in ascending order.
extern std::map<int, int> g_SswTable;

// One log-definition entry.
class LogTitleEntry {
 public:
  int no = 0;
  std::string title;
  std::vector<uint8_t> ids;
  std::string output;

  void SetTitle(const std::string& text);   // at most 79 characters kept
  void SetOutput(const std::string& text);  // at most 255 characters kept
  void SetIds(const uint8_t* bytes, int count);
  void Clear();
};
extern std::vector<LogTitleEntry> g_LogTitles;

// The readers. Each returns false with the error word in g_ErrorCode (the target gives its
// unit): no path (step 1, cause 0x0B), a file that cannot be read or holds a bad line (step 1,
// cause 0x14; 0x114 for the log definitions).
bool ReadDownloadIni(int target, const std::string& path);
bool ReadSswIni(int target, const std::string& path);
bool ReadLogDefIni(int target, const std::string& path);

// Text helpers shared with the SSW dialogs.
// Cuts the line at the first ';' and then at the first '#'.
void StripComment(std::string& line);
// Removes the characters of `set` from both ends.
std::string TrimChars(const std::string& text, const std::string& set);
bool IsCharInSet(char c, const char* set, int length);
// The text as an unsigned decimal number (leading digits only; 0 without any).
uint32_t StrToUInt(const std::string& text);
// True when a file or folder of that name exists.
bool FileExists(const std::string& path);

// The program-start values of the three lists and the parameters (BUF_FILL 255 again).
void ResetParameterFiles();

}  // namespace vosik
