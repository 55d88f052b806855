#pragma once

#include <QByteArrayView>

// What the endpoint lets through to the HTTP parser: a request line and
// headers of at most kMaxBytes, GET or HEAD, and nothing after them. Looked at
// on the bytes a connection has sent so far, before any reach the parser, so
// that no request can make the endpoint hold more than this.
namespace requesthead {

inline constexpr qsizetype kMaxBytes = 8 * 1024;

enum class Verdict {
    Incomplete,    // the head has not ended yet, and is within its bound
    Pass,          // a whole head of a read: for the parser
    Body,          // 413: a body, announced or sent
    Method,        // 405: not GET or HEAD
    UriTooLong,    // 414: the request line alone passes the bound
    HeadTooLarge,  // 431: the headers pass it
};

Verdict screen(QByteArrayView sent);

}  // namespace requesthead
