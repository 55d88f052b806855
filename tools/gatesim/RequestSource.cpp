/*
 * Supplies the requests that simulated gates send and reads the code lists they draw from. A
 * factory fixes the mode and a template request; next() rewrites at most the template's code and
 * returns a copy. The generator and the list position move on inside next(), so callers that share
 * one source also share its sequence.
 */
#include "RequestSource.h"

#include <QFile>

#include <utility>

RequestSource::RequestSource(Mode mode, gatesim::Request request, std::vector<QByteArray> codes, quint32 seed)
    : mode_(mode), request_(std::move(request)), codes_(std::move(codes)), random_(seed) {}

RequestSource RequestSource::same(gatesim::Request request) { return {Mode::Same, std::move(request), {}, 0}; }

RequestSource RequestSource::fromCodes(std::vector<QByteArray> codes, bool qrMarker, quint32 seed) {
    return {Mode::Codes, {gatesim::RequestKind::QrScan, {}, qrMarker}, std::move(codes), seed};
}

RequestSource RequestSource::eachCodeOnce(std::vector<QByteArray> codes, bool qrMarker) {
    return {Mode::EachOnce, {gatesim::RequestKind::QrScan, {}, qrMarker}, std::move(codes), 0};
}

RequestSource RequestSource::refused(bool qrMarker, quint32 seed) {
    return {Mode::Refused, {gatesim::RequestKind::QrScan, {}, qrMarker}, {}, seed};
}

gatesim::Request RequestSource::next() {
    switch (mode_) {
    case Mode::Same:
        break;
    case Mode::Codes:
        // bounded() excludes its argument, so the index stays below size(). The list must not be
        // empty, which loadSource() in main.cpp checks before it builds this mode.
        request_.code = codes_[random_.bounded(static_cast<quint32>(codes_.size()))];
        break;
    case Mode::EachOnce:
        // Round again when the list is used up: the replies then say "used".
        request_.code = codes_[nextCode_++ % codes_.size()];
        break;
    case Mode::Refused:
        // The padding keeps the text at 14 bytes whatever is drawn: 42 gives R0000000000042.
        request_.code = "R" + QByteArray::number(random_.bounded(Q_UINT64_C(10000000000000))).rightJustified(13, '0');
        break;
    }
    return request_;
}

std::vector<QByteArray> readCodeFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray text = file.readAll();
    std::vector<QByteArray> codes;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        // A last line without a line feed runs to the end of the text; the step past it then ends
        // the loop.
        if (end < 0)
            end = text.size();
        QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            codes.emplace_back(line.first(qMin(line.size(), gatesim::kQrTextBytes)).toByteArray());
        start = end + 1;
    }
    if (codes.empty())
        error = QStringLiteral("no codes in %1").arg(path);
    return codes;
}
