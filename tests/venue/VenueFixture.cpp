/*
 * Defines the server pointer that the venue tests share, null until suite set-up.
 */
#include "VenueFixture.h"

PgServer* VenueTest::server_ = nullptr;
