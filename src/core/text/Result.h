#pragma once

#include <QString>

#include <utility>

// The outcome of an operation that can fail for a reason outside the program:
// a file, a socket, a peer. Every such operation returns one; parsers of
// untrusted bytes return std::optional instead (nothing, when the bytes do
// not parse).
struct [[nodiscard]] Result {
    bool ok = true;
    QString reason;  // why it failed, for a person to read; empty when ok

    static Result success() { return {}; }
    static Result failure(QString why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};
