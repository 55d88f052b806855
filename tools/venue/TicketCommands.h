#pragma once

#include "VenueTool.h"

#include "core/text/Result.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QString>

#include <string>

class Database;

// The commands of ticket types, tickets and capacity. Each prints what it
// changed as one JSON object into `json`.
namespace ticketcommands {

// Replaces every type and sets the capacity from a types file, in one
// transaction. A file with errors changes nothing; each error is named.
Result types(Database& db, const QString& path, std::string& json);

// Adds the tickets of a tickets file (or replaces the tickets and the valid
// list with `replace`), read whole before anything changes, in one
// transaction. Its untyped codes go to the valid list as `import --qr` takes
// them.
Result importTickets(Database& db, const QString& path, const venuetool::ImportChoices& choices, std::string& json);

// Undoes the latest admission of `code` on `day`: the code may enter again and
// its place is free; the admission stays, marked annulled.
Result annul(Database& db, const QByteArray& code, const QDate& day, std::string& json);

// Makes the codes invalid at once.
Result revoke(Database& db, const QByteArrayList& codes, std::string& json);

// The places of the venue for `status`: capacity, inside, free and each
// lease; nothing for a venue without a capacity.
Result places(Database& db, nlohmann::ordered_json& out);

}  // namespace ticketcommands
