/*
 * Turns a question into an HTTP POST and the reply into an answer, in three nested steps:
 * CheckCodeRemote builds the body, PostValidation writes the pane lines, HttpPostText runs the
 * exchange and converts the reply. Each step wraps the callback of the one before, so the reply
 * travels back through them in reverse. A failure travels as ordinary reply text until answerOf
 * makes it status 500.
 */
#include "core/admission/ValidationClient.h"

#include "core/admission/ValidationBody.h"
#include "core/admission/ValidationReply.h"

#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr quint32 kXidBound = 100000;
constexpr std::int32_t kFailedStatus = 500;
constexpr char kFailedMessage[] = "API ERROR";
constexpr char kContentType[] = "application/x-www-form-urlencoded;charset=UTF-8";
constexpr char kErrorPrefix[] = "--SendMassageHttp Error=";

RemoteValidator::Answer answerOf(const QByteArray& reply) {
    // A failed exchange leaves its error text in `reply`, which is no JSON
    // object, so every failure ends here.
    const std::optional<validation::Answer> answer = validation::readAnswer(reply);
    std::int32_t status = answer ? answer->status : kFailedStatus;
    // The most negative status has no positive counterpart; it stays negative
    // and so still refuses.
    if (status != std::numeric_limits<std::int32_t>::min())
        status = std::abs(status);
    // A status of -3 becomes 3 and refuses; only 0 accepts. A readable reply without a message
    // gives an empty one, not the failure text.
    return {status == 0, status, answer ? answer->message : QByteArray(kFailedMessage)};
}

}  // namespace

void ValidationClient::CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                                       std::int32_t xid, QObject* context, Answered answered) {
    const QByteArray url = faces_.PathAPI.text();
    if (xid == 0)
        xid = static_cast<std::int32_t>(faces_.random.below(kXidBound));
    const QByteArray body =
        validation::requestBody(machNo, machSn, code, validation::requestTime(faces_.clock.now()), xid);
    PostValidation(url, body, context,
                   [answered = std::move(answered)](const QByteArray& reply) { answered(answerOf(reply)); });
}

void ValidationClient::PostValidation(const QByteArray& url, const QByteArray& body, QObject* context,
                                      Replied replied) {
    faces_.from.add(" ");
    // The url and body are captured as copies, because the exchange may end after this call has
    // returned and the caller's body is gone.
    HttpPostText(url, body, context, [this, url, body, replied = std::move(replied)](const QByteArray& reply) {
        faces_.from.add("URl=" + url);
        faces_.from.add("Http Send:" + body);
        faces_.from.add("Http Reply:" + reply);
        replied(reply);
    });
}

void ValidationClient::HttpPostText(const QByteArray& url, const QByteArray& body, QObject* context,
                                    Replied replied) {
    exchanges_.post(url, body, kContentType, context,
                    [this, replied = std::move(replied)](const http::PostOutcome& outcome) {
                        if (outcome.ok) {
                            replied(validation::replyText(outcome.body));
                            return;
                        }
                        const QByteArray reply = kErrorPrefix + outcome.error;
                        // On a failure this line precedes the "URl=" line, and the same text shows
                        // again behind "Http Reply:".
                        faces_.from.add(reply);
                        replied(reply);
                    });
}
