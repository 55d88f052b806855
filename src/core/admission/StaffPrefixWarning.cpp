#include "core/admission/StaffPrefixWarning.h"

#include "core/admission/CodeList.h"

std::optional<QByteArray> StaffPrefixWarning(const CodeList& validCodes, QByteArrayView staffPrefix) {
    if (staffPrefix.isEmpty())
        return std::nullopt;
    qsizetype count = 0;
    for (qsizetype i = 0; i < validCodes.size(); ++i) {
        if (validCodes.at(i).startsWith(staffPrefix))
            ++count;
    }
    if (count == 0)
        return std::nullopt;
    return QByteArray::number(count) + " valid codes start with the staff prefix \"" + staffPrefix.toByteArray() +
           "\" and are never used up";
}
