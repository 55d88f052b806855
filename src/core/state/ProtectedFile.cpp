/*
 * Combines existence, access and permission bits into one answer on whether a path may be
 * overwritten.
 */
#include "core/state/ProtectedFile.h"

#include <QFileInfo>

bool mayReplaceFile(const QString& path) {
    const QFileInfo file(path);
    constexpr QFileDevice::Permissions anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !file.exists() || (file.isWritable() && (file.permissions() & anyWrite));
}
