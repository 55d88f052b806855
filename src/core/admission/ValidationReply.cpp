/*
 * Reads a service reply in two steps: replyText brings the raw body into GBK, and readAnswer turns
 * that text back into UTF-8 to pick out status and message. A malformed body becomes empty text in
 * the first step and nullopt in the second. The message is read only once the status has proved
 * usable.
 */
#include "core/admission/ValidationReply.h"

#include "core/text/Gbk.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace validation {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "-3", "+3", "3": an optional sign, then decimal digits only.
std::optional<std::int32_t> statusFromText(const std::string& text) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    const bool hasSign = first != last && (*first == '+' || *first == '-');
    const char* const digits = hasSign ? first + 1 : first;
    if (digits == last || !std::all_of(digits, last, isDigit))
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    std::int32_t value = 0;
    // At least one digit is certain here, so *first exists. "+3" is read from its 3, "-3" from its
    // sign; "2147483648" is out of range and gives no status.
    const auto [end, error] = std::from_chars(*first == '+' ? digits : first, last, value);
    if (error != std::errc{} || end != last)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> statusOf(const Json& status) {
    // Must come before the signed test, which holds for unsigned numbers too: read as signed,
    // 18446744073709551615 would wrap to -1 and pass the range check.
    if (status.is_number_unsigned()) {
        const auto value = status.get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(kMax) ? std::optional(static_cast<std::int32_t>(value))
                                                         : std::nullopt;
    }
    if (status.is_number_integer()) {
        const auto value = status.get<std::int64_t>();
        return value >= kMin && value <= kMax ? std::optional(static_cast<std::int32_t>(value)) : std::nullopt;
    }
    if (status.is_string())
        return statusFromText(status.get_ref<const std::string&>());
    // A number with a fraction or exponent is a floating one, so 0.0 gives no status and cannot
    // accept; neither can true or null.
    return std::nullopt;
}

QByteArray messageOf(const Json& reply) {
    const auto found = reply.find("message");
    if (found == reply.end())
        return {};
    // Text is taken without its quotes; other values are written compactly, so null becomes
    // "null".
    const std::string utf8 = found->is_string()
                                 ? found->get<std::string>()
                                 : found->dump(-1, ' ', false, Json::error_handler_t::replace);
    return gbk::fromUtf8(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace

QByteArray replyText(const QByteArray& utf8Body) {
    // Stateless makes a sequence cut off at the end of the body an error, not the start of a next
    // chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is the check: the decoder flags every malformed sequence.
    const QString decoded = decoder.decode(utf8Body);
    if (decoder.hasError())
        return {};
    return gbk::fromUtf8(utf8Body);
}

std::optional<Answer> readAnswer(const QByteArray& replyText) {
    // The text is GBK; the JSON reader wants UTF-8. GBK text made from UTF-8
    // converts back without loss.
    const QByteArray utf8 = gbk::toUtf8(replyText);
    // The last argument turns parse errors into a discarded value instead of an exception; empty
    // text ends that way too.
    const Json reply = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    const auto status = reply.find("status");
    if (status == reply.end())
        return std::nullopt;
    const std::optional<std::int32_t> value = statusOf(*status);
    if (!value)
        return std::nullopt;
    return Answer{*value, messageOf(reply)};
}

}  // namespace validation
