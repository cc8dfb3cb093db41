#pragma once
// Driving real dialog widgets from tests, as a user would, with Qt's offscreen platform
// (linking this sets QT_QPA_PLATFORM=offscreen unless it is set). Pair it with ScopedTestServices
// (ui.h): its scripted runner hands each modal run's live dialog to the test, which then clicks,
// chooses and types here. Every helper returns false, doing nothing, when the control is
// missing, hidden or disabled, as the user could not reach it either. Dialog thread only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace platform::ui::testing {

// A mouse click on the control (on the box of a check box or radio button).
bool Click(Dialog& dialog, int id);
// Chooses entry `index` of a drop-down list or list box: selects it and notifies the change.
bool Choose(Dialog& dialog, int id, int index);
// Types `text` (CP932) into a text box or a drop field, replacing what it held, key by key:
// digit-only boxes and length limits apply.
bool Type(Dialog& dialog, int id, std::string_view text);

enum class Key { kEnter, kEscape, kSpace };
// Puts the focus on the control (unless kNoId) and presses the key there.
bool Press(Dialog& dialog, Key key, int id = kNoId);
// The window's close box.
bool CloseBox(Dialog& dialog);

// The colour of one pixel of the window as it renders, at (x, y) inside the control.
std::optional<Rgb> PixelOf(Dialog& dialog, int id, int x, int y);

}  // namespace platform::ui::testing
