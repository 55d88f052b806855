#pragma once

#include <QByteArray>

#include <cstdint>

// The validation service as the scan decision sees it.
class RemoteValidator {
public:
    virtual ~RemoteValidator() = default;

    // Asks the service about `code`. xid 0 draws a request id. On return `status`
    // holds the service's status made non-negative (500 on any failure) and
    // `message` the service's text ("API ERROR" on any failure). True exactly
    // when status is 0. Never throws.
    virtual bool CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                                 std::int32_t xid, std::int32_t& status, QByteArray& message) = 0;
};
