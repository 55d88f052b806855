#pragma once

// Process exit codes, so that scripts can tell a dead gateway from a wrong answer.
namespace gatesim::exitcode {

inline constexpr int kOk = 0;
inline constexpr int kUsage = 1;
inline constexpr int kConnection = 2;   // could not connect, or the peer closed the connection
inline constexpr int kNoReply = 3;      // no reply within the time-out
inline constexpr int kBadReply = 4;     // a reply with a wrong CRC, type or result code
inline constexpr int kNotGateway = 5;   // the peer sent bytes that are no gateway frame

}  // namespace gatesim::exitcode
