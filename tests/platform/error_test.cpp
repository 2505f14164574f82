/*
 * Checks the Windows-style error layer. The last error is kept per thread, and each errno maps to
 * one file code and one socket code. SetLastErrorFromErrno both stores and returns the mapped
 * code. Every code the mappings can yield has a symbol and a text in the table, while a code
 * outside the table gives empty strings.
 */
#include "platform/error.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

using namespace platform;

TEST(Error, LastErrorIsPerThread)
{
    SetLastError(kErrAccessDenied);
    uint32_t seen = 1;
    // A new thread starts at 0, not at the value set on this one.
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
}

TEST(Error, ErrnoMapsToWindowsCodes)
{
    struct Case {
        int err;
        uint32_t file;
        uint32_t socket;
    };
    const Case cases[] = {
        {ENOENT, 2, 10022},       {ENOTDIR, 3, 10022},      {EACCES, 5, 10013},         {EEXIST, 80, 10022},
        {EAGAIN, 33, 10035},      {ENOSPC, 112, 10022},     {ENAMETOOLONG, 206, 10022}, {ECONNRESET, 1, 10054},
        {ECONNREFUSED, 1, 10061}, {ETIMEDOUT, 1460, 10060}, {ECONNABORTED, 1, 10053},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorFromErrno(c.err), c.file) << c.err;
        EXPECT_EQ(SocketErrorFromErrno(c.err), c.socket) << c.err;
    }
    EXPECT_EQ(SetLastErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(GetLastError(), 2u);
}

TEST(Error, TableGivesSymbolAndTextOfEveryCodeTheLayerProduces)
{
    // Walks errno values 1 to 133, so every code the two mappings yield for them must be in the
    // table.
    for (int err = 1; err < 134; ++err) {
        uint32_t code = ErrorFromErrno(err);
        EXPECT_FALSE(ErrorSymbol(code).empty()) << err;
        EXPECT_FALSE(ErrorSystemText(code).empty()) << err;
        code = SocketErrorFromErrno(err);
        EXPECT_FALSE(ErrorSymbol(code).empty()) << err;
        EXPECT_FALSE(ErrorSystemText(code).empty()) << err;
    }
    EXPECT_EQ(ErrorSymbol(32), "ERROR_SHARING_VIOLATION");
    EXPECT_EQ(ErrorSymbol(10054), "WSAECONNRESET");
    EXPECT_EQ(ErrorSymbol(64), "ERROR_NETNAME_DELETED");
    EXPECT_EQ(kErrNetnameDeleted, 64u);
    // A code the table lacks gives an empty symbol and an empty text rather than an error.
    EXPECT_EQ(ErrorSymbol(0x80004005u), "");
    EXPECT_EQ(ErrorSystemText(0x80004005u), "");
}
