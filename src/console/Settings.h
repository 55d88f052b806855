#pragma once

#include "core/state/GatewayState.h"

#include <QPoint>

#include <optional>

// The settings file beside the executable.
inline constexpr char kSettingsFileName[] = "QelmTcpGate.ini";

// Reads the settings file into the state: ports, cloud server, gate number and
// name, gate serials and directions, codes, switches and the update server. A
// missing file, a missing key or an integer text that does not convert gives
// the default.
// Never fails.
void LoadSettings(GatewayState& state);

// Writes all settings from the current state. The whole file is written to a
// temporary file that replaces the old one only once complete, so a failure
// leaves the old file whole. Sections, keys and comments of the file that are
// not ours are kept. Returns false when nothing was written: a port box that
// does not hold an integer, a read-only file (left unchanged, also for a
// privileged user), an existing file that cannot be read, or a failed write.
bool SaveSettings(const GatewayState& state);

// The window position to apply at start: the saved one only when both of its
// coordinates are non-zero; otherwise the window keeps its design position.
std::optional<QPoint> SavedWindowPosition(const GatewayState& state);
