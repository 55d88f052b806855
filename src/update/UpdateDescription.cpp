/*
 * Turns JSON text into an update description, or refuses it as a whole: one bad file entry is
 * enough to give nullopt. Types are tested before values are read, so the conversions cannot throw
 * on a mismatch. Parsing does not apply isPlainFileName to the listed names; that is a separate
 * call.
 */
#include "update/UpdateDescription.h"

#include "update/VersionNumber.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kSha256HexDigits = 64;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isSha256Hex(const std::string& text) {
    return text.size() == kSha256HexDigits && std::all_of(text.begin(), text.end(), isLowerHex);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A relative reference has no scheme; an absolute one must be the web's.
bool isWebOrRelative(const std::string& url) {
    if (url.empty())
        return false;
    const std::size_t colon = url.find(':');
    const std::size_t pathStart = url.find_first_of("/?#");
    if (colon == std::string::npos || (pathStart != std::string::npos && pathStart < colon))
        return true;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
    return scheme == "http" || scheme == "https";
}

// The pointer leads into `object` and is valid only as long as that value lives.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::optional<UpdateFileEntry> parseFile(const Json& item) {
    if (!item.is_object())
        return std::nullopt;
    const Json* name = member(item, "name");
    const Json* url = member(item, "url");
    const Json* size = member(item, "size");
    const Json* sha256 = member(item, "sha256");
    if (!name || !url || !size || !sha256 || !name->is_string() || !url->is_string() ||
        !size->is_number_unsigned() || !sha256->is_string())
        return std::nullopt;
    UpdateFileEntry entry{name->get<std::string>(), url->get<std::string>(), size->get<std::uint64_t>(),
                          sha256->get<std::string>()};
    // The parser stores a whole number without a minus sign as unsigned, so -1 and 5.0 have
    // already failed. This keeps the size within a signed 64-bit range as well.
    if (entry.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !isSha256Hex(entry.sha256) || !isWebOrRelative(entry.url))
        return std::nullopt;
    return entry;
}

}  // namespace

std::optional<UpdateDescription> parseUpdateDescription(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next test.
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    const Json* version = member(root, "version");
    const Json* files = member(root, "files");
    if (!version || !files || !version->is_string() || !files->is_array() || files->empty())
        return std::nullopt;
    UpdateDescription description;
    description.version = version->get<std::string>();
    if (!VersionNumber::parse(description.version))
        return std::nullopt;
    for (const Json& item : *files) {
        auto entry = parseFile(item);
        if (!entry)
            return std::nullopt;
        description.files.push_back(std::move(*entry));
    }
    return description;
}

bool isPlainFileName(std::string_view name) {
    // The length 3 is given explicitly: without it the view would end at the NUL and not search
    // for it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                                  std::string_view::npos;
}
