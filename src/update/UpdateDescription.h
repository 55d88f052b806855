#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file that an update description lists.
struct UpdateFileEntry {
    std::string name;    // as listed; see isPlainFileName
    std::string url;     // absolute http/https, or relative to the description's address
    std::uint64_t size;  // bytes
    std::string sha256;  // 64 lower-case hex digits
};

// What the update server offers: a JSON object with "version" (dot-separated
// decimal numbers) and "files" (a non-empty array of objects with "name",
// "url", "size" and "sha256"). Other members are ignored.
struct UpdateDescription {
    std::string version;
    std::vector<UpdateFileEntry> files;
};

// The description in `text`, or nullopt when it is not such an object: not
// JSON, a required member missing or of another type, a version that is not
// dot-separated numbers, a negative, fractional or
// impossibly large size, a digest that is not
// 64 lower-case hex digits, an address with a scheme other than http or https.
// Touches nothing but its argument.
std::optional<UpdateDescription> parseUpdateDescription(std::string_view text);

// True for a name that can only mean a file in the program's own directory:
// not empty, not "." or "..", without "/", "\" or NUL.
bool isPlainFileName(std::string_view name);
