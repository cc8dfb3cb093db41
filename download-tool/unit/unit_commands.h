#pragma once
// The unit commands the tool sends to the machine's main controller in unit frames over the
// transfer port: the switch write '?', the switch block read '>', the version read 'K' and the
// download request 'J', with their retries and pauses; on top of them the writer of a whole
// switch list and the reader of one unit's switch image. One thread at a time (the main thread,
// the update worker or the version-read thread); every wait runs on the tool's clock.

#include <cstddef>
#include <cstdint>

namespace vosik {

class CCommPort;

inline constexpr size_t kFrameBufferSize = 300;

// The request being sent, STX to check byte (also the boot loader's raw commands).
struct TxFrame {
  uint8_t bytes[kFrameBufferSize] = {};
  int length = 0;
};
// The reply of the current try: the lead byte at 0, a data reply's further bytes behind it.
struct RxBuffer {
  uint8_t bytes[kFrameBufferSize] = {};
  int count = 0;
};
extern TxFrame g_TxFrame;
extern RxBuffer g_RxBuf;

// Each returns true on success; on failure g_ErrorCode holds the word of the last failed try.
// Switch numbers run from 1 to 200.
bool SendSswWrite(CCommPort& port, int target, int number, int value);
// 100 switch bytes of one block (0: switches 1-100, 1: 101-200) of the bill unit (unit code 1)
// or the coin unit (0).
bool ReadSswBlock(CCommPort& port, uint8_t* out, int unit_code, int block);
// Opens g_CommPort, reads both blocks of the unit into out (200 bytes), closes the port. When
// the second block fails, the first block's 100 bytes stand in out all the same.
bool ReadUnitSsw(int unit_code, uint8_t* out, size_t size);
// Opens g_CommPort, sends g_SswTable to g_Target in ascending order with progress, closes it.
bool WriteSswTable();
// One version read of g_Target on g_CommPort; the reply stays in g_RxBuf.
bool SendVersionRead();
// Asks the machine for its download mode on g_CommPort. Success leaves the word 0x300.
bool SendDownloadRequest();

// The data characters of the last 'K' reply into chars: as many as the reply holds, at most n,
// and zero bytes behind them, never bytes of an earlier reply.
void CopyVersionReply(uint8_t* chars, size_t n);
// out[i] = (in[2i] & 0x0F) << 4 | (in[2i+1] & 0x0F) for i below count / 2.
void PackNibbles(uint8_t* out, const uint8_t* in, int count);
// The 4-character version of g_Target from a packed 'K' reply of at least 52 bytes into out
// (5 bytes, cleared first). False for a target without a version there.
bool PickUnitVersion(char* out, const uint8_t* packed);
uint8_t CalcBcc(const uint8_t* bytes, int count);
// The 2000 ms pause after a reply the tool did not expect.
void WaitAfterBadReply();

void ResetUnitCommands();

}  // namespace vosik
