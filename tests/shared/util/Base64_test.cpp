#include "Base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>

namespace {

class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        char name[] = "/tmp/kv_base64_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path.c_str()); }

    std::string path;
};

} // namespace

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
        TempFile file(c.bytes);
        EXPECT_EQ(Base64EncodeFile(file.path.c_str()), c.encoded);
    }
}

TEST(Base64, UnreadableFileGivesEmptyText)
{
    EXPECT_EQ(Base64EncodeFile("/nonexistent/folder/file"), "");
    EXPECT_EQ(Base64EncodeFile(nullptr), "");
}
