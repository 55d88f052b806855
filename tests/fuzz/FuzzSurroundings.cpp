#include "FuzzSurroundings.h"

#include "Require.h"

#include <QCoreApplication>
#include <QFile>

void startFuzzApplication() {
    if (QCoreApplication::instance())
        return;
    // The fuzzer's own arguments are not Qt's to read.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: the fuzzer leaves through exit(), and the
    // application must outlive every static that still holds Qt objects.
    new QCoreApplication(argc, argv);
}

void drainEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void writeWholeFile(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes.data(), bytes.size()) == bytes.size(),
            "cannot write an input file");
}
