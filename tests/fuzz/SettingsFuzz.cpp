// A settings file of any bytes: read, written back, and read again.

#include "FuzzSurroundings.h"
#include "Require.h"

#include "console/Settings.h"
#include "support/FakeContext.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>

namespace {

QString settingsPath(const FakeContext& fake) { return QDir(fake.context.baseDir).filePath(kSettingsFileName); }

// The file's lines without the blank ones and without a UTF-8 byte order mark:
// the INI writer lays out blank lines around comments and sections in its own
// way, and the reader passes over a mark that a foreign key's name brought to
// the front of the file. Neither carries a setting.
QByteArrayList linesOf(const QString& path) {
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "cannot read the settings file back");
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QByteArrayList lines = text.split('\n');
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeContext fake;
    const QString path = settingsPath(fake);
    writeWholeFile(path, QByteArrayView(data, static_cast<qsizetype>(size)));
    GatewayState first(fake.context);
    LoadSettings(first);
    SavedWindowPosition(first);
    if (!SaveSettings(first))
        return 0;  // a file the INI reader refuses is left as it is
    const QByteArrayList saved = linesOf(path);

    // What was written reads back as the same settings: saving them again
    // changes nothing but blank lines.
    GatewayState second(fake.context);
    LoadSettings(second);
    require(SaveSettings(second), "a written settings file that cannot be saved again");
    const QByteArrayList again = linesOf(path);
    if (again != saved)
        std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", saved.join('\n').constData(),
                     again.join('\n').constData());
    require(again == saved, "settings that change when written and read back");
    return 0;
}
