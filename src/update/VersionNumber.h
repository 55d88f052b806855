#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A version such as "10.2.99": dot-separated decimal numbers, compared number
// by number, a missing number counting as 0 (so 10.3 is newer than 10.2.99 and
// 10.2 equals 10.2.0). Numbers of any length compare by value.
class VersionNumber {
public:
    // nullopt unless the text is one or more decimal numbers joined by single dots.
    static std::optional<VersionNumber> parse(std::string_view text);

    // Negative when a is older than b, 0 when equal, positive when newer.
    static int compare(const VersionNumber& a, const VersionNumber& b);

    // True when `offered` is a valid version strictly newer than the valid `running` one.
    static bool isNewer(std::string_view offered, std::string_view running);

private:
    // Each number as its digits without leading zeros ("" for zero).
    std::vector<std::string> numbers_;
};
