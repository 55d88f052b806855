/*
 * Parses dotted decimal versions and compares them without converting digits to integers, so a
 * long number cannot overflow. parse() strips leading zeros and the comparison depends on it:
 * length decides first, text second. isNewer() is false when either text does not parse.
 */
#include "update/VersionNumber.h"

#include <algorithm>

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares two numbers given as digits without leading zeros.
int compareNumbers(const std::string& a, const std::string& b) {
    // Without leading zeros, more digits mean a larger number: "10" beats "9", though it sorts
    // before it as text.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
}  // namespace

std::optional<VersionNumber> VersionNumber::parse(std::string_view text) {
    VersionNumber version;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view number = text.substr(start, dot - start);
        if (number.empty() || !std::all_of(number.begin(), number.end(), isDigit))
            return std::nullopt;
        // Nothing but zeros gives the whole length, so "0" is stored as "" and "007" as "7".
        const std::size_t firstSignificant = std::min(number.find_first_not_of('0'), number.size());
        version.numbers_.emplace_back(number.substr(firstSignificant));
        if (dot == text.size())
            return version;
        start = dot + 1;
    }
}

int VersionNumber::compare(const VersionNumber& a, const VersionNumber& b) {
    static const std::string zero;
    const std::size_t count = std::max(a.numbers_.size(), b.numbers_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& x = i < a.numbers_.size() ? a.numbers_[i] : zero;
        const std::string& y = i < b.numbers_.size() ? b.numbers_[i] : zero;
        if (const int order = compareNumbers(x, y); order != 0)
            return order;
    }
    return 0;
}

bool VersionNumber::isNewer(std::string_view offered, std::string_view running) {
    const auto a = parse(offered);
    const auto b = parse(running);
    return a && b && compare(*a, *b) > 0;
}
