#pragma once

#include <QByteArrayList>
#include <QString>

#include <optional>

// The codes of a list file, read as the gateway reads it (CodeList): 8-bit
// text, a line ends at CR LF, a lone LF or a lone CR. Captions and daily-log
// headers (ListHeadings) and empty lines are no codes and are left out; each
// code is kept up to its first 0x00 byte, as the gateway adds a code to a
// list. Nothing when the file cannot be read, with the reason.
std::optional<QByteArrayList> readListFile(const QString& path, QString& reason);
