/*
 * Turns the text of a tickets file into rows, or into one error that names the line where the bad
 * record starts. parse() checks the header, then pulls one record at a time from Records, which
 * tracks quoting and line numbers; rowOf() checks the fields and has timeOf() read the two bounds.
 * The first failure discards the rows gathered so far, so a caller gets the complete list or
 * nothing.
 */
#include "venue/TicketFile.h"

#include "core/admission/MatchKey.h"

#include <QRegularExpression>

#include <unordered_map>

namespace ticketfile {
namespace {

constexpr int kFields = 4;

// Splits the records of RFC 4180 text. Each record knows the line it starts on.
class Records {
public:
    // Only a reference is kept, so the text must outlive the reader.
    explicit Records(const QByteArray& text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    int line() const { return line_; }

    // The next record's fields; nothing, with `error` set, for a bad quote.
    std::optional<std::vector<QByteArray>> next(QString& error) {
        // One empty field stands from the start, so a blank line yields a single empty field;
        // parse() recognises blank lines by that.
        std::vector<QByteArray> fields(1);
        bool quoted = false;
        bool closed = false;  // a quoted field has ended: only a comma or the record's end may follow
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (quoted) {
                if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                    fields.back().append('"');
                    ++at_;
                } else if (c == '"') {
                    quoted = false;
                    closed = true;
                } else {
                    // A line end inside quotes belongs to the field, yet it is counted, so that
                    // later records still report their true line.
                    if (c == '\n')
                        ++line_;
                    fields.back().append(c);
                }
                continue;
            }
            if (c == ',') {
                fields.emplace_back();
                closed = false;
            } else if (c == '\n' || (c == '\r' && at_ < text_.size() && text_[at_] == '\n')) {
                // at_ is already past the CR, so one more step takes the LF with it. A CR without
                // an LF does not end a record.
                at_ += c == '\r' ? 1 : 0;
                ++line_;
                return fields;
            } else if (closed) {
                error = QStringLiteral("text after a closing quote");
                return std::nullopt;
            } else if (c == '"' && fields.back().isEmpty()) {
                quoted = true;
            } else if (c == '"') {
                error = QStringLiteral("a quote inside a field that is not quoted");
                return std::nullopt;
            } else {
                fields.back().append(c);
            }
        }
        if (quoted) {
            error = QStringLiteral("a quote that is never closed");
            return std::nullopt;
        }
        return fields;
    }

private:
    const QByteArray& text_;
    qsizetype at_ = 0;
    int line_ = 1;
};

std::optional<TicketRow> rowOf(const std::vector<QByteArray>& fields, QString& error) {
    if (fields.size() != kFields) {
        error = QStringLiteral("%1 fields, wants %2").arg(fields.size()).arg(kFields);
        return std::nullopt;
    }
    TicketRow row{fields[0], fields[1], {}, {}, 0};
    if (row.code.isEmpty() || row.code.contains('\0')) {
        error = QStringLiteral("no code");
        return std::nullopt;
    }
    for (int i : {2, 3}) {
        if (fields[i].isEmpty())
            continue;
        // Only valid_until is read as an end: 2024-05-01 in both columns gives 1 May 00:00 to 2
        // May 00:00, one whole day, which passes the order check below.
        const auto t = timeOf(fields[i], i == 3);
        if (!t) {
            error = QStringLiteral("bad time \"%1\" (a local date YYYY-MM-DD or date-time YYYY-MM-DDTHH:MM[:SS])")
                        .arg(QString::fromLatin1(fields[i]));
            return std::nullopt;
        }
        (i == 2 ? row.validFrom : row.validUntil) = t;
    }
    if (row.validFrom && row.validUntil && *row.validFrom >= *row.validUntil) {
        error = QStringLiteral("valid_until is not after valid_from");
        return std::nullopt;
    }
    return row;
}

}  // namespace

std::optional<QDateTime> timeOf(const QByteArray& text, bool end) {
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d)(?:[T ](\\d\\d):(\\d\\d)(?::(\\d\\d))?)?$"));
    const auto m = shape.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 2024-02-30 through; QDate refuses it.
    if (!date.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4))
        return QDateTime(end ? date.addDays(1) : date, QTime(0, 0), Qt::UTC);
    // Seconds left out are 0. 24:00 is refused, as QTime's hours end at 23.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<std::vector<TicketRow>> parse(const QByteArray& text, QString& error) {
    Records records(text);
    QString why;
    const auto header = records.next(why);
    if (!header || *header != std::vector<QByteArray>{"code", "type", "valid_from", "valid_until"}) {
        error = QStringLiteral("line 1: wants the header code,type,valid_from,valid_until");
        return std::nullopt;
    }
    std::vector<TicketRow> rows;
    std::unordered_map<QByteArray, int> lineOfKey;
    while (!records.atEnd()) {
        // Taken before next(), which moves the count past the record and the line ends quoted in
        // it.
        const int line = records.line();
        const auto fields = records.next(why);
        // A last line ending the file, or a blank line, is no record.
        if (fields && fields->size() == 1 && fields->front().isEmpty())
            continue;
        // When next() failed, `why` already holds its reason and rowOf() is not called.
        auto row = fields ? rowOf(*fields, why) : std::nullopt;
        if (row) {
            const auto [seen, fresh] = lineOfKey.emplace(matchkey::key(row->code), line);
            if (!fresh) {
                why = QStringLiteral("the code is on line %1 already").arg(seen->second);
                row.reset();
            }
        }
        if (!row) {
            error = QStringLiteral("line %1: %2").arg(line).arg(why);
            return std::nullopt;
        }
        row->line = line;
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace ticketfile
