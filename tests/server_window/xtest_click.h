// A left click at a point of the screen through XTest, as a user's would be. Kept apart from
// the Qt tests: Xlib's macros (None, Bool, ...) clash with Qt's names.
#pragma once

namespace lumivo::testing_support {

// Clicks the left button at (x, y) of $DISPLAY's screen; false when the display or XTest is
// missing.
bool ClickAt(int x, int y);

}  // namespace lumivo::testing_support
