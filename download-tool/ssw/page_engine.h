#pragma once
// The rules that every SSW page follows, driven by its table (page_spec.h): the display routine
// that makes a page's current texts from the images, the applier that turns them back into
// switch bits and bytes and the writes to send, and the enable rules of its controls.
// Pure functions: any thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download-tool/ssw/page_spec.h"
#include "download-tool/ssw/ssw_images.h"

namespace vosik::ssw {

// The page's current texts, one per row, from the two images.
std::vector<std::string> RenderPage(const PageSpec& page, const SswImages& images);

// Updates the images from the page's current texts (bits the page does not name keep their
// values), then lists the page's switches in its order with their new values; items that the
// chosen texts exclude are listed with send = false. In coin-only mode a coin page neither
// changes nor lists bill switches.
std::vector<SswItem> ApplyPage(const PageSpec& page, const std::vector<std::string>& current, SswImages* images);

// Whether each control that the page's enable rules name can be edited, given the texts of the
// page's rows (controls that no rule names are always enabled).
std::vector<std::pair<int, bool>> EnabledControls(const PageSpec& page, const std::vector<std::string>& texts);

// A 1000-yen count text as its hundreds byte and its last-two-digits byte: fewer than three
// characters are all the low byte; else the first character is the high byte and the next two
// the low byte, and the rest is ignored. Characters are bytes of the CP932 text.
std::pair<uint8_t, uint8_t> HundredsSplit(std::string_view text);
// A remaining amount text as its high and low byte: one or two characters are the low byte,
// three or four split before the last two. False, and both bytes untouched, for an empty text
// or one of more than four characters.
bool AmountSplit(std::string_view text, uint8_t* high, uint8_t* low);

// The text of a two-byte row (hundreds or amount): its own form ("%d%02d" or "%d" of
// high x 100 + low) when its split brings the same two bytes back, else the two bytes as they
// are, "high:low" in decimal (a unit may hold a low byte above 99, or a high byte above 9 on a
// hundreds row). So a page shown and written back unchanged writes what the unit holds.
std::string TwoByteText(const RowSpec& row, uint8_t high, uint8_t low);
// The two bytes of a "high:low" text (each 0 to 255, decimal digits only); nullopt for any
// other text.
std::optional<std::pair<uint8_t, uint8_t>> SwitchPair(std::string_view text);

// What a number row (count, hundreds or amount) accepts when its page closes with OK: the
// typed text becomes the accepted one; true when the value changed, which the page tells the
// user. A count or hundreds number is clamped to the row's maximum (ClampCountText), an amount
// goes through ClampNumberText. A "high:low" text on a two-byte row is kept (the amount's
// limit still applies to high x 100 + low), so an OK without edits keeps what the unit holds.
bool AcceptNumberText(const RowSpec& row, std::string* text);

}  // namespace vosik::ssw
