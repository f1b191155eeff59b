/*
 * Checks Base64EncodeFile, which reads a whole file by path and returns its Base64 text, padding a
 * short last group with "=".
 */
#include "Base64.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesWholeFilesWithPadding)
{
    struct Case {
        std::string bytes;
        const char* encoded;
    };
    const Case cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {std::string("\0\xff\xfe\x80", 4), "AP/+gA=="},
        {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        TempFolder folder;
        folder.Write("bytes", c.bytes);
        EXPECT_EQ(Base64EncodeFile((folder.path + "/bytes").c_str()), c.encoded);
    }
}

TEST(Base64, UnreadableFileGivesEmptyText)
{
    // A missing file and a null path both give an empty string instead of throwing.
    EXPECT_EQ(Base64EncodeFile("/nonexistent/folder/file"), "");
    EXPECT_EQ(Base64EncodeFile(nullptr), "");
}
