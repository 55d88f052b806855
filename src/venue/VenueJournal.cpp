#include "venue/VenueJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QByteArray VenueDecision::kindName(Kind kind) {
    switch (kind) {
    case Kind::Exit:
        return "exit";
    case Kind::Card:
        return "card";
    case Kind::Entry:
        break;
    }
    return "entry";
}

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

char flag(bool on) { return on ? '1' : '0'; }

}  // namespace

QByteArray VenueJournal::lineOf(const VenueDecision& d) {
    // Codes and serials are 8-bit texts that may hold a tab: hex keeps the line whole.
    return d.nonce + '\t' + d.at + '\t' + d.day + '\t' + VenueDecision::kindName(d.kind) + '\t' + d.gate + '\t' +
           d.serial.toHex() + '\t' + d.code.toHex() + '\t' + flag(d.staff) + flag(d.multi) + flag(d.took) +
           flag(d.gaveBack) + '\n';
}

std::optional<VenueDecision> VenueJournal::parse(QByteArrayView line) {
    const QList<QByteArray> f = line.toByteArray().trimmed().split('\t');
    if (f.size() != 8 || f[0].isEmpty() || f[4].size() != 1 || f[7].size() != 4)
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
    if (f[4].size() > 1)
        return std::nullopt;
    d.gate = f[4];
    d.serial = QByteArray::fromHex(f[5]);
    d.code = QByteArray::fromHex(f[6]);
    for (char c : f[7])
        if (c != '0' && c != '1')
            return std::nullopt;
    d.staff = f[7][0] == '1';
    d.multi = f[7][1] == '1';
    d.took = f[7][2] == '1';
    d.gaveBack = f[7][3] == '1';
    return d;
}

Result VenueJournal::load(int& skipped) {
    skipped = 0;
    waiting_.clear();
    QFile file(path_);
    if (!file.exists())
        return Result::success();
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(file.errorString());
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto d = parse(line))
            waiting_.push_back(std::move(*d));
        else
            ++skipped;
    }
    return Result::success();
}

Result VenueJournal::append(const VenueDecision& decision) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QByteArray line = lineOf(decision);
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::failure(systemError());
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    Result result = written == line.size() && ::fdatasync(fd) == 0 ? Result::success() : Result::failure(systemError());
    ::close(fd);
    // The entry waits for upload even when the disk refused it: the store then still learns of it in this run.
    waiting_.push_back(decision);
    return result;
}

Result VenueJournal::clearIfDone() {
    if (!waiting_.empty())
        return Result::success();
    QFile file(path_);
    if (!file.exists() || file.size() == 0)
        return Result::success();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Result::failure(file.errorString());
    return Result::success();
}
