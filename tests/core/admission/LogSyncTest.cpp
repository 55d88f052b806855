/*
 * Checks that saving a code list syncs the daily log first: the sync callback records what the
 * list file holds at that moment, and that must still be the old text.
 */
#include "core/admission/ListWriter.h"
#include "support/FakeContext.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

TEST(LogSync, TheDailyLogIsSyncedBeforeAListWithoutTheCodeReplacesItsFile) {
    FakeContext fake;
    const QString listPath = fake.path("gate_qrcode.txt");
    const QString logPath = fake.path("log_260307.txt");
    {
        QFile old(listPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Valid QRCode List\r\nQ1\r\n");
    }
    struct Sync {
        QString path;
        QByteArray listFileThen;
        bool ok;
    };
    std::vector<Sync> syncs;
    {
        ListWriter writer(listPath, nullptr, {}, [&](const QString& path) {
            const Result synced = ListWriter::syncFile(path);
            syncs.push_back({path, readFile(listPath), synced.ok});
            return synced;
        });
        CodeList list("Valid QRCode List");
        writer.save(list.snapshot(), logPath);  // Q1 was admitted: the list no longer holds it
        // The recorded syncs are looked at only after finish(), when the save and its callback are
        // done.
        writer.finish();
        ASSERT_EQ(syncs.size(), 1u);
        EXPECT_EQ(syncs[0].path, logPath);
        EXPECT_TRUE(syncs[0].ok);  // a log not made yet has nothing to sync
        // Q1 is still in the file during the sync; the next check finds only the title line.
        EXPECT_EQ(syncs[0].listFileThen, "Valid QRCode List\r\nQ1\r\n");
        EXPECT_EQ(readFile(listPath), "Valid QRCode List\r\n");

        // A save that names no log syncs none.
        writer.save(list.snapshot());
        writer.finish();
        EXPECT_EQ(syncs.size(), 1u);
    }
}

}  // namespace
