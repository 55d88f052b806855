/*
 * Tells headings from codes through matchkey, and counts codes by subtracting the headings found
 * at a list's top from its size.
 */
#include "core/admission/ListHeadings.h"

#include "core/admission/CodeList.h"
#include "core/admission/MatchKey.h"

#include <QByteArray>

#include <algorithm>

namespace listheadings {

bool isHeading(QByteArrayView code) {
    for (const char* heading : {kValidCaption, kCardCaption, kUsedCaption, kLogRule})
        if (matchkey::equal(code, heading))
            return true;
    // The prefix is cut by byte count, so 0x00 bytes, which the comparison skips, would push part
    // of it past the cut.
    QByteArray plain = code.toByteArray();
    plain.removeIf([](char c) { return c == '\0'; });
    const QByteArrayView origin(kLogOrigin);
    return plain.size() >= origin.size() && matchkey::equal(QByteArrayView(plain).first(origin.size()), origin);
}

qint64 codeCount(const CodeList& list) {
    constexpr qsizetype kHeadingsAtMost = 3;
    qint64 headings = 0;
    // The smaller bound keeps at() within a short or empty list; three headings and five codes
    // give 8 - 3 = 5.
    for (qsizetype i = 0; i < std::min(list.size(), kHeadingsAtMost); ++i)
        headings += isHeading(list.at(i)) ? 1 : 0;
    return list.size() - headings;
}

}  // namespace listheadings
