/*
 * Turns the JSON text of a types file into TicketTypes, or into error texts that say where each
 * fault lies. parse checks the outer object and passes each element of "types" to readType, which
 * passes each field to the reader for its kind of value. They append to one error list and mostly
 * carry on after a fault, so one run can report several. Whether something failed is read from the
 * growth of that list, so texts a caller left in it beforehand do no harm.
 */
#include "venue/TicketType.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <set>

const TicketType* TicketTypes::find(const QByteArray& name) const {
    // A linear search that compares bytes, so case counts. The result points into the types vector
    // and holds only until that vector changes or its owner goes away.
    for (const TicketType& type : types)
        if (type.name == name)
            return &type;
    return nullptr;
}

namespace tickettypes {
namespace {

using json = nlohmann::json;

QString where(qsizetype index, const QByteArray& name) {
    return name.isEmpty() ? QStringLiteral("types[%1]").arg(index)
                          : QStringLiteral("type \"%1\"").arg(QString::fromUtf8(name));
}

// A whole number of at least `least`; an error named for `field` otherwise.
std::optional<int> countOf(const json& value, const QString& field, int least, QStringList& errors) {
    // A number written as 5.0 is a float to the JSON library and is refused. One above the range
    // of long long comes out of the conversion negative and fails the lower bound; the upper bound
    // makes the cast to int below fit.
    if (!value.is_number_integer() || value.get<long long>() < least || value.get<long long>() > 1000000000) {
        errors.append(QStringLiteral("%1: wants a whole number of at least %2").arg(field).arg(least));
        return std::nullopt;
    }
    return static_cast<int>(value.get<long long>());
}

void readHours(const json& value, const QString& field, TicketType& type, QStringList& errors) {
    static const QRegularExpression shape(QStringLiteral("^(\\d\\d:\\d\\d)-(\\d\\d:\\d\\d)$"));
    const auto match = value.is_string() ? shape.match(QString::fromStdString(value.get<std::string>()))
                                         : QRegularExpressionMatch();
    if (!value.is_string() || !match.hasMatch()) {
        errors.append(QStringLiteral("%1: wants a time of day as \"HH:MM-HH:MM\"").arg(field));
        return;
    }
    const auto from = minutesOf(match.captured(1).toLatin1(), false);
    const auto until = minutesOf(match.captured(2).toLatin1(), true);
    // The end is taken modulo 1440 so that 24:00 and 00:00 count as the same moment: "18:00-24:00"
    // gives 1080 and 1440, and 1440 % 1440 = 0 differs from 1080, so it passes. "22:00-02:00"
    // passes as 1320 and 120, over midnight. A window with equal ends is refused, and so is
    // "00:00-24:00"; leaving the field out sets no hours.
    if (!from || !until || *from == *until % (24 * 60)) {
        errors.append(QStringLiteral("%1: bad time \"%2\"").arg(field, match.captured(0)));
        return;
    }
    type.hoursFrom = from;
    type.hoursUntil = until;
}

void readWeekdays(const json& value, const QString& field, TicketType& type, QStringList& errors) {
    // An empty list is refused because it would leave weekdays at 0, which stands for every day.
    if (!value.is_array() || value.empty()) {
        errors.append(QStringLiteral("%1: wants a list of days (\"mon\" .. \"sun\")").arg(field));
        return;
    }
    for (const json& day : value) {
        const qsizetype n = day.is_string() ? weekdayNames().indexOf(QByteArray::fromStdString(day.get<std::string>()))
                                            : -1;
        if (n < 0) {
            errors.append(QStringLiteral("%1: unknown day %2").arg(field, QString::fromStdString(day.dump())));
            continue;
        }
        // The index starts at 0 for "mon" and the bits at 1: ["sat", "sun"] sets bits 6 and 7, 64
        // + 128 = 192. A repeated day changes nothing.
        type.weekdays |= 1 << (n + 1);
    }
}

void readGates(const json& value, const QString& field, TicketType& type, QStringList& errors) {
    if (!value.is_array() || value.empty()) {
        errors.append(QStringLiteral("%1: wants a list of gateway identities").arg(field));
        return;
    }
    // The identity itself holds no colon: "north" and "north:B" match, "north:E" and "a:b:C" do
    // not.
    static const QRegularExpression shape(QStringLiteral("^[^:]+(:[A-D])?$"));
    for (const json& gate : value) {
        if (!gate.is_string() || !shape.match(QString::fromStdString(gate.get<std::string>())).hasMatch()) {
            errors.append(QStringLiteral("%1: bad gate %2 (an identity, or identity:A to identity:D)")
                              .arg(field, QString::fromStdString(gate.dump())));
            continue;
        }
        type.gates.append(QByteArray::fromStdString(gate.get<std::string>()));
    }
}

std::optional<TicketType> readType(const json& entry, qsizetype index, QStringList& errors) {
    if (!entry.is_object()) {
        errors.append(QStringLiteral("types[%1]: wants an object").arg(index));
        return std::nullopt;
    }
    TicketType type;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string() || name->get<std::string>().empty())
        errors.append(QStringLiteral("types[%1]: \"name\" wants a text that is not empty").arg(index));
    else
        type.name = QByteArray::fromStdString(name->get<std::string>());
    // Taken after the name check, so a bad name does not show in this count; the test at the end
    // looks for an empty name as well. The fields are still read in that case, to report their
    // faults too.
    const qsizetype before = errors.size();
    for (const auto& [key, value] : entry.items()) {
        const QString field = where(index, type.name) + ": \"" + QString::fromStdString(key) + "\"";
        if (key == "name")
            continue;
        if (key == "entries_total")
            type.entriesTotal = countOf(value, field, 1, errors);
        else if (key == "entries_per_day")
            type.entriesPerDay = countOf(value, field, 1, errors);
        else if (key == "min_minutes_between")
            type.minMinutesBetween = countOf(value, field, 1, errors);
        else if (key == "reentry") {
            // A value that is not a string equals neither text and ends in the error.
            if (value == "after_exit")
                type.reentryAfterExit = true;
            else if (value != "any")
                errors.append(field + QStringLiteral(": wants \"any\" or \"after_exit\""));
        } else if (key == "hours")
            readHours(value, field, type, errors);
        else if (key == "weekdays")
            readWeekdays(value, field, type, errors);
        else if (key == "gates")
            readGates(value, field, type, errors);
        else
            errors.append(where(index, type.name) + QStringLiteral(": unknown field \"%1\"").arg(QString::fromStdString(key)));
    }
    if (errors.size() != before || type.name.isEmpty())
        return std::nullopt;
    return type;
}

}  // namespace

