#include "update/UpdateNames.h"

#include "core/text/Gbk.h"
#include "update/UpdatePlacement.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace update {
namespace {

constexpr const char* kReservedSuffixes[] = {".uTMP", ".uOLD", ".bak"};

// Operator texts are GBK; listed names are UTF-8 like all JSON.
QByteArray quoted(const QString& name) { return '"' + gbk::fromUtf8(name.toUtf8()) + '"'; }

}  // namespace

QByteArray namesRefusal(const QString& directory, const QString& programFileName, const QStringList& listedNames) {
    QHash<QString, QString> byFoldedTarget;  // case-folded target name -> target name
    for (const QString& name : listedNames) {
        for (const char* suffix : kReservedSuffixes)
            if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
                return "the update description lists " + quoted(name) + ", a name ending in " + suffix +
                       " that the update keeps for its own files";
        // A link to a directory counts as a directory: placing would move it aside all the same.
        if (QFileInfo(QDir(directory).filePath(name)).isDir())
            return "the update description lists " + quoted(name) + ", an existing directory";
        const QString target = targetNameFor(programFileName, name);
        const QString folded = target.toCaseFolded();
        if (const auto earlier = byFoldedTarget.constFind(folded); earlier != byFoldedTarget.cend()) {
            if (*earlier == target)
                return "the update description lists " + quoted(target) + " twice";
            return "the update description lists " + quoted(*earlier) + " and " + quoted(target) +
                   ", names that differ only in letter case";
        }
        byFoldedTarget.insert(folded, target);
    }
    return {};
}

}  // namespace update
