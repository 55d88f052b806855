#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Puts the verified files of an update in place, beside the program file.
namespace update {

// Where a listed file waits while it is fetched and checked: its name followed
// by ".uTMP", in the program's directory.
QString tempPathFor(const QString& directory, const QString& listedName);

// The name a listed file takes in the program's directory: the program file's
// own name when the two differ only in letter case, so that the program file is
// replaced rather than joined by a twin; otherwise the listed name.
QString targetNameFor(const QString& programFileName, const QString& listedName);

struct PlacementOutcome {
    bool ok = false;
    QByteArray error;  // what failed, when not ok
};

// Moves each listed file from its temporary file into place. Names that
// namesRefusal refuses place nothing. Each waiting file first takes the read,
// write and run bits of the file it replaces (so the program file keeps its run
// bit) and is synced to the disk, as is the directory before and after the
// renames. The program file is renamed to its ".bak" name first (an older
// ".bak" is replaced). Only once every file is in place are the replaced
// files, the older ".bak" and, for each placed name that contains ".exe", the
// file named with ".001" instead deleted. When a step fails, everything moved
// so far goes back where it was, the temporary files are deleted and nothing is
// deleted beyond them. Only the program's directory is written.
PlacementOutcome placeFiles(const QString& programFile, const QStringList& listedNames);

}  // namespace update
