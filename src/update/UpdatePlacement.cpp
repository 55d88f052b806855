#include "update/UpdatePlacement.h"

#include "update/UpdateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr char kTempSuffix[] = ".uTMP";
// A replaced file waits under this suffix until the whole update is in place.
constexpr char kHeldSuffix[] = ".uOLD";

fs::path pathOf(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QByteArray nameOf(const fs::path& path) { return QByteArray::fromStdString(path.filename().string()); }

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Forces `path` (a file, or with O_DIRECTORY a directory's entries) to the
// disk, so that a power cut after the renames finds whole files under the new
// names rather than empty ones.
bool syncToDisk(const fs::path& path, int extraFlags, QByteArray& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | extraFlags);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int cause = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        error = "cannot sync " + nameOf(path) + " to the disk: " + std::strerror(cause);
    return synced;
}

// Renames done so far, so that a failure can put everything back.
class Journal {
public:
    bool move(const fs::path& from, const fs::path& to, QByteArray& error) {
        std::error_code code;
        fs::rename(from, to, code);
        if (code) {
            error = "cannot rename " + nameOf(from) + " to " + nameOf(to) + ": " +
                    QByteArray::fromStdString(code.message());
            return false;
        }
        moves_.emplace_back(from, to);
        return true;
    }

    void rollBack() {
        for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
            std::error_code ignored;
            fs::rename(move->second, move->first, ignored);
        }
        moves_.clear();
    }

private:
    std::vector<std::pair<fs::path, fs::path>> moves_;  // from, to
};

// The name with its first ".exe", found regardless of case, replaced by ".001".
QString companionName(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : QString(name).replace(at, 4, QStringLiteral(".001"));
}

struct Placement {
    fs::path directory;
    fs::path program;
    Journal journal;
    std::vector<fs::path> held;  // deleted once everything is in place
    QByteArray error;

    // Renames `path` to its name + `suffix`; a stale file of that name is replaced.
    fs::path moveAside(const fs::path& path, const char* suffix) {
        fs::path aside = path;
        aside += suffix;
        return journal.move(path, aside, error) ? aside : fs::path();
    }

    // Readies the waiting file of `listedName`: the permissions of the file it
    // replaces (read, write and run bits only: a set-group-id or sticky bit of the
    // old file or inherited from the directory stays off), then on the disk.
    bool prepare(const QString& listedName, const QString& targetName) {
        const fs::path temp = directory / pathOf(listedName + kTempSuffix);
        const fs::path target = directory / pathOf(targetName);
        std::error_code code;
        const fs::perms current = fs::status(present(target) ? target : temp, code).permissions();
        if (!code)
            fs::permissions(temp, current & fs::perms::all, code);
        if (code) {
            error = "cannot set the permissions of " + nameOf(temp) + ": " + QByteArray::fromStdString(code.message());
            return false;
        }
        return syncToDisk(temp, 0, error);
    }

    bool place(const QString& listedName, const QString& targetName) {
        const fs::path temp = directory / pathOf(listedName + kTempSuffix);
        const fs::path target = directory / pathOf(targetName);
        if (target == program) {
            // An older backup is held until the update is complete.
            if (present(program.string() + ".bak")) {
                const fs::path olderBackup = moveAside(program.string() + ".bak", kHeldSuffix);
                if (olderBackup.empty())
                    return false;
                held.push_back(olderBackup);
            }
            if (moveAside(program, ".bak").empty())
                return false;
        } else if (present(target)) {
            const fs::path previous = moveAside(target, kHeldSuffix);
            if (previous.empty())
                return false;
            held.push_back(previous);
        }
        return journal.move(temp, target, error);
    }
};

}  // namespace

QString tempPathFor(const QString& directory, const QString& listedName) {
    return QDir(directory).filePath(listedName + kTempSuffix);
}

QString targetNameFor(const QString& programFileName, const QString& listedName) {
    return listedName.compare(programFileName, Qt::CaseInsensitive) == 0 ? programFileName : listedName;
}

PlacementOutcome placeFiles(const QString& programFile, const QStringList& listedNames) {
    const QFileInfo program(programFile);
    Placement placement;
    placement.directory = pathOf(program.absolutePath());
    placement.program = placement.directory / pathOf(program.fileName());

    QStringList targets;
    for (const QString& listed : listedNames)
        targets << targetNameFor(program.fileName(), listed);
    const auto placedAll = [&] {
        placement.error = namesRefusal(program.absolutePath(), program.fileName(), listedNames);
        if (!placement.error.isEmpty())
            return false;
        for (qsizetype i = 0; i < listedNames.size(); ++i)
            if (!placement.prepare(listedNames[i], targets[i]))
                return false;
        if (!syncToDisk(placement.directory, O_DIRECTORY, placement.error))
            return false;
        for (qsizetype i = 0; i < listedNames.size(); ++i)
            if (!placement.place(listedNames[i], targets[i]))
                return false;
        return syncToDisk(placement.directory, O_DIRECTORY, placement.error);
    };
    if (!placedAll()) {
        placement.journal.rollBack();
        for (const QString& name : listedNames)
            QFile::remove(tempPathFor(program.absolutePath(), name));
        return PlacementOutcome{false, placement.error};
    }

    // Everything is in place: only now may older copies go.
    for (const fs::path& path : placement.held) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    for (const QString& target : targets) {
        const QString companion = companionName(target);
        if (!companion.isEmpty() && !targets.contains(companion))
            QFile::remove(QDir(program.absolutePath()).filePath(companion));
    }
    return PlacementOutcome{true, {}};
}

}  // namespace update
