#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

// The request that asks the validation service about one code.
namespace validation {

// The "time" member: the local wall-clock date and time read as if it were UTC
// (the service compares it with its own local clock), in seconds since 1970,
// rounded to the nearest second with exact halves going to the even second.
QByteArray requestTime(const QDateTime& localNow);

// The request body, members in name order, no blanks:
// {"event":"checkvalid","mach_no":..,"mach_sn":..,"qrcode":..,"time":..,"xid":n}
// The texts travel as the 8-bit bytes they are.
QByteArray requestBody(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                       const QByteArray& time, std::int32_t xid);

}  // namespace validation
