#pragma once

#include "core/state/Context.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime t = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3, 250))) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void set(QDateTime t) { t_ = std::move(t); }
    void advanceMs(qint64 ms) { t_ = t_.addMSecs(ms); }

private:
    QDateTime t_;
};

// Returns queued values (modulo the bound), then 0.
class ScriptedRandom final : public RandomSource {
public:
    std::deque<quint32> values;
    quint32 below(quint32 bound) override;
};

// Records every dialog; questions get the queued `answers` first, then
// `answer`; inputs get `inputAnswer`.
class RecordingDialogs final : public OperatorDialogs {
public:
    struct Input {
        QByteArray caption, prompt, initial;
    };
    std::vector<QByteArray> errors;
    std::vector<QByteArray> questions;
    std::deque<bool> answers;
    std::vector<Input> inputs;
    bool answer = true;
    std::optional<QByteArray> inputAnswer;

    void showError(const QByteArray& text) override { errors.push_back(text); }
    bool askYesNo(const QByteArray& question, bool) override {
        questions.push_back(question);
        if (answers.empty())
            return answer;
        const bool next = answers.front();
        answers.pop_front();
        return next;
    }
    std::optional<QByteArray> inputText(const QByteArray& caption, const QByteArray& prompt,
                                        const QByteArray& initial) override {
        inputs.push_back({caption, prompt, initial});
        return inputAnswer;
    }
};

// Dialogs that stay open while `whileOpen` runs, as a modal box does while the
// event loop goes on behind it (timer ticks included). Questions get their
// default answer, inputs are cancelled.
class ModalDialogs final : public OperatorDialogs {
public:
    std::function<void()> whileOpen;
    int shown = 0;

    void showError(const QByteArray&) override {
        ++shown;
        if (whileOpen)
            whileOpen();
    }
    bool askYesNo(const QByteArray&, bool defaultAnswer) override { return defaultAnswer; }
    std::optional<QByteArray> inputText(const QByteArray&, const QByteArray&, const QByteArray&) override {
        return std::nullopt;
    }
};

// A whole fake surrounding: fixed clock, scripted random, recorded dialogs and
// a fresh temporary directory as the executable's directory.
struct FakeContext {
    FixedClock clock;
    ScriptedRandom random;
    RecordingDialogs dialogs;
    QTemporaryDir dir;
    Context context{clock, random, dialogs, dir.path()};

    QString path(const QString& name) const { return dir.filePath(name); }
};
