/*
 * Checks the parser of the JSON update description and the rule for file names. Most cases are
 * built from two helpers: goodFile() gives the members of one file entry and withFile() wraps them
 * into a whole description, so a case can spoil a single value while the rest stays valid. A text
 * with any bad part must give no description at all.
 */
#include "update/UpdateDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 64 lower-case hex digits, the one form of digest the parser takes.
const std::string kDigest(64, 'a');

// A description with one file whose members are given as JSON texts.
std::string withFile(const std::string& fileMembers, const std::string& version = R"("10.3")") {
    // The version is inserted as raw JSON, quotes included. Passing 10.3 without quotes therefore
    // makes a number, which must be refused.
    return R"({"version":)" + version + R"(,"files":[{)" + fileMembers + "}]}";
}

std::string goodFile(const std::string& name = "QelmTcpGate", const std::string& url = "files/QelmTcpGate",
                     const std::string& size = "12") {
    // The size goes in without quotes, so a caller can supply "-1", "1.5" or a quoted "12" to get
    // a negative number, a fraction or a string. The name and url are quoted here but not escaped.
    return R"("name":")" + name + R"(","url":")" + url + R"(","size":)" + size + R"(,"sha256":")" + kDigest + '"';
}

TEST(UpdateDescription, ReadsVersionAndFilesAndIgnoresOtherMembers) {
    // The unknown members "notes" and "mode" must not disturb parsing, and a size of 0 is valid.
    const std::string text = R"({"version":"10.3.1","notes":"x","files":[)"
                             R"({"name":"QelmTcpGate","url":"files/QelmTcpGate","size":12,"sha256":")" +
                             kDigest + R"(","mode":7},)"
                             R"({"name":"tool.exe","url":"https://cdn.example.net/tool.exe","size":0,"sha256":")" +
                             std::string(64, '0') + R"("}]})";
    const auto description = parseUpdateDescription(text);
    // ASSERT, as the description is dereferenced below; the file count is asserted for the same
    // reason before indexing.
    ASSERT_TRUE(description);
    EXPECT_EQ(description->version, "10.3.1");
    ASSERT_EQ(description->files.size(), 2u);
    EXPECT_EQ(description->files[0].name, "QelmTcpGate");
    EXPECT_EQ(description->files[0].url, "files/QelmTcpGate");
    EXPECT_EQ(description->files[0].size, 12u);
    EXPECT_EQ(description->files[0].sha256, kDigest);
    EXPECT_EQ(description->files[1].url, "https://cdn.example.net/tool.exe");
    EXPECT_EQ(description->files[1].size, 0u);
}

TEST(UpdateDescription, AMissingOrMistypedRequiredMemberMakesItUnparsable) {
    // Each text breaks one rule: wrong outer type, a required member missing or of the wrong type,
    // an empty file list, a bad version, size, digest or address, or a missing closing brace.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. Digests fail at 63
    // and 65 digits, and in upper case.
    const std::string bad[] = {
        "",
        "not json",
        "[]",
        R"("10.3")",
        R"({"version":"10.3"})",
        R"({"files":[{)" + goodFile() + "}]}",
        R"({"version":"10.3","files":[]})",
        R"({"version":"10.3","files":{}})",
        R"({"version":"10.3","files":["QelmTcpGate"]})",
        withFile(goodFile(), "10.3"),
        withFile(goodFile(), R"("10.x")"),
        withFile(goodFile(), R"("")"),
        withFile(R"("url":"a","size":1,"sha256":")" + kDigest + '"'),
        withFile(R"("name":"a","size":1,"sha256":")" + kDigest + '"'),
        withFile(R"("name":"a","url":"a","sha256":")" + kDigest + '"'),
        withFile(R"("name":"a","url":"a","size":1)"),
        withFile(goodFile("a", "a", "-1")),
        withFile(goodFile("a", "a", "1.5")),
        withFile(goodFile("a", "a", R"("12")")),
        withFile(goodFile("a", "a", "9223372036854775808")),
        withFile(R"("name":7,"url":"a","size":1,"sha256":")" + kDigest + '"'),
        withFile(R"("name":"a","url":"a","size":1,"sha256":")" + std::string(64, 'A') + '"'),
        withFile(R"("name":"a","url":"a","size":1,"sha256":")" + std::string(63, 'a') + '"'),
        withFile(R"("name":"a","url":"a","size":1,"sha256":")" + std::string(65, 'a') + '"'),
        withFile(goodFile("a", "")),
        withFile(goodFile("a", "file:///etc/passwd")),
        withFile(goodFile("a", "ftp://example.net/a")),
        withFile(goodFile("a", "javascript:alert(1)")),
        R"({"version":"10.3","files":[{)" + goodFile() + "}]",
    };
    for (const std::string& text : bad)
        EXPECT_FALSE(parseUpdateDescription(text)) << text;
}

TEST(UpdateDescription, AcceptsWebAndRelativeAddresses) {
    // The scheme is matched without regard to case. In "a?b=c:d" the colon comes after the
    // question mark, so it doesn't make "a?b=c" a scheme and the address is relative.
    for (const char* url : {"files/a", "/riraviz_gate/a", "HTTP://example.net/a", "https://example.net:8443/a?x=1",
                            "a?b=c:d", "//example.net/a"})
        EXPECT_TRUE(parseUpdateDescription(withFile(goodFile("a", url)))) << url;
}

TEST(UpdateDescription, PlainFileNamesOnly) {
    // Only "." and ".." are special among names made of dots, so "..." passes, as do hidden names
    // and names with spaces.
    for (const char* good : {"QelmTcpGate", "tool.exe", "config.ini", "...", ".hidden", "a b", "QELMTCPGATE.EXE"})
        EXPECT_TRUE(isPlainFileName(good)) << good;
    // Both kinds of slash are refused on every platform. The last name is given its length 3,
    // since otherwise the string would end at the zero byte and become the valid name "a".
    for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                  std::string("a/b"), std::string("/etc/passwd"), std::string("a\\b"),
                                  std::string("..\\x"), std::string("a\0b", 3)})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

}  // namespace
