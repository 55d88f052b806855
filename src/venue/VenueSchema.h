#pragma once

#include "core/text/Result.h"

#include <functional>

class PgConnection;

// Creates the shared store's tables or brings them to this program's version.
// Safe when several gateways start at once: the first to lock the version row
// upgrades, the others wait and find the schema current.
namespace venueschema {

void ensure(PgConnection& connection, int timeoutMs, std::function<void(Result)> done);

}  // namespace venueschema
