#include "core/admission/MatchKey.h"

namespace matchkey {
namespace {

// Yields the bytes of a text as the comparison sees them.
class Cursor {
public:
    explicit Cursor(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The next byte, or -1 at the end.
    int next() {
        while (p_ != end_) {
            const auto b = static_cast<unsigned char>(*p_++);
            if (b == 0x00)
                continue;
            if (trail_ && b >= 0x40 && b != 0x7F && b != 0xFF) {
                trail_ = false;
                return b;
            }
            trail_ = b >= 0x81 && b <= 0xFE;
            return (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
        }
        return -1;
    }

private:
    const char* p_;
    const char* end_;
    bool trail_ = false;  // the previous byte opened a double-byte character
};

}  // namespace

std::uint64_t hash(QByteArrayView text) {
    // FNV-1a over the folded bytes, then a final mix so that the low bits the
    // index uses for its slots depend on every byte.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    Cursor c(text);
    for (int b = c.next(); b >= 0; b = c.next()) {
        h ^= static_cast<std::uint64_t>(b);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

QByteArray key(QByteArrayView text) {
    QByteArray folded;
    folded.reserve(text.size());
    Cursor c(text);
    for (int b = c.next(); b >= 0; b = c.next())
        folded.append(static_cast<char>(b));
    return folded;
}

bool equal(QByteArrayView a, QByteArrayView b) {
    Cursor ca(a);
    Cursor cb(b);
    for (;;) {
        const int x = ca.next();
        if (x != cb.next())
            return false;
        if (x < 0)
            return true;
    }
}

}  // namespace matchkey
