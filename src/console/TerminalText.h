#pragma once

#include <QByteArray>

#include <cstdio>

// Makes a GBK line safe for a terminal: converted to UTF-8 (invalid sequences
// become U+FFFD) with control characters (below 0x20, and 0x7F) written as
// \xNN, so bytes from the network can never drive the terminal.
QByteArray terminalSafe(const QByteArray& gbkLine);

// Writes the terminal-safe form of a GBK text to `out` as one line, at once.
void writeTerminalLine(std::FILE* out, const QByteArray& gbkText);
