#pragma once

#include <QString>

// False for a file that the operator has made read-only (no write permission
// for anyone): the program leaves it as it is. The permission bits are checked
// as well as access, because a privileged user passes every access check and
// would otherwise replace the protected file. True when nothing is at `path`.
bool mayReplaceFile(const QString& path);
