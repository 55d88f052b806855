#pragma once

#include "core/admission/CodeIndex.h"
#include "core/admission/IdOrder.h"
#include "core/text/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// An ordered list of 8-bit code entries (the valid QR codes, the valid card
// serials, the codes used today). A code is in the list when some entry equals
// it as a whole with letter case and 0x00 bytes disregarded (see MatchKey.h).
//
// Lists of a million season tickets are real, so entries live in one byte
// arena and a hash index finds the first matching entry without walking the
// list; its position comes from a binary search over the ids in list order.
// The containers are shared with copies (the ids chunk by chunk), so a
// snapshot for a background write costs little; a removal while a snapshot
// lives copies one chunk of ids, an addition the texts and spans.
class CodeList : public QObject {
    Q_OBJECT
    struct Span {
        qsizetype offset;
        qsizetype length;
    };

public:
    // The entries as they stood when it was taken; safe to read on another
    // thread while the list goes on changing.
    class Snapshot {
    public:
        // Writes every entry followed by CR LF. False when the device refuses.
        bool write(QIODevice& device) const;

    private:
        friend class CodeList;
        QByteArray arena_;
        QList<Span> spans_;
        IdOrder order_;
    };

    // Entries read and indexed away from the list, on any thread, for a list
    // to take over in one step: a million codes must not hold the event loop.
    class Prepared {
    public:
        Prepared(Prepared&&) noexcept;
        Prepared& operator=(Prepared&&) noexcept;
        ~Prepared();

    private:
        friend class CodeList;
        struct Parts;
        explicit Prepared(std::unique_ptr<Parts> parts);
        std::unique_ptr<Parts> parts_;
    };

    // The entries of `text` (lines as setText() reads them), indexed.
    static Prepared prepare(QByteArray text);
    // prepare() with the file's content.
    static std::optional<Prepared> prepareFile(const QString& path, QString& reason);

    explicit CodeList(QByteArrayView caption, QObject* parent = nullptr);

    qsizetype size() const { return static_cast<qsizetype>(order_.size()); }
    QByteArray at(qsizetype index) const;
    QByteArrayList entries() const;

    // Position of the first entry that matches `code`, or -1; always -1 for a
    // list heading (see ListHeadings.h).
    qsizetype find(QByteArrayView code) const;
    bool contains(QByteArrayView code) const { return find(code) >= 0; }

    // Entries that begin with `prefix`, byte for byte, letter case included.
    qsizetype countStartingWith(QByteArrayView prefix) const;

    // Appends `code` up to, not including, its first 0x00 byte.
    void add(QByteArrayView code);

    // Deletes the entry at `index`; later entries move up by one.
    void remove(qsizetype index);

    // Replaces all entries by the lines of `text`: a line ends at CR LF, a lone
    // LF or a lone CR; a line break at the very end adds no entry.
    void setText(QByteArray text);

    // setText() with the file's content; the list stays untouched when the
    // file cannot be opened or read.
    Result load(const QString& path);

    // Replaces all entries by the prepared ones.
    void adopt(Prepared prepared);

    // Writes every entry followed by CR LF. False when the device refuses.
    bool write(QIODevice& device) const { return snapshot().write(device); }

    Snapshot snapshot() const;

signals:
    void added(qsizetype index);
    void removed(qsizetype index);
    void reset();

private:
    using Id = CodeIndex::Id;

    QByteArrayView text(Id id) const { return QByteArrayView(arena_).sliced(spans_[id].offset, spans_[id].length); }
    qsizetype position(Id id) const;
    // Makes `spans` (into `arena`) the entries, in that order, with ids 0..n-1.
    void rebuild(QByteArray arena, QList<Span> spans);
    void takeParts(Prepared::Parts& parts);
    // Drops the texts of removed entries.
    void compact();
    void compactIfSparse();

    QByteArray arena_;           // entry texts back to back; removed ones stay until compaction
    QList<Span> spans_;          // by id
    IdOrder order_;              // ids in list order, hence ascending
    CodeIndex index_;
};
