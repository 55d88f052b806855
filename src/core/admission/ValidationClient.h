#pragma once

#include "core/admission/HttpExchanges.h"
#include "core/admission/RemoteValidator.h"
#include "core/state/Context.h"
#include "core/state/PaneSink.h"
#include "core/state/TextField.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

// The validation service reached over HTTP at PathAPI. Each call runs from the
// event loop without holding it and keeps nothing for the next one; its lines
// go to mmDebugFrom.
class ValidationClient final : public RemoteValidator {
public:
    using Replied = std::function<void(const QByteArray& reply)>;

    struct Faces {
        const TextField& PathAPI;
        PaneSink& from;  // mmDebugFrom: the exchanges
        const Clock& clock;
        RandomSource& random;  // the xid of a question that has none
    };

    explicit ValidationClient(Faces faces) : faces_(faces) {}

    void CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code,
                         std::int32_t xid, QObject* context, Answered answered) override;

    // Sends `body` and writes the " " line at once, the "URl=", "Http Send:"
    // and "Http Reply:" lines when the exchange ended; `replied` then gets the
    // reply text or the error text.
    void PostValidation(const QByteArray& url, const QByteArray& body, QObject* context, Replied replied);

    // The exchange. `replied` gets the reply body as GBK text, or
    // "--SendMassageHttp Error=" + why, which also goes to mmDebugFrom.
    void HttpPostText(const QByteArray& url, const QByteArray& body, QObject* context, Replied replied);

    // Drops every question still waiting, unanswered: the end of the run.
    void cancelAll() { exchanges_.cancelAll(); }
    int waiting() const { return exchanges_.running(); }

private:
    Faces faces_;
    http::Exchanges exchanges_;
};
