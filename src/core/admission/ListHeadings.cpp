/*
 * Compares a line whole with the fixed headings, then its start with the origin line's.
 */
#include "core/admission/ListHeadings.h"

#include "core/admission/MatchKey.h"

#include <QByteArray>

namespace listheadings {

bool isHeading(QByteArrayView code) {
    for (const char* heading : {kValidCaption, kCardCaption, kUsedCaption, kLogRule})
        if (matchkey::equal(code, heading))
            return true;
    // Zero bytes go first, or they would shift the prefix cut below.
    QByteArray plain = code.toByteArray();
    plain.removeIf([](char c) { return c == '\0'; });
    const QByteArrayView origin(kLogOrigin);
    return plain.size() >= origin.size() && matchkey::equal(QByteArrayView(plain).first(origin.size()), origin);
}

}  // namespace listheadings
