#pragma once

#include "core/text/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

class Database;

namespace venuetool {

// Creates the venue's tables or brings them to this program's version, the
// way a gateway does at its start. Runs its own event loop.
Result init(const QByteArray& conninfo);

// The codes read from one list file, for one list of the store.
struct ListImport {
    enum class List { Valid, Card } list;
    QString path;
    QByteArrayList codes;
};

// Reads every file named before anything touches the database: a file that
// cannot be read stops the import before it starts.
Result readLists(std::vector<ListImport>& imports);

struct ImportChoices {
    bool replace = false;  // the lists named are emptied first
    bool revive = false;   // codes used for good are made valid again too
};

// Adds the codes to their lists (or replaces the lists) in one transaction,
// which records each code added or removed for the gateways to take in. A
// code that an admission took for good (a ticket used, on any day) is left
// out unless `revive`. `report` gets one line per list.
Result importLists(Database& db, const std::vector<ListImport>& imports, const ImportChoices& choices,
                   QStringList& report);

// Fails unless the store's schema is the version this program speaks.
Result checkSchema(Database& db);

// The venue's counts for `day` as one JSON object.
Result status(Database& db, const QDate& day, std::string& json);

}  // namespace venuetool
