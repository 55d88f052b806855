/*
 * Pins down how CodeList stores, matches, loads, writes and announces its entries. Matching is
 * checked together with matchkey, whose equality and hash have to agree with what find returns.
 * The larger tests run the same changes on the list and on a plain copy and compare the two,
 * because positions shift with each removal and duplicates are allowed. The last test checks that
 * a snapshot keeps its content while the list it came from moves on.
 */
#include "core/admission/CodeList.h"
#include "core/admission/MatchKey.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The explicit size keeps embedded zero bytes; built from the pointer alone, the array would end
// at the first one.
QByteArray bytes(const char* text, qsizetype size) { return QByteArray(text, size); }

// A list holding exactly `entries` (loaded, so that entries may hold any byte).
void fill(CodeList& list, const QByteArrayList& entries) {
    QByteArray text;
    for (const QByteArray& e : entries)
        text += e + "\r\n";
    // setText replaces the whole content, caption included, so the first entry given stands at
    // position 0. An entry that held a line break would be split, which the next check would
    // catch.
    list.setText(text);
    ASSERT_EQ(list.entries(), entries);
}

struct MatchCase {
    QByteArray entry;
    QByteArray code;
    bool matches;
};

TEST(CodeList, MatchIgnoresCaseAndZeroBytesOnly) {
    const MatchCase cases[] = {
        {"abc123", "ABC123", true},
        {"ABC123", "abc123", true},
        {"ABC123", bytes("ABC123\0\0\0\0", 10), true},
        {bytes("AB\0C123", 7), "abc123", true},           // zero bytes in the entry weigh nothing either
        {"", bytes("\0\0", 2), true},
        {"ABC123", "ABC123 ", false},                    // blanks count
        {"ABC123 ", "ABC123", false},
        {" ABC123", "ABC123", false},                    // no trimming
        {"ABC123", "ABC12", false},                      // no prefix match
        {"ABC12", "ABC123", false},
        {"ABC123", "ABC124", false},
        {"\xB0\xA1" "abc", "\xB0\xA1" "ABC", true},      // letters after a double-byte character fold
        {"\x81\x41", "\x81\x61", false},                 // second bytes of double-byte characters do not
        {"\xC4\xE3", "\xC4\xE3", true},
    };
    for (const MatchCase& c : cases) {
        CodeList list("caption");
        // The entry under test stands second, so a match must give exactly 1 and a false hit on
        // the first entry would show as 0.
        fill(list, {"other", c.entry});
        EXPECT_EQ(list.find(c.code), c.matches ? 1 : -1) << c.entry.toHex().constData() << " / " << c.code.toHex().constData();
        EXPECT_EQ(matchkey::equal(c.entry, c.code), c.matches);
        // Keys that match must share a hash, or a lookup by hash would miss them. Keys that differ
        // may still collide, so nothing is asked of them.
        if (c.matches) {
            EXPECT_EQ(matchkey::hash(c.entry), matchkey::hash(c.code));
        }
    }
}

TEST(CodeList, FindGivesTheFirstMatchingEntry) {
    CodeList list("caption");
    fill(list, {"x", "Dup", "y", "DUP", "dup"});
    EXPECT_EQ(list.find("dUP"), 1);
    // Removing "Dup" leaves x, y, DUP, dup, so the next match is now at 2. Once "DuP" is appended
    // and DUP removed, "dup" moves up to 2 and still comes before the newer entry.
    list.remove(1);
    EXPECT_EQ(list.find("dup"), 2);
    list.add("DuP");
    list.remove(2);
    EXPECT_EQ(list.find("dup"), 2);
    EXPECT_EQ(list.entries(), (QByteArrayList{"x", "y", "dup", "DuP"}));
}

TEST(CodeList, StartsWithItsCaptionAndAddStopsAtTheFirstZeroByte) {
    CodeList list("Valid QRCode List");
    EXPECT_EQ(list.entries(), QByteArrayList{"Valid QRCode List"});
    list.add(bytes("ABC123\0\0\0\0", 10));
    // add keeps only "AB" of these five bytes, whereas setText keeps zero bytes inside an entry.
    list.add(bytes("AB\0CD", 5));
    list.add("plain");
    EXPECT_EQ(list.entries(), (QByteArrayList{"Valid QRCode List", "ABC123", "AB", "plain"}));
    EXPECT_EQ(list.find("abc123"), 1);
}

struct LineCase {
    QByteArray file;
    QByteArrayList entries;
};

TEST(CodeList, LoadSplitsAtEveryKindOfLineBreak) {
    // CR LF counts as one break, while a lone CR or LF is a break of its own. So "a\r\r\nb" has an
    // empty entry between the CR and the CR LF, and "a\n\rb" has one between its two breaks. A
    // break at the end closes the last entry without adding an empty one.
    const LineCase cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {" a b \r\n\tc\r\n", {" a b ", "\tc"}},
    };
    for (const LineCase& c : cases) {
        CodeList list("caption");
        list.setText(c.file);
        EXPECT_EQ(list.entries(), c.entries) << c.file.toHex().constData();
    }
}

TEST(CodeList, WriteEndsEveryEntryWithCrLf) {
    CodeList list("caption");
    // An empty entry becomes a blank line of its own, which loading reads back as an empty entry.
    list.add("");
    list.add("b c");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(list.write(out));
    EXPECT_EQ(out.data(), QByteArray("caption\r\n\r\nb c\r\n"));
}

