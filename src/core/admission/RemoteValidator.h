#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>

// The validation service as the scan decision sees it.
class RemoteValidator {
public:
    struct Answer {
        bool accepted = false;   // true exactly when status is 0
        std::int32_t status = 0; // the service's status made non-negative; 500 on any failure
        QByteArray message;      // the service's text; "API ERROR" on any failure
    };
    using Answered = std::function<void(const Answer& answer)>;

    virtual ~RemoteValidator() = default;

    // Asks the service about `code`; xid 0 draws a request id. `answered` runs
    // once with the answer, at once or when the service has answered or
    // failed, unless `context` (the asking gate's connection, may be null) is
    // destroyed first: then the question is dropped. Never throws.
    virtual void CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                                 std::int32_t xid, QObject* context, Answered answered) = 0;
};
