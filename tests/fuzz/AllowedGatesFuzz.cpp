// An AllowedGates setting of any bytes: parsed, written back in its plain
// form, and parsed again.

#include "Require.h"

#include "core/gates/GateAddresses.h"

#include <QByteArray>

#include <cstdint>

// Checks that every network parsed from the input is well formed and contains its own address,
// then that the list survives being written out and parsed again. Input that the parser refuses
// ends the run early, after listenAddress has also been given the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto allowed = gateaddresses::parseAllowed(text);
    gateaddresses::listenAddress(text);
    if (!allowed)
        return 0;
    QByteArray plain;
    for (const auto& [address, length] : *allowed) {
        require(!address.isNull(), "a network without an address");
        const int most = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        require(length >= 0 && length <= most, "a prefix length outside the address");
        // The network's own address is in it.
        require(gateaddresses::allows({{address, length}}, address), "a network that leaves out its own address");
        plain += address.toString().toLatin1() + "/" + QByteArray::number(length) + ", ";
    }
    const auto again = gateaddresses::parseAllowed(plain);
    require(again.has_value(), "the plain form does not parse");
    require(again->size() == allowed->size(), "the plain form has other networks");
    // Order counts as well. With equal prefix lengths, each address lying in the other's subnet
    // means both entries name the same network.
    for (qsizetype i = 0; i < again->size(); ++i)
        require(again->at(i).second == allowed->at(i).second &&
                    again->at(i).first.isInSubnet(allowed->at(i)) && allowed->at(i).first.isInSubnet(again->at(i)),
                "the plain form has other networks");
    return 0;
}
