#pragma once

#include <QByteArrayView>

class CodeList;

// The lines that head a list rather than hold a code: the caption each list
// starts with, and the two lines that open a daily log (the used list is
// loaded from it). They stand in the lists and files like entries, but no
// scan may ever match them: at an exit gate the used list's caption would
// open the gate.
namespace listheadings {

inline constexpr char kValidCaption[] = "Valid QRCode List";
inline constexpr char kCardCaption[] = "Valid Card List";
inline constexpr char kUsedCaption[] = "QRCode Log";
inline constexpr char kLogRule[] = "*******======================*****";
// Followed by " Version=" and the version of the program that made the log,
// which differs between the logs of different versions.
inline constexpr char kLogOrigin[] = "Generate Log in computer: ";

// Whether `code` matches a heading as a code list compares (letter case and
// 0x00 bytes disregarded), or begins like a log's second line.
bool isHeading(QByteArrayView code);

// The codes in a list: its headings stand at its top (the caption, and a
// daily log's two header lines), so only the first few entries are looked at,
// never the whole list.
qint64 codeCount(const CodeList& list);

}  // namespace listheadings
