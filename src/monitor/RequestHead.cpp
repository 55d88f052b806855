#include "monitor/RequestHead.h"

#include <algorithm>

namespace requesthead {

namespace {

// The offset just past the blank line that ends the head; -1 while there is none.
// Bare LF line ends are taken too, as the parser takes them.
qsizetype headEnd(QByteArrayView sent, qsizetype from) {
    for (qsizetype lf = sent.indexOf('\n', from); lf >= 0; lf = sent.indexOf('\n', lf + 1)) {
        const qsizetype next = lf + 1;
        if (next < sent.size() && sent[next] == '\n')
            return next + 1;
        if (next + 1 < sent.size() && sent[next] == '\r' && sent[next + 1] == '\n')
            return next + 2;
    }
    return -1;
}

// Whether a header line announces a body: a Content-Length other than 0, or
// any Transfer-Encoding.
bool announcesBody(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArrayView name = line.first(colon).trimmed();
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
        return true;
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0 && value != "0";
}

}  // namespace

Verdict screen(QByteArrayView sent) {
    const qsizetype lineEnd = sent.indexOf('\n');
    if (lineEnd < 0 || lineEnd > kMaxBytes)
        return lineEnd < 0 && sent.size() <= kMaxBytes ? Verdict::Incomplete : Verdict::UriTooLong;
    const qsizetype end = headEnd(sent, lineEnd);
    if (end < 0 || end > kMaxBytes)
        return end < 0 && sent.size() <= kMaxBytes ? Verdict::Incomplete : Verdict::HeadTooLarge;
    if (sent.size() > end)
        return Verdict::Body;
    for (qsizetype from = lineEnd + 1; from < end;) {
        const qsizetype lf = sent.indexOf('\n', from);
        if (announcesBody(sent.sliced(from, lf - from)))
            return Verdict::Body;
        from = lf + 1;
    }
    const QByteArrayView line = sent.first(lineEnd);
    const QByteArrayView method = line.first(std::max<qsizetype>(0, line.indexOf(' ')));
    return method == "GET" || method == "HEAD" ? Verdict::Pass : Verdict::Method;
}

}  // namespace requesthead
