#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The form in which a code list compares its entries with a scanned code:
// 0x00 bytes carry no weight and letter case is ignored. Texts are GBK, so the
// second byte of a double-byte character is kept as it stands (it may fall in
// the ASCII letter range and must not be folded). Blanks and everything else
// count.
namespace matchkey {

// Hash of the text as the comparison sees it.
std::uint64_t hash(QByteArrayView text);

// The text as the comparison sees it: equal keys for equal texts. A shared
// store keeps it beside each code, so that its unique index compares alike.
QByteArray key(QByteArrayView text);

// Whether two texts are equal as the comparison sees them.
bool equal(QByteArrayView a, QByteArrayView b);

}  // namespace matchkey
