#pragma once

#include "core/admission/RemoteValidator.h"
#include "core/state/GatewayState.h"

#include <QByteArray>

#include <cstdint>

// The validation service reached over HTTP at PathAPI. Each call blocks the
// calling thread for its exchange and keeps nothing for the next one; its
// lines go to mmDebugFrom.
class ValidationClient final : public RemoteValidator {
public:
    explicit ValidationClient(GatewayState& state) : state_(state) {}

    bool CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                         std::int32_t xid, std::int32_t& status, QByteArray& message) override;

    // Sends `body` and writes the " ", "URl=", "Http Send:" and "Http Reply:"
    // lines. `reply` receives the reply text or the error text.
    void PostValidation(const QByteArray& url, const QByteArray& body, QByteArray& reply);

    // The exchange. `reply` receives the reply body as GBK text, or
    // "--SendMassageHttp Error=" + why, which also goes to mmDebugFrom.
    void HttpPostText(const QByteArray& url, const QByteArray& body, QByteArray& reply);

private:
    GatewayState& state_;
};
