#include "venue/VenueJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before another system call can change it; append() calls it ahead of
// close().
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

char flag(bool on) { return on ? '1' : '0'; }

// A doubt's line begins with this field; an admission's with its nonce.
constexpr char kDoubt[] = "doubt";

}  // namespace

QByteArray VenueJournal::lineOf(const VenueDecision& d) {
    // Codes and serials are 8-bit texts that may hold a tab: hex keeps the
    // line whole. A connection without a gate slot records "-". The flags:
    // staff, multi, took, gave back, typed, placed (lines of earlier runs
    // have the first four).
    return d.nonce + '\t' + d.at + '\t' + d.day + '\t' + VenueDecision::kindName(d.kind) + '\t' +
           (d.gate == 0 ? '-' : d.gate) + '\t' + d.serial.toHex() + '\t' + d.code.toHex() + '\t' + flag(d.staff) +
           flag(d.multi) + flag(d.took) + flag(d.gaveBack) + flag(d.typed) + flag(d.placed) + '\n';
}

std::optional<VenueDecision> VenueJournal::parse(QByteArrayView line) {
    const QList<QByteArray> f = line.toByteArray().trimmed().split('\t');
    if (f.size() != 8 || f[0].isEmpty() || f[0] == kDoubt || f[4].size() != 1 || (f[7].size() != 4 && f[7].size() != 6))
        return std::nullopt;
    VenueDecision d;
    d.nonce = f[0];
    d.at = f[1];
    d.day = f[2];
    if (f[3] == "entry")
        d.kind = VenueDecision::Kind::Entry;
    else if (f[3] == "exit")
        d.kind = VenueDecision::Kind::Exit;
    else if (f[3] == "card")
        d.kind = VenueDecision::Kind::Card;
    else
        return std::nullopt;
    d.gate = f[4][0] == '-' ? '\0' : f[4][0];
    d.serial = QByteArray::fromHex(f[5]);
    d.code = QByteArray::fromHex(f[6]);
    for (char c : f[7])
        if (c != '0' && c != '1')
            return std::nullopt;
    d.staff = f[7][0] == '1';
    d.multi = f[7][1] == '1';
    d.took = f[7][2] == '1';
    d.gaveBack = f[7][3] == '1';
    d.typed = f[7].size() > 4 && f[7][4] == '1';
    d.placed = f[7].size() > 5 && f[7][5] == '1';
    return d;
}

Result VenueJournal::load(Loaded& loaded) {
    loaded = {};
    waiting_.clear();
    doubts_.clear();
    QFile file(path_);
    if (!file.exists())
        return Result::success();
    if (!file.open(QIODevice::ReadWrite))
        return Result::failure(file.errorString());
    const QByteArray text = file.readAll();
    // Every entry is written whole with its line end in one write: text after
    // the last line end is a write that a crash cut, whose gate never opened.
    const qsizetype whole = text.lastIndexOf('\n') + 1;
    if (whole < text.size()) {
        if (!file.resize(whole) || ::fsync(file.handle()) != 0)
            return Result::failure(file.errorString());
        loaded.cutBytes = text.size() - whole;
    }
    for (const QByteArray& line : text.left(whole).split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const bool doubt = line.startsWith(QByteArray(kDoubt) + '\t');
        if (auto d = parse(doubt ? QByteArrayView(line).sliced(qstrlen(kDoubt) + 1) : QByteArrayView(line)))
            (doubt ? doubts_ : waiting_).push_back(std::move(*d));
        else
            ++loaded.skipped;
    }
    return Result::success();
}

Result VenueJournal::write(const QByteArray& line) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::failure(systemError());
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    if (written == line.size() && ::fdatasync(fd) == 0) {
        ::close(fd);
        return Result::success();
    }
    Result failed = Result::failure(written < 0 || written == line.size() ? systemError()
                                                                          : QStringLiteral("the disk took part of it"));
    // A part written would glue the next entry to it.
    if (before >= 0 && ::ftruncate(fd, before) == 0)
        ::fdatasync(fd);
    ::close(fd);
    return failed;
}

Result VenueJournal::append(const VenueDecision& decision) {
    Result written = write(lineOf(decision));
    if (written)
        waiting_.push_back(decision);
    return written;
}

Result VenueJournal::appendDoubt(const VenueDecision& decision) {
    doubts_.push_back(decision);
    return write(kDoubt + ('\t' + lineOf(decision)));
}

Result VenueJournal::clearIfDone() {
    if (!empty())
        return Result::success();
    QFile file(path_);
    if (!file.exists() || file.size() == 0)
        return Result::success();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Result::failure(file.errorString());
    return Result::success();
}
