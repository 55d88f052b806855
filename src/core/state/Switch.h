#pragma once

#include <QObject>

// An on/off switch of the console (a check box); the core reads it, the
// window shows and flips it.
class Switch : public QObject {
    Q_OBJECT
public:
    explicit Switch(bool on = false, QObject* parent = nullptr) : QObject(parent), on_(on) {}

    bool on() const { return on_; }
    void set(bool on);

signals:
    void changed(bool on);

private:
    bool on_;
};
