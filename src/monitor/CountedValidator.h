#pragma once

#include "core/admission/RemoteValidator.h"

#include <array>
#include <cstddef>

// The validation service as the scan decision sees it, with its answers
// counted on the way back: accepted, refused, or failed (no answer, or one
// that did not read).
class CountedValidator final : public RemoteValidator {
public:
    enum class Outcome { Accepted, Refused, Failed };
    static constexpr std::array<const char*, 3> kOutcomeNames{"accepted", "refused", "failed"};

    explicit CountedValidator(RemoteValidator& service) : service_(service) {}

    void CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code, std::int32_t xid,
                         QObject* context, Answered answered) override;

    const std::array<quint64, kOutcomeNames.size()>& outcomes() const { return outcomes_; }

private:
    RemoteValidator& service_;
    std::array<quint64, kOutcomeNames.size()> outcomes_{};
};
