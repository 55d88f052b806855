#pragma once

// What the next request to close the window does: minimise the program, or ask
// whether to exit (after an update has placed its files).
enum class CloseMode { Minimise, ConfirmExit };
