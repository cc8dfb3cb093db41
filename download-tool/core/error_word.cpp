/*
 * Packs a failure into one 32-bit word and turns such a word back into English text. MakeErrorCode
 * joins unit, step and cause; GetErrorTexts splits them again and looks each up in its own table,
 * and both the error box and the "Exit" line text are built from that lookup. ExitStatusOf uses
 * the cause byte alone. The functions keep no state, so they can be called in any order.
 */
#include "download-tool/core/error_word.h"

#include <cstdio>

namespace vosik {
namespace {

// Takes the unit field of the word, which is one more than the target code: target 0 reads "Bill
// CPU". Unit 5 has no case, since UnitOfTarget gives 0 for target 4.
const char* UnitText(uint32_t unit) {
  switch (unit) {
    case 1: return "Bill CPU";
    case 2: return "Bill validation of bill unit";
    case 3: return "Coin CPU";
    case 4: return "Coin validation of coin unit";
    case 6: return "WD CPU";
    case 7: return "Main CPU";
    default: return "";
  }
}

// Expects the step already shifted down by StepOf, not a kStep constant: kStepSswWrite (0x0D00)
// arrives here as 0x0D. The tests compare several of these texts letter for letter.
const char* StepText(uint32_t step) {
  switch (step) {
    case 0x01: return "When file is opened";
    case 0x02: return "When version read is specified";
    case 0x03: return "When CPU is specified";
    case 0x04: return "When ID is checked";
    case 0x05: return "When block is specifi";
    case 0x06: return "When mode changes";
    case 0x07: return "When block is deleted";
    case 0x08: return "When block is rewritten";
    case 0x09: return "When mode ends";
    case 0x0A: return "When check-code is confirmed";
    case 0x0B: return "When SUM value is checked";
    case 0x0C: return "When download ends";
    case 0x0D: return "When SSW setting";
    case 0x0E: return "When memory reading";
    case 0x0F: return "When log reading";
    case 0x10: return "When Baud rate is changed";
    case 0x11: return "When SSW reading";
    case 0x12: return "When version reading";
    default: return "";
  }
}

// Line feeds inside a text break the line in the error box; the exit text turns them into blanks.
// Numbers in the gaps, such as 0x0E or 0x32, give an empty text.
const char* CauseText(uint32_t cause) {
  switch (cause) {
    case 0x01: return "Mode parameters is improper.";
    case 0x02: return "Port parameter is improper.";
    case 0x03: return "Baud rate parameter is improper.";
    case 0x04: return "F/W Type parameter is improper.";
    case 0x05: return "INI parameter is improper.";
    case 0x06: return "MOT parameter is improper.";
    case 0x07: return "Domain parameter is improper.";
    case 0x08: return "Port is not chosen.";
    case 0x09: return "Baud rate is not chosen.";
    case 0x0A: return "F/W Type is not chosen.";
    case 0x0B: return "INI file is not chosen.";
    case 0x0C: return "MOT file is not chosen.";
    case 0x0D: return "LOG parameter is improper.";
    case 0x10: return "INI file is not found.";
    case 0x11: return "MOT file is not found.";
    case 0x12: return "File names differ the firmware\nINI file.";
    case 0x13: return "File names differ the firmware\nMOT file.";
    case 0x14: return "Failed in reading the INI file.";
    case 0x15: return "Failed in reading the firmware\nobject file.";
    case 0x16: return "Check-code of firmware object file does\nnot match.";
    case 0x17: return "Failed in reading\nVOSIK.INI file.";
    case 0x18: return "Failed in writing log collection output.";
    case 0x19: return "Failed in writing version info output file.";
    case 0x1A: return "Input for MACAdressField time over";
    case 0x21: return "Failed in initializing the communication\nport.";
    case 0x22: return "Response from machine time over.";
    case 0x23: return "Machine refused to accept the command.";
    case 0x24: return "Machine responded with \"busy\" to command. ";
    case 0x25: return "Received uncertain response from the\nmachine.";
    case 0x26: return "Vertical Parity Check error in\ncommunication processing.";
    case 0x27: return "Horizontal Parity Check error in\ncommunication processing.";
    case 0x28: return "File ID does not match.";
    case 0x29: return "Sum value of received data does not\nmatch.";
    case 0x2A: return "Check-code of received data does not\nmatch.";
    case 0x2B: return "Sum value of transmitted data does not\nMatch.";
    case 0x2C: return "Other characters were received when\nwaiting for ETX.";
    case 0x30: return "It is the same version.";
    case 0x31: return "It is a high version.";
    case 0x34: return "Log Reading was Failed by difficulties in transmission.";
    case 0x41: return "It is already under starting.";
    case 0x42: return "Coinitialize failure.";
    case 0x50: return "Machine refused to accept the version read command.";
    case 0x51: return "Couldn't get a device information. Device is in operation";
    default: return "";
  }
}

// Replaces one for one in its own copy, so the length stays the same and the caller's text is
// untouched.
std::string LineFeedsToBlanks(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

// The switch keeps codes outside the six units from becoming a unit: without it target 4 would
// give 5 and target 7 would give 8.
uint32_t UnitOfTarget(int target) {
  switch (target) {
    case 0: case 1: case 2: case 3: case 5: case 6: return static_cast<uint32_t>(target + 1);
    default: return 0;
  }
}

// Nothing is masked here. The step must already sit in bits 8-15 and the cause must fit in bits
// 0-7, or they would spill into a neighbouring field. Target 0 with 0x0D00 and 0x21 gives 0x10D21.
uint32_t MakeErrorCode(int target, uint32_t step_bits, uint32_t cause) {
  return step_bits | cause | (UnitOfTarget(target) << 16);
}

// The initializers follow the member order cause, unit, step. All three are strings, so a swapped
// pair would still compile.
ErrorTexts GetErrorTexts(uint32_t word) {
  return ErrorTexts{CauseText(CauseOf(word)), UnitText(UnitOf(word)), StepText(StepOf(word))};
}

std::string EmptyMark(const std::string& text) { return text.empty() ? "(EMPTY)" : text; }

std::string ErrorBoxText(uint32_t word) {
  const ErrorTexts texts = GetErrorTexts(word);
  char code[32];
  // The longest result is 12 characters of label, 8 digits and "H\n", 22 in all, so 32 bytes hold
  // it with its terminator.
  std::snprintf(code, sizeof code, "ErrorCode\t: %08XH\n", word);
  return texts.cause + "\n\n" + "BLOCK\t: " + texts.unit + "\n" + "STEP\t: " + texts.step + "\n" +
         code;
}

std::string ExitResultText(uint32_t word) {
  // Only the whole word being 0 means success. 0x1000E has no text for its cause or step, yet
  // still gives an "ERROR=" line.
  if (word == 0) return "Success";
  const ErrorTexts texts = GetErrorTexts(word);
  return LineFeedsToBlanks("ERROR=" + EmptyMark(texts.cause) + "," + "BLOCK=" +
                           EmptyMark(texts.unit) + "," + "STEP=" + EmptyMark(texts.step));
}

int ExitStatusOf(uint32_t word) {
  if (word == 0) return 0;
  const uint32_t cause = CauseOf(word);
  // Word 0x31000 (unit 3, step 0x10, cause 0) gives 255, while 0x10D21 gives 0x21.
  return cause != 0 ? static_cast<int>(cause) : 255;
}

}  // namespace vosik
