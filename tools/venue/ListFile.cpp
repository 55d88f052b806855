#include "ListFile.h"

#include "core/admission/CodeList.h"
#include "core/admission/ListHeadings.h"

#include <QFileInfo>

std::optional<QByteArrayList> readListFile(const QString& path, QString& reason) {
    // QFile opens a directory for reading on some systems and reads nothing.
    if (QFileInfo(path).isDir()) {
        reason = QStringLiteral("is a directory");
        return std::nullopt;
    }
    auto prepared = CodeList::prepareFile(path, reason);
    if (!prepared)
        return std::nullopt;
    CodeList list(listheadings::kValidCaption);
    list.adopt(std::move(*prepared));
    QByteArrayList codes;
    codes.reserve(list.size());
    for (const QByteArray& line : list.entries()) {
        const qsizetype zero = line.indexOf('\0');
        const QByteArray code = zero < 0 ? line : line.first(zero);
        // A heading hidden behind a 0x00 byte is still no code.
        if (code.isEmpty() || listheadings::isHeading(line) || listheadings::isHeading(code))
            continue;
        codes.append(code);
    }
    return codes;
}