std::optional<int> minutesOf(const QByteArray& text, bool end) {
    static const QRegularExpression shape(QStringLiteral("^(\\d\\d):(\\d\\d)$"));
    const auto match = shape.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    // 24:00 is the one time with hour 24, and only as an end: it gives 1440, while "07:30" gives
    // 450.
    if (minutes > 59 || hours > 24 || (hours == 24 && (minutes != 0 || !end)))
        return std::nullopt;
    return hours * 60 + minutes;
}

const QByteArrayList& weekdayNames() {
    // The order matters: readWeekdays turns a name's position into its bit.
    static const QByteArrayList names{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return names;
}

std::optional<TicketTypes> parse(const QByteArray& text, QStringList& errors) {
    // The last argument turns exceptions off: bad text gives a discarded value, tested next.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        errors.append(QStringLiteral("not JSON"));
        return std::nullopt;
    }
    if (!doc.is_object()) {
        errors.append(QStringLiteral("wants one JSON object with \"types\""));
        return std::nullopt;
    }
    TicketTypes out;
    const qsizetype before = errors.size();
    for (const auto& [key, value] : doc.items()) {
        if (key == "capacity") {
            if (const auto c = countOf(value, QStringLiteral("\"capacity\""), 0, errors))
                out.capacity = *c;
        } else if (key != "types") {
            errors.append(QStringLiteral("unknown field \"%1\"").arg(QString::fromStdString(key)));
        }
    }
    const auto types = doc.find("types");
    if (types == doc.end() || !types->is_array()) {
        errors.append(QStringLiteral("\"types\" wants a list"));
        return std::nullopt;
    }
    std::set<std::string> named;
    for (size_t i = 0; i < types->size(); ++i) {
        auto type = readType((*types)[i], static_cast<qsizetype>(i), errors);
        // A name counts even on a type with errors: the second one is an error of its own.
        const auto name = (*types)[i].is_object() ? (*types)[i].find("name") : (*types)[i].end();
        if (name != (*types)[i].end() && name->is_string() && !named.insert(name->get<std::string>()).second)
            errors.append(QStringLiteral("type \"%1\" is named twice").arg(QString::fromStdString(name->get<std::string>())));
        else if (type)
            out.types.push_back(std::move(*type));
    }
    if (errors.size() != before)
        return std::nullopt;
    return out;
}

}  // namespace tickettypes
