#include "core/text/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace gbk {
namespace {

// One iconv conversion. On an input sequence the target cannot take (or that is
// invalid in the source), `replacement` is written and `skip` source bytes are
// passed over; for UTF-8 input the whole malformed/unmappable character is skipped.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert between GBK and UTF-8");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    template <typename SkipFn>
    QByteArray run(QByteArrayView input, QByteArrayView replacement, SkipFn skipLength) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        out.reserve(input.size() * 2 + 8);
        char buffer[4096];
        auto* in = const_cast<char*>(input.data());
        size_t inLeft = static_cast<size_t>(input.size());
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end): substitute and move on.
            const size_t skip = std::min(inLeft, skipLength(reinterpret_cast<const unsigned char*>(in), inLeft));
            out.append(replacement.data(), replacement.size());
            in += skip;
            inLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

// Length of the (possibly malformed) UTF-8 sequence that starts at p, at least 1.
size_t utf8SequenceLength(const unsigned char* p, size_t left) {
    size_t expected = 1;
    if (p[0] >= 0xF0 && p[0] <= 0xF4) expected = 4;
    else if (p[0] >= 0xE0) expected = 3;
    else if (p[0] >= 0xC2 && p[0] <= 0xDF) expected = 2;
    size_t n = 1;
    while (n < expected && n < left && (p[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

// ASCII is the same bytes in GBK and UTF-8. Nearly every text the gateway
// converts (frames as hex, serials, codes) is ASCII, and a busy traffic pane
// converts thousands of lines a second.
bool isAscii(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

QByteArray fromUtf8(QByteArrayView utf8) {
    if (isAscii(utf8))
        return utf8.toByteArray();
    thread_local Converter converter("GBK", "UTF-8");
    return converter.run(utf8, "?", utf8SequenceLength);
}

QByteArray toUtf8(QByteArrayView gbkText) {
    if (isAscii(gbkText))
        return gbkText.toByteArray();
    thread_local Converter converter("UTF-8", "GBK");
    return converter.run(gbkText, "\xEF\xBF\xBD", [](const unsigned char*, size_t) { return size_t{1}; });
}

QByteArray fromQString(const QString& text) { return fromUtf8(text.toUtf8()); }

}  // namespace gbk
