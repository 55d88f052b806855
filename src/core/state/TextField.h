#pragma once

#include <QByteArray>
#include <QObject>

// An 8-bit text value that the console shows or edits (edit boxes, labels,
// captions); the core reads and writes it.
class TextField : public QObject {
    Q_OBJECT
public:
    explicit TextField(QByteArray text = {}, QObject* parent = nullptr) : QObject(parent), text_(std::move(text)) {}

    const QByteArray& text() const { return text_; }
    void set(const QByteArray& text);

signals:
    void changed(const QByteArray& text);

private:
    QByteArray text_;
};
