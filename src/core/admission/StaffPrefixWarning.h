#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class CodeList;

// The operator line for a loaded valid-code list whose entries start with the
// staff prefix: such a code keeps its entry at every entry, so it is never
// used up, which a site that loads ticket codes beginning with the prefix does
// not expect. Entries count by the scan decision's rule, a plain byte prefix,
// letter case included. No line for an empty prefix or when no entry has it.
std::optional<QByteArray> StaffPrefixWarning(const CodeList& validCodes, QByteArrayView staffPrefix);
