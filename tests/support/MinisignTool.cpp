/*
 * Runs the minisign program on files in a temporary directory. The constructor makes the key pair,
 * and sign() writes the data to a file, signs it and reads the signature back. A failing run fails
 * the test through EXPECT_TRUE, yet the caller continues with whatever could be read.
 */
#include "support/MinisignTool.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

void runMinisign(const QStringList& arguments) {
    QProcess tool;
    tool.start("minisign", arguments);
    // With its input closed, the tool cannot sit waiting for an answer.
    tool.closeWriteChannel();
    const bool ran = tool.waitForFinished(30000);
    EXPECT_TRUE(ran && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        << "minisign " << arguments.join(' ').toStdString() << ": " << tool.readAllStandardError().toStdString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

MinisignKey::MinisignKey() {
    runMinisign({"-G", "-W", "-p", dir_.filePath("key.pub"), "-s", dir_.filePath("key.sec")});
    const QList<QByteArray> lines = readFile(dir_.filePath("key.pub")).split('\n');
    // The file's first line is a comment; the key is on the second.
    if (lines.size() >= 2)
        publicKey_ = lines[1].trimmed();
}

QByteArray MinisignKey::sign(const QByteArray& data, bool legacy) const {
    const QString path = dir_.filePath("signed");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write the file to sign";
    // Flushes the data to disk before the tool reads it.
    file.close();
    QStringList arguments{"-S", "-s", dir_.filePath("key.sec"), "-m", path, "-x", path + ".minisig"};
    if (legacy)
        arguments << "-l";
    runMinisign(arguments);
    return readFile(path + ".minisig");
}
