#pragma once

#include "venue/PgConnection.h"

#include <vector>

// An answer as a server would give it, for the readers' tests.
inline PgRows rowsOf(std::vector<QByteArray> columns, std::vector<std::vector<QByteArray>> rows) {
    PgRows r;
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    return r;
}
