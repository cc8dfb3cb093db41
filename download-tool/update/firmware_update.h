#pragma once
// The firmware update: reads the unit's version and refuses an image that is not newer (unless
// forced), brings the machine into its download mode, and talks to the unit's boot loader in
// raw single-letter commands (CPU selection, ID check, rate change, block selection, mode
// change, erase, block rewrites with 16-bit sums, mode end, check code, download end).
//
// DownloadFirmware runs on one thread (the progress window's worker, or the main thread in
// silent mode); g_BytesWritten, g_ProgressStep and g_Downloading may be read meanwhile from any
// thread. Every wait runs on the tool's clock.

#include <cstdint>

namespace vosik {

// 3: the unit did not answer the version read (its boot loader is taken to be running);
// 0: the firmware answered; 1: the download runs at 38400 bit/s.
extern int g_ProtoState;
extern char g_CurrentVersion[5];

// The whole update of g_Target with the loaded image; the outcome is in g_ErrorCode. Returns 0.
int DownloadFirmware(void* unused);

// Sends the command in g_TxFrame and reads its ACK and reply_length bytes into g_RxBuf;
// retries + 1 tries. False with the cause in g_ErrorCode.
bool SendBootCommand(int reply_length, int ack_timeout_ms, int retries);
bool zv_d(int target);
bool zv_i();
bool zv_s(int code);
bool zv_b(uint32_t block);
bool zv_u();
bool zv_e();
bool zv_f();
// The unit's check code into *sum.
bool zv_c(uint32_t* sum);
bool zv_o();
// The image from start up to end in 128-byte ('W') or 256-byte ('X') blocks.
bool zv_w(uint32_t start, uint32_t end, char letter);
bool WriteBlocksW(uint32_t start, uint32_t end);
bool WriteBlocksX(uint32_t start, uint32_t end);
bool SwitchBaudRate(int* state);
// The bill unit's own download-mode frame at 38400 bit/s, 8 data bits, odd parity.
bool zv_SetDownloadMode_VEK710();

bool CheckVersion(int* state);
int JudgeVersion(char* version);
bool PollMachineVersion(int* state, char* version);
int ReadMachineVersion(char* version);

void ClearVersion(char* version);
bool IsBlankVersion(const char* version);
bool VersionsEqual(const char* a, const char* b);
bool IsNewerVersion(int target, const char* machine, const char* image);

void ResetFirmwareUpdate();

}  // namespace vosik
