#pragma once

namespace ui {

// Shows the wait cursor from now until the event loop is idle again: a burst of server calls
// in one handler (a grid calculating its rows) shows one wait, not a flicker per call. Does
// nothing without a GUI application.
void showBusyUntilIdle();

} // namespace ui
