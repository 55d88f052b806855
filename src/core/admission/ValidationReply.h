#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// Reading the validation service's answer.
namespace validation {

struct Answer {
    std::int32_t status = 0;  // as the service sent it, sign included
    QByteArray message;       // GBK
};

// The reply body (UTF-8) as the gateway's 8-bit text: converted to GBK, a
// character GBK lacks becoming '?'. A body that is not valid UTF-8 gives an
// empty text.
QByteArray replyText(const QByteArray& utf8Body);

// The "status" and "message" members of a reply text (GBK). nullopt unless the
// text is a JSON object whose "status" is an integer that fits 32 bits, as a
// JSON number or as a string of decimal digits with an optional sign. A
// "message" that is not a string is taken as its JSON text; none gives "".
std::optional<Answer> readAnswer(const QByteArray& replyText);

}  // namespace validation
