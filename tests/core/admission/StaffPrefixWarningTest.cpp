/*
 * Checks the warning about valid codes that the staff prefix keeps from being used up: its exact
 * wording, singular or plural, and the cases where there is none. One table drives it, each row
 * loading a list and comparing the returned line.
 */
#include "core/admission/StaffPrefixWarning.h"

#include "core/admission/CodeList.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(StaffPrefixWarning, CountsTheValidCodesThatBeginWithThePrefixByteForByte) {
    const struct {
        const char* name;
        QByteArray listFile;
        QByteArray prefix;
        // Holds nullopt where no code matches or the prefix is empty: every code begins with zero
        // bytes, yet an empty prefix counts none of them.
        std::optional<QByteArray> line;
    } cases[] = {
        {"default prefix, two of three codes", "90000001\r\n10000002\r\n9ABC\r\n", "9",
         "2 valid codes start with the staff prefix \"9\" and are never used up"},
        {"one code", "STAFF01\r\nT0001\r\n", "STAFF",
         "1 valid code starts with the staff prefix \"STAFF\" and is never used up"},
        {"no code has it", "10000001\r\n20000002\r\n", "9", std::nullopt},
        {"empty prefix marks no staff code", "90000001\r\n", "", std::nullopt},
        {"empty list", "", "9", std::nullopt},
        {"letter case counts", "staff01\r\nStaff02\r\nSTAFF03\r\n", "STAFF",
         "1 valid code starts with the staff prefix \"STAFF\" and is never used up"},
        {"the prefix must stand at the start", "0900\r\n19\r\n", "9", std::nullopt},
        {"a code as long as the prefix counts, a shorter one not", "99\r\n9\r\n", "99",
         "1 valid code starts with the staff prefix \"99\" and is never used up"},
        {"blank lines and placeholder text do not count", "\r\nValid QRCode List\r\n9X\r\n", "9",
         "1 valid code starts with the staff prefix \"9\" and is never used up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each row keeps one row's codes out of the next row's count.
        CodeList list("Valid QRCode List");
        list.setText(c.listFile);
        EXPECT_EQ(StaffPrefixWarning(list, c.prefix), c.line);
    }
}

}  // namespace