TEST(CodeList, LoadReadsTheFileAndKeepsTheListWhenItCannot) {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\r\ntwo");
    // Closing flushes the buffered text, so that load sees the complete file.
    file.close();

    CodeList list("caption");
    ASSERT_TRUE(list.load(path));
    EXPECT_EQ(list.entries(), (QByteArrayList{"one", "two"}));

    // A missing file and a directory are two different ways to fail; both must give a reason and
    // leave the earlier entries in place.
    for (const QString& bad : {dir.filePath("missing.txt"), dir.path()}) {
        const Result loaded = list.load(bad);
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(loaded.reason.isEmpty());
        EXPECT_EQ(list.entries(), (QByteArrayList{"one", "two"}));
    }
}

TEST(CodeList, SignalsTellAViewWhatChanged) {
    CodeList list("caption");
    std::vector<QByteArray> events;
    QObject::connect(&list, &CodeList::added, [&](qsizetype i) { events.push_back("added " + QByteArray::number(i)); });
    QObject::connect(&list, &CodeList::removed, [&](qsizetype i) { events.push_back("removed " + QByteArray::number(i)); });
    QObject::connect(&list, &CodeList::reset, [&] { events.push_back("reset"); });
    list.add("a");
    list.remove(0);
    list.setText("x\r\ny\r\n");
    list.add("z");
    // The caption holds position 0, so "a" is announced at 1. Replacing the text gives a single
    // reset and no signal per line, and "z" then follows x and y at 2.
    EXPECT_EQ(events, (std::vector<QByteArray>{"added 1", "removed 0", "reset", "added 2"}));
}

// Random adds and removes, with case variants, zero bytes and many duplicates,
// against a plain vector searched entry by entry. Enough removes happen for
// the list to reclaim its removed entries several times.
TEST(CodeList, IndexAgreesWithALinearScanAfterManyChanges) {
    // The fixed seed makes a failure repeat with the same steps.
    std::mt19937 rng(20260307);
    // The keys are chosen to collide once a number is added: "DELTA1" with 5 and "delta" with 15
    // both match as delta15. "Beta " stays apart from "beta" because of its blank.
    const QByteArrayList keys = {"alpha", "ALPHA", bytes("alpha\0\0", 7), "beta", "Beta ", "gamma",
                                 "", "\xB0\xA1x", "\xB0\xA1X", "delta", "DELTA1", "delta1"};
    QByteArrayList start;
    for (int i = 0; i < 1000; ++i)
        start.append(keys[static_cast<qsizetype>(rng() % keys.size())].split('\0').front() + QByteArray::number(i % 40));
    CodeList list("caption");
    fill(list, start);
    std::vector<QByteArray> model(start.begin(), start.end());

    // The reference answer: the lowest position whose entry matches, found without any index.
    auto linearFind = [&](const QByteArray& code) -> qsizetype {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (matchkey::equal(model[i], code))
                return static_cast<qsizetype>(i);
        return -1;
    };
    auto probe = [&](const QByteArray& code) {
        ASSERT_EQ(list.find(code), linearFind(code)) << code.toHex().constData();
    };

    for (int step = 0; step < 30000; ++step) {
        const QByteArray key = keys[static_cast<qsizetype>(rng() % keys.size())] + QByteArray::number(rng() % 40);
        const auto op = rng() % 10;
        // Of ten draws, four add, three remove the first match of a key if there is one, and three
        // remove at a random position. An empty model forces an add, since there would be no
        // position to draw.
        if (op < 4 || model.empty()) {
            list.add(key);
            // The model has to cut at the zero byte as add does. The key "alpha", two zero bytes
            // and "7" is stored as "alpha", while searching for it looks for alpha7.
            model.push_back(key.split('\0').front());
        } else if (op < 7) {
            const qsizetype at = list.find(key);
            ASSERT_EQ(at, linearFind(key));
            if (at >= 0) {
                list.remove(at);
                model.erase(model.begin() + at);
            }
        } else {
            const auto at = static_cast<qsizetype>(rng() % model.size());
            list.remove(at);
            model.erase(model.begin() + at);
        }
        probe(key);
        // The full comparison and its 480 probes are costly, so they run only once in 2000 steps;
        // the other steps probe just the key they used.
        if (step % 2000 == 0) {
            ASSERT_EQ(list.entries(), QByteArrayList(model.begin(), model.end()));
            for (const QByteArray& k : keys)
                for (int n = 0; n < 40; ++n)
                    probe(k + QByteArray::number(n));
        }
    }
    EXPECT_EQ(list.entries(), QByteArrayList(model.begin(), model.end()));
}

// Takes the list or its snapshot alike, since both offer write, so the two outputs can be compared
// byte by byte.
QByteArray written(const auto& source) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(source.write(buffer));
    return buffer.data();
}

TEST(CodeListSnapshot, KeepsTheEntriesAsTheyWereWhileTheListChanges) {
    CodeList list("caption");
    QByteArrayList entries;
    for (int i = 0; i < 5000; ++i)
        entries.append("CODE" + QByteArray::number(i));
    fill(list, entries);
    const QByteArray before = written(list);

    const CodeList::Snapshot snapshot = list.snapshot();
    // Changes at the front, in the middle, at the end, and new entries.
    for (const qsizetype at : {0, 2500, 4997, 1023, 1024}) {
        entries.removeAt(at);
        list.remove(at);
    }
    for (const QByteArray& code : {QByteArray("NEW1"), QByteArray("NEW2")}) {
        entries.append(code);
        list.add(code);
    }

    // A plain truth check keeps a failure from printing thousands of codes.
    EXPECT_TRUE(written(snapshot) == before);
    EXPECT_EQ(list.entries(), entries);
    // After five removals and two adds the last position is 4996; the probes cover both ends and
    // places around the removals, where a position not shifted would show.
    for (qsizetype i : {qsizetype{0}, qsizetype{1023}, qsizetype{1024}, qsizetype{2497}, list.size() - 1})
        EXPECT_EQ(list.find(entries[i]), i);
}

}  // namespace
