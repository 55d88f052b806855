// A list file of any bytes loaded from disk, then looked up and thinned out.

#include "FuzzSurroundings.h"
#include "Require.h"

#include "console/StateFaces.h"
#include "core/admission/AdmissionLists.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/MatchKey.h"
#include "core/state/GatewayState.h"
#include "support/FakeContext.h"

#include <QBuffer>

#include <cstdint>

namespace {

// Lines as the file format counts them: CR LF, LF or CR ends one, a break at the very end adds none.
qsizetype lineCount(QByteArrayView text) {
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++lines;
    }
    const bool openLast = !text.isEmpty() && text.back() != '\n' && text.back() != '\r';
    return lines + (openLast ? 1 : 0);
}

// Every entry is found, at or before its own place, as an equal entry.
void checkLookups(const CodeList& list) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray entry = list.at(i);
        const qsizetype found = list.find(entry);
        // Captions and log headers stand in the list but are never found.
        if (listheadings::isHeading(entry)) {
            require(found < 0, "a heading found as a code");
            continue;
        }
        require(found >= 0 && found <= i, "an entry that is not found where it is");
        require(matchkey::equal(list.at(found), entry), "a lookup that finds a different code");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakeContext fake;
    const QByteArrayView text(data, static_cast<qsizetype>(size));
    GatewayState state(fake.context);
    AdmissionLists lists(listsFaces(state));
    writeWholeFile(lists.allowedListPath(), text);
    lists.btnLoadFileClick();
    lists.finishLoad();
    CodeList& list = lists.mmoQRCodeAllow;
    require(fake.dialogs.errors.empty(), "a readable list file refused");
    require(list.size() == lineCount(text), "a line lost or made up");
    checkLookups(list);

    // Saved and read back, the list is the same.
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    require(list.write(saved), "a list that cannot be written");
    CodeList reread("");
    reread.setText(saved.data());
    require(reread.entries() == list.entries(), "a list that changes when saved and read back");

    // Every other entry goes; the rest stay findable and nothing gone is found as something else.
    QByteArrayList gone;
    for (qsizetype i = list.size() - 1; i >= 0; i -= 2) {
        gone.append(list.at(i));
        list.remove(i);
    }
    checkLookups(list);
    for (const QByteArray& code : std::as_const(gone)) {
        const qsizetype found = list.find(code);
        require(found < 0 || matchkey::equal(list.at(found), code), "a removed code found as another");
    }
    // Added back (an added code ends at its first 0x00 byte), each is found again.
    for (const QByteArray& code : std::as_const(gone))
        list.add(code);
    checkLookups(list);
    return 0;
}
