// qelm-venue: sets up a venue's shared ticket store, imports list files into
// it and reports its state.

#include "Database.h"
#include "VenueTool.h"

#include "ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void printLine(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

int usageError(const QString& why) {
    printLine(stderr, "qelm-venue: " + why);
    printLine(stderr, QStringLiteral("Try 'qelm-venue --help'."));
    return kUsage;
}

int failed(const QString& command, const Result& result) {
    printLine(stderr, QStringLiteral("qelm-venue: %1: %2").arg(command, result.reason));
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelm-venue"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up and fills the shared ticket store of a venue's gateways.\n\n"
        "Commands:\n"
        "  init      create the store's tables, or bring them to this version\n"
        "  import    add the codes of list files (gateway format) to the lists,\n"
        "            or replace the lists with --replace; one transaction; the codes\n"
        "            of tickets already used are left out (--revive: put back)\n"
        "  status    print the store's counts for today as one JSON object"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("libpq connection string of the store (keep the password in a passfile)."),
                                QStringLiteral("conninfo"));
    const QCommandLineOption qr(QStringLiteral("qr"), QStringLiteral("import: list file of valid QR codes."),
                                QStringLiteral("file"));
    const QCommandLineOption card(QStringLiteral("card"), QStringLiteral("import: list file of valid cards."),
                                  QStringLiteral("file"));
    const QCommandLineOption replace(QStringLiteral("replace"),
                                     QStringLiteral("import: replace the lists named instead of adding to them."));
    const QCommandLineOption day(QStringLiteral("day"),
                                 QStringLiteral("status: the day to count (YYYY-MM-DD), today by default."),
                                 QStringLiteral("date"));
    const QCommandLineOption revive(
        QStringLiteral("revive"),
        QStringLiteral("import: make valid again the codes of used tickets too (left out otherwise:\n"
                       "a ticket that entered once, on any day, stays used)."));
    parser.addOptions({db, qr, card, replace, revive, day});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init, import or status"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(positional.isEmpty() ? QStringLiteral("no command given")
                                               : QStringLiteral("one command at a time"));
    const QString command = positional.front();
    if (command != "init" && command != "import" && command != "status")
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    if (!parser.isSet(db))
        return usageError(QStringLiteral("--db is needed"));
    for (const QCommandLineOption* option : {&qr, &card, &replace, &revive})
        if (command != "import" && parser.isSet(*option))
            return usageError(QStringLiteral("--%1 belongs to import").arg(option->names().front()));
    if (command != "status" && parser.isSet(day))
        return usageError(QStringLiteral("--day belongs to status"));
    const QByteArray conninfo = parser.value(db).toUtf8();

    if (command == "init") {
        if (Result r = venuetool::init(conninfo); !r)
            return failed(command, r);
        std::printf("schema ready\n");
        return 0;
    }

    if (command == "import") {
        std::vector<venuetool::ListImport> imports;
        if (parser.isSet(qr))
            imports.push_back({venuetool::ListImport::List::Valid, parser.value(qr), {}});
        if (parser.isSet(card))
            imports.push_back({venuetool::ListImport::List::Card, parser.value(card), {}});
        if (imports.empty())
            return usageError(QStringLiteral("import needs --qr FILE, --card FILE or both"));
        if (Result r = venuetool::readLists(imports); !r)
            return failed(command, r);
        Database database(conninfo);
        QStringList report;
        if (Result r = database.connect(); !r)
            return failed(command, r);
        if (Result r = venuetool::importLists(database, imports, {parser.isSet(replace), parser.isSet(revive)}, report);
            !r)
            return failed(command, r);
        for (const QString& line : report)
            printLine(stdout, line);
        return 0;
    }

    QDate when = QDate::currentDate();
    if (parser.isSet(day)) {
        when = QDate::fromString(parser.value(day), Qt::ISODate);
        if (!when.isValid())
            return usageError(QStringLiteral("--day wants a date as YYYY-MM-DD"));
    }
    Database database(conninfo);
    std::string json;
    if (Result r = database.connect(); !r)
        return failed(command, r);
    if (Result r = venuetool::status(database, when, json); !r)
        return failed(command, r);
    std::printf("%s\n", json.c_str());
    return 0;
}
