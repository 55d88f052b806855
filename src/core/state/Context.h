#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the gateway takes from its surroundings. Injected so that tests run in a
// temporary directory, at a fixed time, with recorded dialogs.

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A value in [0, bound).
    virtual quint32 below(quint32 bound) = 0;
};

// The operator's dialogs: modal boxes in the console, the terminal in headless
// mode. Texts are GBK.
class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    virtual void showError(const QByteArray& text) = 0;
    virtual bool askYesNo(const QByteArray& question, bool defaultAnswer) = 0;
    // nullopt when the operator cancels.
    virtual std::optional<QByteArray> inputText(const QByteArray& caption, const QByteArray& prompt,
                                                const QByteArray& initial) = 0;
};

struct Context {
    Clock& clock;
    RandomSource& random;
    OperatorDialogs& dialogs;
    QString baseDir;  // the executable's directory: settings, lists and Log/ live here
};
