#include "core/admission/StaffPrefixWarning.h"

#include "core/admission/CodeList.h"

std::optional<QByteArray> StaffPrefixWarning(const CodeList& validCodes, QByteArrayView staffPrefix) {
    if (staffPrefix.isEmpty())
        return std::nullopt;
    // A million codes are counted on the loop without copying one.
    const qsizetype count = validCodes.countStartingWith(staffPrefix);
    if (count == 0)
        return std::nullopt;
    return QByteArray::number(count) + " valid codes start with the staff prefix \"" + staffPrefix.toByteArray() +
           "\" and are never used up";
}
