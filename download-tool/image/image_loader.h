#pragma once
// The firmware image: the image file's name check, the Motorola S-record reader (S214 and S224
// records of fixed line lengths) into a 16 MiB image, the file-ID check, the image sum that the
// unit's check code must match, and the image's version text. The layout comes from the
// download parameters, which are read before every load. Main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vosik {

inline constexpr uint32_t kImageBufferSize = 0x1000000;

// The image; its index is the image address (S224 records are packed from the write position).
extern std::vector<uint8_t> g_ImageBuf;
extern uint32_t g_ImageLen;      // the write position of the last load
extern uint32_t g_S224Offset;    // address of the last S224 record minus its write position
extern uint32_t g_ImageSum;
extern char g_TargetVersion[5];  // 4 characters and a zero

// Each returns false with the error word (unit of the target, step 1, cause) in g_ErrorCode:
// 0x13 for a name that does not fit the target, 0x15 for a file that cannot be read or a record
// that lies outside the image, 0x16 for a file ID that does not match.
bool CheckMotFile(int target, const std::string& path);
bool ReadMotFile(int target, const std::string& path);
// An empty path gives false without touching the error word.
bool LoadFirmwareImage(int target, const std::string& path);
// The image's 4-character version text into out (5 bytes). False (cause 0x15) only when the
// version's place lies outside the image.
bool GetImageVersion(char* out, int target, const std::vector<uint8_t>& image);

// The last part of a path (either separator).
std::string GetFileName(const std::string& path);
uint16_t SumBytes16(const uint8_t* bytes, size_t n);
// The big-endian 32-bit words of the first n / 4 - 1 words (the last whole word is left out, as
// the unit counts it), folded into 16 bits.
uint16_t SumWordsBE16(const uint8_t* bytes, size_t n);
// Pads text on the left with '0' to size - 1 characters (text has room for size bytes).
void PadVersion(char* text, size_t size);
// The bytes as upper-case hexadecimal pairs, cut to fit out_size with its terminating zero.
void HexBytes(char* out, size_t out_size, const uint8_t* bytes, size_t count);

void ResetImage();

}  // namespace vosik
