// An update description and its signature file of any bytes, read as the
// updater reads what a server sends.

#include "FuzzSurroundings.h"
#include "Require.h"

#include "update/MinisignVerify.h"
#include "update/UpdateDescription.h"
#include "update/VersionNumber.h"

#include <cstdint>
#include <string_view>

namespace {

// A key whose secret half was thrown away: no input may pass as signed with it.
constexpr std::string_view kPublicKey = "RWTtSss2d33Hl9DKH21cvJJMOlwjPPnY+M+i8pzuwxMkcrwgGYg6hM6Z";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto description = parseUpdateDescription(text)) {
        require(!description->files.empty(), "a description lists files");
        const auto version = VersionNumber::parse(description->version);
        require(version.has_value(), "a description's version parses");
        require(VersionNumber::compare(*version, *version) == 0, "a version equals itself");
        for (const UpdateFileEntry& file : description->files)
            require(file.sha256.size() == 64, "a digest has 64 hex digits");
    }
    // The same bytes as the signature file of a fixed text, and split into text
    // and signature file at the first blank line.
    require(!minisign::verify("description", text, kPublicKey), "no forged signature passes");
    const std::size_t split = text.find("\n\n");
    if (split != std::string_view::npos)
        require(!minisign::verify(text.substr(0, split), text.substr(split + 2), kPublicKey),
                "no forged signature passes");
    return 0;
}
