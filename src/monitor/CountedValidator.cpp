/*
 * Forwards each question to the wrapped service and tallies its answer before passing it on
 * unchanged.
 */
#include "monitor/CountedValidator.h"

#include <utility>

namespace {

// Every failure of the exchange reaches the decision as this answer.
bool isFailure(const RemoteValidator::Answer& answer) {
    // All three parts must match: a refusal with another status or message counts as Refused.
    return !answer.accepted && answer.status == 500 && answer.message == "API ERROR";
}

CountedValidator::Outcome outcomeOf(const RemoteValidator::Answer& answer) {
    if (answer.accepted)
        return CountedValidator::Outcome::Accepted;
    return isFailure(answer) ? CountedValidator::Outcome::Failed : CountedValidator::Outcome::Refused;
}

}  // namespace

void CountedValidator::CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                                       std::int32_t xid, QObject* context, Answered answered) {
    service_.CheckCodeRemote(machNo, machSn, code, xid, context,
                             [this, answered = std::move(answered)](const Answer& answer) {
                                 // The enumerator's value is the array index, so its order must
                                 // match kOutcomeNames. The callback holds `this`, which must
                                 // outlive pending answers.
                                 ++outcomes_[static_cast<std::size_t>(outcomeOf(answer))];
                                 answered(answer);
                             });
}
