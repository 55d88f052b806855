// A validation service reply body of any bytes, read as the scan decision reads it.

#include "FuzzSurroundings.h"

#include "core/admission/ValidationReply.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The body as it arrives, and the same bytes taken as text that is already GBK.
    validation::readAnswer(validation::replyText(body));
    validation::readAnswer(body);
    return 0;
}
