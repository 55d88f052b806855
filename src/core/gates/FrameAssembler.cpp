/*
 * Carries an unfinished frame from one read to the next: keepTail stores it and join puts it
 * before the following bytes, so keepTail needs the joined bytes, not the raw read.
 */
#include "core/gates/FrameAssembler.h"

#include "core/frames/DeviceFrame.h"

#include <utility>

namespace {

constexpr qint64 kKeptForMs = 1000;

bool beginsFrame(QByteArrayView bytes) {
    const char magic[] = {static_cast<char>(frame::kMagicByte), static_cast<char>(frame::kMagicByte)};
    return bytes.startsWith(QByteArrayView(magic, 2));
}

}  // namespace

QByteArray FrameAssembler::join(const QByteArray& read, const QDateTime& at) {
    // Emptied on every call, so a tail is offered to one read only, even when it is then
    // discarded.
    QByteArray kept = std::exchange(kept_, {});
    if (kept.isEmpty() || beginsFrame(read) || keptAt_.msecsTo(at) > kKeptForMs)
        return read;
    return kept + read;
}

void FrameAssembler::keepTail(const QByteArray& bytes, const QDateTime& at) {
    const qsizetype tail = bytes.size() % frame::kSize;
    const QByteArrayView rest = QByteArrayView(bytes).last(tail);
    // With 64-byte frames, 100 bytes leave a tail of 36; a lone byte cannot show both magic bytes
    // and is not kept.
    if (tail > 0 && beginsFrame(rest)) {
        kept_ = rest.toByteArray();
        keptAt_ = at;
    } else {
        kept_.clear();
    }
}
