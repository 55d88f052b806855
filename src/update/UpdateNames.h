#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which names an update may place beside the program file.
namespace update {

// Why `listedNames` cannot be placed in `directory`, where the program file is
// `programFileName`; empty when every name can. Refused, before anything is
// fetched or placed:
// - a name that is an existing directory there (placing would move it aside);
// - a name ending in ".uTMP", ".uOLD" or ".bak", letter case ignored: those
//   are the placement's own waiting, held and roll-back files;
// - a name listed twice, also when two names differ only in letter case (one
//   would overwrite the other on a file system that ignores case, and the
//   program file's name is matched without regard to case).
QByteArray namesRefusal(const QString& directory, const QString& programFileName, const QStringList& listedNames);

}  // namespace update
