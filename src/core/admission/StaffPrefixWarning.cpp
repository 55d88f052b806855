#include "core/admission/StaffPrefixWarning.h"

#include "core/admission/CodeList.h"
#include "core/text/IntegerText.h"

std::optional<QByteArray> StaffPrefixWarning(const CodeList& validCodes, QByteArrayView staffPrefix) {
    if (staffPrefix.isEmpty())
        return std::nullopt;
    // A million codes are counted on the loop without copying one.
    const qsizetype count = validCodes.countStartingWith(staffPrefix);
    if (count == 0)
        return std::nullopt;
    return counted(count, "valid code starts", "valid codes start") + " with the staff prefix \"" +
           staffPrefix.toByteArray() + "\" and " + (count == 1 ? "is" : "are") + " never used up";
}
