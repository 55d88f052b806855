/*
 * Opens a directory first and judges owner and mode afterwards, handing out the descriptor only if
 * both pass.
 */
#include "console/PrivateDirectory.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openPrivateDirectory(const QByteArray& path, SymlinkAtPath symlink) {
    const int noFollow = symlink == SymlinkAtPath::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
    if (fd < 0)
        return -1;
    // Checked on the open descriptor, so the directory cannot be swapped in between.
    struct stat info {};
    // Mode 0750 leaves 050 under the mask and is refused; 0700 leaves 0.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openOrCreatePrivateDirectory(const QByteArray& path) {
    // EEXIST also covers a file or link at the path; the open below rejects those.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openPrivateDirectory(path, SymlinkAtPath::Refuse);
}
