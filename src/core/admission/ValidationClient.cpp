#include "core/admission/ValidationClient.h"

#include "core/admission/HttpPost.h"
#include "core/admission/ValidationBody.h"
#include "core/admission/ValidationReply.h"

#include <cstdlib>
#include <limits>

namespace {

constexpr quint32 kXidBound = 100000;
constexpr std::int32_t kFailedStatus = 500;
constexpr char kFailedMessage[] = "API ERROR";
constexpr char kContentType[] = "application/x-www-form-urlencoded;charset=UTF-8";
constexpr char kErrorPrefix[] = "--SendMassageHttp Error=";

}  // namespace

bool ValidationClient::CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                                       std::int32_t xid, std::int32_t& status, QByteArray& message) {
    const QByteArray url = state_.PathAPI.text();
    if (xid == 0)
        xid = static_cast<std::int32_t>(state_.context.random.below(kXidBound));
    const QByteArray body =
        validation::requestBody(machNo, machSn, code, validation::requestTime(state_.now()), xid);

    QByteArray reply;
    PostValidation(url, body, reply);

    // A failed exchange leaves its error text in `reply`, which is no JSON
    // object, so every failure ends here.
    const std::optional<validation::Answer> answer = validation::readAnswer(reply);
    status = answer ? answer->status : kFailedStatus;
    message = answer ? answer->message : QByteArray(kFailedMessage);
    // The most negative status has no positive counterpart; it stays negative
    // and so still refuses.
    if (status != std::numeric_limits<std::int32_t>::min())
        status = std::abs(status);
    return status == 0;
}

void ValidationClient::PostValidation(const QByteArray& url, const QByteArray& body, QByteArray& reply) {
    reply.clear();
    state_.mmDebugFrom.add(" ");
    HttpPostText(url, body, reply);
    state_.mmDebugFrom.add("URl=" + url);
    state_.mmDebugFrom.add("Http Send:" + body);
    state_.mmDebugFrom.add("Http Reply:" + reply);
}

void ValidationClient::HttpPostText(const QByteArray& url, const QByteArray& body, QByteArray& reply) {
    const http::PostOutcome outcome = http::post(url, body, kContentType);
    if (outcome.ok) {
        reply = validation::replyText(outcome.body);
        return;
    }
    reply = kErrorPrefix + outcome.error;
    state_.mmDebugFrom.add(reply);
}
