#pragma once
// The error word of the download tool and its English texts. A failing step records one word
// (unit, step, cause); the word is the exit status's source, the error box's content and the
// value of the "Exit" line of the communication log.

#include <cstdint>
#include <string>

namespace vosik {

// Causes (bits 0-7).
inline constexpr uint32_t kCauseMode = 0x01;
inline constexpr uint32_t kCausePort = 0x02;
inline constexpr uint32_t kCauseBaud = 0x03;
inline constexpr uint32_t kCauseFwType = 0x04;
inline constexpr uint32_t kCauseIniParameter = 0x05;
inline constexpr uint32_t kCauseMotParameter = 0x06;
inline constexpr uint32_t kCauseNoIniFile = 0x0B;
inline constexpr uint32_t kCauseIniNotFound = 0x10;
inline constexpr uint32_t kCauseImageName = 0x13;
inline constexpr uint32_t kCauseIniRead = 0x14;
inline constexpr uint32_t kCauseImageRead = 0x15;
inline constexpr uint32_t kCauseImageCheck = 0x16;
inline constexpr uint32_t kCausePortOpen = 0x21;
inline constexpr uint32_t kCauseTimeout = 0x22;
inline constexpr uint32_t kCauseRefused = 0x23;
inline constexpr uint32_t kCauseBusy = 0x24;
inline constexpr uint32_t kCauseUnexpected = 0x25;
inline constexpr uint32_t kCauseCheckByte = 0x27;
inline constexpr uint32_t kCauseId = 0x28;
inline constexpr uint32_t kCauseIdSum = 0x29;
inline constexpr uint32_t kCauseCheckCodeCopies = 0x2A;
inline constexpr uint32_t kCauseSumMismatch = 0x2B;
inline constexpr uint32_t kCauseNoEtx = 0x2C;
inline constexpr uint32_t kCauseSameVersion = 0x30;
inline constexpr uint32_t kCauseHigherVersion = 0x31;

// Steps (already shifted into bits 8-15).
inline constexpr uint32_t kStepFileOpen = 0x0100;
inline constexpr uint32_t kStepVersionRead = 0x0200;
inline constexpr uint32_t kStepCpu = 0x0300;
inline constexpr uint32_t kStepId = 0x0400;
inline constexpr uint32_t kStepBlock = 0x0500;
inline constexpr uint32_t kStepMode = 0x0600;
inline constexpr uint32_t kStepErase = 0x0700;
inline constexpr uint32_t kStepWrite = 0x0800;
inline constexpr uint32_t kStepModeEnd = 0x0900;
inline constexpr uint32_t kStepCheckCode = 0x0A00;
inline constexpr uint32_t kStepDownloadEnd = 0x0C00;
inline constexpr uint32_t kStepSswWrite = 0x0D00;
inline constexpr uint32_t kStepLogRead = 0x0F00;
inline constexpr uint32_t kStepBaudChange = 0x1000;
inline constexpr uint32_t kStepSswRead = 0x1100;
inline constexpr uint32_t kStepVersionCheck = 0x1200;

inline constexpr uint32_t CauseOf(uint32_t word) { return word & 0xFF; }
inline constexpr uint32_t StepOf(uint32_t word) { return (word >> 8) & 0xFF; }
inline constexpr uint32_t UnitOf(uint32_t word) { return (word >> 16) & 0xFF; }

// The unit field of a target code: target + 1 for the six units, 0 for 4, -1 and the rest.
uint32_t UnitOfTarget(int target);
// step_bits | cause | unit of the target << 16.
uint32_t MakeErrorCode(int target, uint32_t step_bits, uint32_t cause);

struct ErrorTexts {
  std::string cause;
  std::string unit;
  std::string step;
};
// The three texts of a word; a number without a text gives an empty text.
ErrorTexts GetErrorTexts(uint32_t word);
// The text, or "(EMPTY)" when it is empty.
std::string EmptyMark(const std::string& text);

// The error box's text: cause, "BLOCK", "STEP" and the word in hexadecimal.
std::string ErrorBoxText(uint32_t word);
// The result text of the "Exit" line: "Success", or "ERROR=…,BLOCK=…,STEP=…" with "(EMPTY)" for
// empty texts and every line feed turned into a blank.
std::string ExitResultText(uint32_t word);
// The process exit status of a word: its cause byte; a non-zero word whose cause byte is 0
// gives 255, so that no failure reads as success through the 8 bits a status keeps.
int ExitStatusOf(uint32_t word);

}  // namespace vosik
