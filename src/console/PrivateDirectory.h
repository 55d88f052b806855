#pragma once

#include <QByteArray>

// Opening a directory that only this user controls, to keep files in it that
// no one else may replace.

enum class SymlinkAtPath { Refuse, Follow };

// Opens the directory at `path` when it belongs to the effective user and
// grants nothing to group and others. With SymlinkAtPath::Refuse a symbolic
// link at `path` itself is refused, so a link planted in a shared folder is
// never followed. Returns the open descriptor (the caller closes it), or -1.
int openPrivateDirectory(const QByteArray& path, SymlinkAtPath symlink);

// As openPrivateDirectory with SymlinkAtPath::Refuse, first creating the
// directory with mode 0700 when nothing is at `path`.
int openOrCreatePrivateDirectory(const QByteArray& path);
