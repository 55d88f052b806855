// qelm-venue: sets up a venue's shared ticket store, imports list files into
// it and reports its state.

#include "Database.h"
#include "ListFile.h"
#include "TicketCommands.h"
#include "VenueRecords.h"
#include "VenueTool.h"

#include "ProgramVersion.h"
#include "core/text/Gbk.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <functional>

namespace {

// Runs one command of the venue tool per process. main parses the command line, settles which
// options and operands the command may take, then hands the work to venuetool, ticketcommands or
// venuerecords. Usage mistakes seen in the arguments end the run before any connection is opened.
// Commands take one of three ways: init opens its own connection, the ticket commands go through
// ticketCommand, and list import and the commands that read or prune records each connect a
// Database in main. Results go to stdout once the command has succeeded, messages about failures
// to stderr.
constexpr int kFailed = 1;
// Kept apart from kFailed so that a calling script can tell a mistyped command line (2) from a
// command that was understood but did not succeed (1).
constexpr int kUsage = 2;

// Text goes out in the locale's 8-bit encoding, so that messages and file paths suit the terminal.
void printLine(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

// Returns the exit code as well as printing, so main can leave with a single return statement.
int usageError(const QString& why) {
    printLine(stderr, "qelm-venue: " + why);
    printLine(stderr, QStringLiteral("Try 'qelm-venue --help'."));
    return kUsage;
}

int failed(const QString& command, const Result& result) {
    printLine(stderr, QStringLiteral("qelm-venue: %1: %2").arg(command, result.reason));
    return kFailed;
}

// Connects, runs a command that prints JSON, and prints it.
int ticketCommand(const QString& command, const QByteArray& conninfo,
                  const std::function<Result(Database&, std::string&)>& run) {
    // Lives only for this call, so the connection is gone before main returns.
    Database database(conninfo);
    std::string json;
    if (Result r = database.connect(); !r)
        return failed(command, r);
    if (Result r = run(database, json); !r)
        return failed(command, r);
    // Reached only after run has succeeded: a failed command leaves stdout empty, and a reader of
    // the JSON never gets half a result.
    std::printf("%s\n", json.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before QCoreApplication::arguments() is read and before init runs its event loop.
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
        "  status    print the store's counts for today as one JSON object\n"
        "  types FILE      replace every ticket type and the capacity with a\n"
        "                  types file (JSON); one transaction\n"
        "  import --tickets FILE.csv   add typed tickets (code,type,valid_from,valid_until)\n"
        "  annul CODE      undo the latest admission of CODE today (or on --day)\n"
        "  revoke CODE...  make codes invalid at once (or --file FILE, one code a line)\n"

        "  history CODE  every scan of a ticket, oldest first (JSON, or --csv)\n"
        "  report    entries, exits, refusals, annulments and conflicts of a day by\n"
        "            --by hour, gate, gateway or type (JSON, or --csv)\n"
        "  conflicts each conflict of a day with both admissions (JSON)\n"
        "  export    every scan of --day as CSV\n"
        "  prune     remove scans and admissions of the days --before a date"));
    // The third constructor argument is what makes an option take a value; options without it,
    // such as --replace or --csv, are plain flags read with isSet.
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
                                 QStringLiteral("status, annul: the day (YYYY-MM-DD), today by default."),
                                 QStringLiteral("date"));
    const QCommandLineOption revive(
        QStringLiteral("revive"),
        QStringLiteral("import: make valid again the codes of used tickets too (left out otherwise:\n"
                       "a ticket that entered once, on any day, stays used)."));
    const QCommandLineOption tickets(QStringLiteral("tickets"),
                                     QStringLiteral("import: tickets file (CSV: code,type,valid_from,valid_until)."),
                                     QStringLiteral("file"));
    const QCommandLineOption codesFile(QStringLiteral("file"), QStringLiteral("revoke: list file of the codes."),
                                       QStringLiteral("file"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("history: only the last N days."),
                                  QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("history, report: CSV instead of JSON."));
    const QCommandLineOption by(QStringLiteral("by"), QStringLiteral("report: hour, gate, gateway (the default) or type."),
                                QStringLiteral("group"));
    const QCommandLineOption before(QStringLiteral("before"),
                                    QStringLiteral("prune: the first day kept (YYYY-MM-DD)."), QStringLiteral("date"));
    // The parser knows one common set of options and accepts each of them beside any command.
    // Which option goes with which command is settled by the checks further down, so a new option
    // needs its check there too.
    parser.addOptions({db, qr, card, replace, revive, day, tickets, codesFile, days, csv, by, before});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init, import, status, types, annul, revoke, history, report, "
                                                "conflicts, export or prune"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // parse() reports errors back where process() would exit by itself. That lets a bad option
    // leave with kUsage like the other usage mistakes, but it also means help and version have to
    // be handled by hand.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // showHelp and showVersion end the process, so nothing after them runs. Both are asked before
    // the command is looked at, and so work without a command or --db.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given"));
    // The first word is the command, the rest its operands: `history ABC` gives "history" and a
    // list holding "ABC".
    const QString command = positional.front();
    const QStringList operands = positional.mid(1);
    static const QStringList commands{"init",   "import", "status",  "types",     "annul", "revoke",
                                      "history", "report", "conflicts", "export", "prune"};
    if (!commands.contains(command))
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    // types, annul and history take one operand, revoke its codes; the others none.
    const bool oneOperand = command == "types" || command == "annul" || command == "history";
    // For revoke the comparison asks for exactly one source of codes. No operands with --file is
    // true == true and fits, codes without --file is false == false and fits; both together, or
    // neither, differ and are refused.
    const bool operandsFit = command == "revoke" ? operands.isEmpty() == parser.isSet(codesFile)
                             : oneOperand        ? operands.size() == 1
                                                 : operands.isEmpty();
    // Empty operands get as far as the third message only for types and annul, because commands
    // without operands fit when the list is empty. Surplus words, as in `status import`, end at
    // the last one.
    if (!operandsFit)
        return usageError(command == "revoke"    ? QStringLiteral("revoke wants codes or --file FILE")
                          : command == "history" ? QStringLiteral("history needs one CODE")
                          : operands.isEmpty()   ? QStringLiteral("%1 wants one operand").arg(command)
                                               : QStringLiteral("one command at a time"));
    if (!parser.isSet(db))
        return usageError(QStringLiteral("--db is needed"));
    // A misplaced option is refused, not ignored: `status --replace` stops here instead of running
    // as if the flag had meant something.
    for (const QCommandLineOption* option : {&qr, &card, &replace, &revive, &tickets})
        if (command != "import" && parser.isSet(*option))
            return usageError(QStringLiteral("--%1 belongs to import").arg(option->names().front()));
    const QStringList dayCommands{"status", "annul", "report", "conflicts", "export"};
    if (!dayCommands.contains(command) && parser.isSet(day))
        return usageError(QStringLiteral("--day belongs to status, annul, report, conflicts and export"));
    if (command != "revoke" && parser.isSet(codesFile))
        return usageError(QStringLiteral("--file belongs to revoke"));
    if (command != "history" && parser.isSet(days))
        return usageError(QStringLiteral("--days belongs to history"));
    if (command != "history" && command != "report" && parser.isSet(csv))
        return usageError(QStringLiteral("--csv belongs to history and report"));
    if (command != "report" && parser.isSet(by))
        return usageError(QStringLiteral("--by belongs to report"));
    if (command != "prune" && parser.isSet(before))
        return usageError(QStringLiteral("--before belongs to prune"));
    const QByteArray conninfo = parser.value(db).toUtf8();

    // Handled before any Database is made, since venuetool::init works from the connection string
    // on a connection of its own.
    if (command == "init") {
        if (Result r = venuetool::init(conninfo); !r)
            return failed(command, r);
        std::printf("schema ready\n");
        return 0;
    }

    QDate when = QDate::currentDate();
    if (parser.isSet(day)) {
        // An impossible date such as 2023-02-30 gives an invalid QDate and is refused like
        // malformed text.
        when = QDate::fromString(parser.value(day), Qt::ISODate);
        if (!when.isValid())
            return usageError(QStringLiteral("--day wants a date as YYYY-MM-DD"));
    }

    // Has to stand before the list import below, which would refuse a command line that names
    // neither --qr nor --card.
    if (command == "import" && parser.isSet(tickets)) {
        if (parser.isSet(qr) || parser.isSet(card))
            return usageError(QStringLiteral("--tickets is imported on its own"));
        // The lambda captures locals by reference, which holds because ticketCommand calls it
        // before returning.
        return ticketCommand(command, conninfo, [&](Database& database, std::string& json) {
            return ticketcommands::importTickets(database, parser.value(tickets),
                                                 {parser.isSet(replace), parser.isSet(revive)}, json);
        });
    }
    if (command == "types")
        return ticketCommand(command, conninfo, [&](Database& database, std::string& json) {
            return ticketcommands::types(database, operands.front(), json);
        });
    if (command == "annul")
        return ticketCommand(command, conninfo, [&](Database& database, std::string& json) {
            return ticketcommands::annul(database, operands.front().toLatin1(), when, json);
        });
    if (command == "revoke") {
        QByteArrayList codes;
        for (const QString& code : operands)
            codes.append(code.toLatin1());
        if (parser.isSet(codesFile)) {
            QString reason;
            // A file that cannot be read ends the command before a connection is made. The operand
            // check has made sure that codes is still empty here, so assigning the file's codes
            // loses nothing.
            auto read = readListFile(parser.value(codesFile), reason);
            if (!read)
                return failed(command, Result::failure(
                                           QStringLiteral("cannot read %1: %2").arg(parser.value(codesFile), reason)));
            codes = std::move(*read);
        }
        return ticketCommand(command, conninfo, [&](Database& database, std::string& json) {
            return ticketcommands::revoke(database, codes, json);
        });
    }

    if (command == "import") {
        // The place in this vector becomes the list number in the import table. With both options
        // the valid codes are 0 and the cards 1; with --card alone the cards are 0.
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
        // The braces fill ImportChoices by position, replace first and then revive. Both are bool,
        // so swapping them would still compile.
        if (Result r = venuetool::importLists(database, imports, {parser.isSet(replace), parser.isSet(revive)}, report);
            !r)
            return failed(command, r);
        // importLists appends its lines before the transaction commits, so they are printed only
        // after it has returned success; otherwise they could tell of changes that were rolled
        // back.
        for (const QString& line : report)
            printLine(stdout, line);
        return 0;
    }

    // Unlike the other commands that take --day, export does not fall back to today.
    if (command == "export" && !parser.isSet(day))
        return usageError(QStringLiteral("export needs --day YYYY-MM-DD"));
    // Left empty without --days, which history takes as no limit.
    std::optional<int> lastDays;
    if (parser.isSet(days)) {
        bool ok = false;
        lastDays = parser.value(days).toInt(&ok);
        // Text that is no number clears ok, while "0" and "-3" convert and are stopped by the
        // range test.
        if (!ok || *lastDays < 1)
            return usageError(QStringLiteral("--days wants a whole number of days, 1 or more"));
    }
    // Worked out for every command that gets this far, with gateway standing in when --by is
    // absent. After the check group holds a value, which the dereference in the report branch
    // relies on.
    const auto group = venuerecords::byOf(parser.isSet(by) ? parser.value(by) : QStringLiteral("gateway"));
    if (!group)
        return usageError(QStringLiteral("--by wants hour, gate, gateway or type"));
    // Without --before this is an invalid date, which only prune minds, so one check catches both
    // a missing and a malformed value. Today itself is accepted and removes the days up to
    // yesterday; tomorrow is refused.
    const QDate firstKept = QDate::fromString(parser.value(before), Qt::ISODate);
    if (command == "prune" && !firstKept.isValid())
        return usageError(QStringLiteral("prune needs --before YYYY-MM-DD"));
    // A later day would remove today's record, and no upload of today would be taken.
    if (command == "prune" && firstKept > QDate::currentDate())
        return usageError(QStringLiteral("prune keeps today: --before is today at the latest"));

    Database database(conninfo);
    std::string out;
    if (Result r = database.connect(); !r)
        return failed(command, r);
    // The last else is prune, reached because the earlier commands have returned and the names
    // were checked against the list above. A command added to that list needs a branch of its own
    // before it, or it would end up deleting records.
    Result done = Result::success();
    if (command == "status") {
        done = venuetool::status(database, when, out);
        // The JSON from status ends without a line break, so one is added here; the other results
        // are written as they come.
        out += "\n";
    }
    else if (command == "history")
        done = venuerecords::history(database, gbk::fromQString(operands.front()), lastDays, parser.isSet(csv), out);
    else if (command == "report")
        done = venuerecords::report(database, when, *group, parser.isSet(csv), out);
    else if (command == "conflicts")
        done = venuerecords::conflicts(database, when, out);
    else if (command == "export")
        done = venuerecords::exportDay(database, when, out);
    else
        done = venuerecords::prune(database, firstKept, out);
    if (!done)
        return failed(command, done);
    // Written by length and unconverted, so the bytes of codes in CSV output reach stdout
    // unchanged, whatever the locale.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
