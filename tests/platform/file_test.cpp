/*
 * Exercises the platform file layer's handle calls (create, read, write, seek, truncate,
 * positioned I/O, write-back hints, file times, attributes, copy, move, delete and folders)
 * against a temporary folder that the fixture maps to drive T:. Each test acts through the layer
 * with T: paths and then checks the outcome twice: through the layer's own results and last-error
 * codes, and on the host with std::filesystem, stat or the kvtest file helpers on the matching
 * host path. Most tests are tables of cases run in a loop, each case first rebuilding the folder
 * state it needs so an earlier case cannot leak into a later one. Sharing across processes is
 * checked by starting the kv_filelock helper as a child.
 */
#include "platform/files/file.h"
#include "platform/files/fileat.h"

#include "file_child.h"
#include "file_fixture.h"
#include "platform/files/filetime.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace platform;
using kvtest::FileTest;

namespace {

// Empty subclass of the fixture, so these tests report under their own suite name while keeping
// FileTest's drive mapping and temporary folder.
class FileHandleTest : public FileTest {};

// Reads a handle's contents from offset 0, at most 64 bytes; the longest file any test reads this
// way is 14 bytes. As a side effect the file pointer is left just past what was read, so later
// plain reads or writes on the same handle continue from there.
std::string ReadAllOf(FileHandle h)
{
    std::string out(64, '\0');
    uint32_t n = 0;
    EXPECT_TRUE(SetFilePointer(h, 0, kFileBegin));
    EXPECT_TRUE(ReadFile(h, out.data(), static_cast<uint32_t>(out.size()), &n));
    // Trims the 64-byte buffer to the count actually read, so a 5-byte file gives a 5-character
    // string.
    out.resize(n);
    return out;
}

}  // namespace

TEST_F(FileHandleTest, CreationDispositions)
{
    // Each row gives a disposition, whether f.dat holds "old" beforehand, whether the open
    // succeeds, the last error expected and the content afterwards. kCreateAlways and kOpenAlways
    // on an existing file succeed yet report kErrAlreadyExists, while kTruncateExisting succeeds
    // with 0 and empties the file.
    struct Case {
        uint32_t disposition;
        bool exists;
        bool opens;
        uint32_t lastError;
        std::string content;  // after the open
    };
    const Case cases[] = {
        {kCreateNew, false, true, 0, ""},
        {kCreateNew, true, false, kErrFileExists, "old"},
        {kCreateAlways, false, true, 0, ""},
        {kCreateAlways, true, true, kErrAlreadyExists, ""},
        {kOpenExisting, false, false, kErrFileNotFound, ""},
        {kOpenExisting, true, true, 0, "old"},
        {kOpenAlways, false, true, 0, ""},
        {kOpenAlways, true, true, kErrAlreadyExists, "old"},
        {kTruncateExisting, false, false, kErrFileNotFound, ""},
        {kTruncateExisting, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        // The file is removed and, when the row says so, written afresh, so a truncation or
        // creation in one case cannot change what the next case sees.
        std::filesystem::remove(Host("f.dat"));
        if (c.exists)
            kvtest::WriteFile(Host("f.dat"), "old");
        // A sentinel: rows that expect 0 thereby prove a successful call clears the last error
        // rather than leaving an earlier value in place.
        SetLastError(12345);
        FileHandle h = CreateFile("T:\\f.dat", kFileRead | kFileWrite, kShareRead | kShareWrite, c.disposition, 0);
        const uint32_t err = GetLastError();
        EXPECT_EQ(h != kInvalidFileHandle, c.opens) << c.disposition << " " << c.exists;
        EXPECT_EQ(err, c.lastError) << c.disposition << " " << c.exists;
        if (h != kInvalidFileHandle) {
            EXPECT_EQ(ReadAllOf(h), c.content) << c.disposition << " " << c.exists;
            EXPECT_TRUE(CloseFile(h));
        }
        // After a refused open of a missing file nothing exists to check; after a refused
        // kCreateNew over an existing file the host copy must still read "old".
        if (std::filesystem::exists(Host("f.dat"))) {
            EXPECT_EQ(kvtest::ReadFile(Host("f.dat")), c.content) << c.disposition << " " << c.exists;
        }
    }
    // A new file keeps the case it was created with.
    FileHandle h = CreateFile("T:\\Neu.Txt", kFileWrite, 0, kCreateNew, kAttrNormal);
    ASSERT_NE(h, kInvalidFileHandle);
    CloseFile(h);
    // The host lookup uses the exact name, so on a case-sensitive host this holds only if
    // "Neu.Txt" was kept as written.
    EXPECT_TRUE(std::filesystem::exists(Host("Neu.Txt")));

    // Bad arguments.
    for (auto args : {std::array<uint32_t, 3>{kFileRead, 0, 0},
                      {kFileRead, 0, 6},
                      {kFileRead, 0, kTruncateExisting},
                      {0x80, 0, kOpenAlways},
                      {kFileRead, 0x10, kOpenAlways}}) {
        // Each triple is access, share mode and disposition, and every one is expected to be
        // refused with kErrInvalidParameter. The kTruncateExisting row is refused with kFileRead
        // alone, which is why the link test below skips that pairing.
        SetLastError(0);
        EXPECT_EQ(CreateFile("T:\\x", args[0], args[1], args[2], 0), kInvalidFileHandle);
        EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    }
}

TEST_F(FileHandleTest, ANewFolderNamedAsWrittenIgnoresOnlyOtherCasesOfTheLastName)
{
    // present is an optional folder made beforehand inside Ordner, possibly in another case;
    // asWritten is passed as the second argument of CreateDirectory; after is the sorted listing
    // of Ordner expected once the call is done.
    struct Case {
        const char* reason;
        const char* present;  // a folder there before, in the folder "Ordner"
        const char* path;     // created
        bool asWritten;
        bool made;
        std::vector<std::string> after;  // the folder's names afterwards
    };
    const Case cases[] = {
        {"nothing there", nullptr, "T:\\Ordner\\Sub", true, true, {"Sub"}},
        {"a name of another case stays and the folder is made beside it",
         "SUB",
         "T:\\Ordner\\Sub",
         true,
         true,
         {"SUB", "Sub"}},
        {"without the flag the other case is found", "SUB", "T:\\Ordner\\Sub", false, false, {"SUB"}},
        {"the name as written exists", "Sub", "T:\\Ordner\\Sub", true, false, {"Sub"}},
        {"folders on the way are still found in any case", nullptr, "T:\\ORDNER\\Sub", true, true, {"Sub"}},
    };
    for (const Case& c : cases) {
        // Ordner is rebuilt empty for every case, so a folder made in one case is never "present"
        // in the next.
        std::filesystem::remove_all(Host("Ordner"));
        std::filesystem::create_directories(Host("Ordner"));
        if (c.present)
            std::filesystem::create_directory(Host(std::string("Ordner/") + c.present));
        SetLastError(12345);
        // Without asWritten the existing "SUB" satisfies the lookup of "Sub", so nothing is made
        // and kErrAlreadyExists follows; with it, only an exact "Sub" counts as existing.
        EXPECT_EQ(CreateDirectory(c.path, c.asWritten), c.made) << c.reason;
        if (!c.made) {
            EXPECT_EQ(GetLastError(), kErrAlreadyExists) << c.reason;
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Host("Ordner")))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so names are sorted first; in byte order "SUB"
        // comes before "Sub" because 'U' sorts below 'u', matching the after rows.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after) << c.reason;
    }
}

TEST_F(FileHandleTest, ANewFileNamedAsWrittenIgnoresOnlyOtherCasesOfTheLastName)
{
    // Same layout as the folder test, but present is a file holding "old", and every create uses
    // kCreateNew together with kFlagNameAsWritten.
    struct Case {
        const char* reason;
        const char* present;  // a file there before, in the folder "Ordner"
        const char* path;     // created new with the flag
        bool opens;
        uint32_t lastError;
        std::vector<std::string> after;  // the folder's names afterwards
    };
    const Case cases[] = {
        {"nothing there", nullptr, "T:\\Ordner\\Test.Tmp", true, 0, {"Test.Tmp"}},
        {"a name of another case stays and the file is made beside it",
         "TEST.TMP",
         "T:\\Ordner\\Test.Tmp",
         true,
         0,
         {"TEST.TMP", "Test.Tmp"}},
        {"the name as written exists", "Test.Tmp", "T:\\Ordner\\Test.Tmp", false, kErrFileExists, {"Test.Tmp"}},
        {"folders on the way are still found in any case", nullptr, "T:\\ORDNER\\Test.Tmp", true, 0, {"Test.Tmp"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Host("Ordner"));
        std::filesystem::create_directories(Host("Ordner"));
        if (c.present)
            kvtest::WriteFile(Host(std::string("Ordner/") + c.present), "old");
        SetLastError(12345);
        // kFlagNameAsWritten rides in the flags argument beside kAttrNormal, so kErrFileExists can
        // arise only when the exact name is already there.
        FileHandle h = CreateFile(c.path, kFileRead | kFileWrite, 0, kCreateNew, kAttrNormal | kFlagNameAsWritten);
        EXPECT_EQ(h != kInvalidFileHandle, c.opens) << c.reason;
        if (h != kInvalidFileHandle) {
            EXPECT_TRUE(CloseFile(h));
        } else {
            EXPECT_EQ(GetLastError(), c.lastError) << c.reason;
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Host("Ordner")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after) << c.reason;
        // A file of another case must keep its "old" contents: the new file is made beside it,
        // never over it.
        if (c.present) {
            EXPECT_EQ(kvtest::ReadFile(Host(std::string("Ordner/") + c.present)), "old") << c.reason;
        }
    }
    // Without the flag a name of another case is the file itself.
    std::filesystem::remove_all(Host("Ordner"));
    std::filesystem::create_directories(Host("Ordner"));
    kvtest::WriteFile(Host("Ordner/TEST.TMP"), "old");
    SetLastError(0);
    EXPECT_EQ(CreateFile("T:\\Ordner\\Test.Tmp", kFileWrite, 0, kCreateNew, kAttrNormal), kInvalidFileHandle);
    // Without the flag TEST.TMP answers for Test.Tmp, so kCreateNew reports the same
    // kErrFileExists as an exact match would.
    EXPECT_EQ(GetLastError(), kErrFileExists);
}

TEST_F(FileHandleTest, MissingFolderIsPathNotFound)
{
    SetLastError(0);
    EXPECT_EQ(CreateFile("T:\\nix\\f.dat", kFileWrite, 0, kCreateAlways, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    EXPECT_EQ(CreateFile("T:\\nix\\f.dat", kFileRead, 0, kOpenExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    // The fixture sets only DRIVE_T, so Q: is unmapped and fails with kErrInvalidDrive rather than
    // a path error.
    EXPECT_EQ(CreateFile("Q:\\f.dat", kFileRead, 0, kOpenExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrInvalidDrive);
    std::filesystem::create_directories(Host("Ordner"));
    // The lowercase name still finds the folder "Ordner", and opening a folder as a file is
    // refused with kErrAccessDenied.
    EXPECT_EQ(CreateFile("T:\\ordner", kFileRead, 0, kOpenExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
}

TEST_F(FileHandleTest, ReadWriteSeekTruncate)
{
    FileHandle h =
        CreateFile("T:\\a.dat", kFileRead | kFileWrite, 0, kCreateNew, kFlagWriteThrough | kFlagRandomAccess);
    ASSERT_NE(h, kInvalidFileHandle);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n));
    EXPECT_EQ(n, 11u);
    uint64_t pos = 0;
    // "hello world" is 11 bytes; 5 back from the end is offset 6, the start of "world".
    ASSERT_TRUE(SetFilePointer(h, -5, kFileEnd, &pos));
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n));  // at the end: success, nothing read
    EXPECT_EQ(n, 0u);

    SetLastError(0);
    // After the reads the pointer sits at 11, and 11 - 12 = -1, so the seek fails; the pointer
    // must stay at 11, since the +2 seek further down is expected to land on 13.
    EXPECT_FALSE(SetFilePointer(h, -12, kFileCurrent, &pos));
    EXPECT_EQ(GetLastError(), kErrNegativeSeek);
    // A move method of 7 is expected to be rejected with kErrInvalidParameter.
    EXPECT_FALSE(SetFilePointer(h, 0, 7, &pos));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);

    // Writing beyond the end fills the gap with zeros.
    ASSERT_TRUE(SetFilePointer(h, 2, kFileCurrent, &pos));
    EXPECT_EQ(pos, 13u);
    ASSERT_TRUE(WriteFile(h, "!", 1, &n));
    // Offsets 11 and 12 were never written and read back as zeros; the length 14 is given
    // explicitly because the literal holds NUL bytes.
    EXPECT_EQ(ReadAllOf(h), std::string("hello world\0\0!", 14));

    // SetEndOfFile cuts the file at the file pointer, so seeking to 5 first leaves "hello", a size
    // of 5.
    ASSERT_TRUE(SetFilePointer(h, 5, kFileBegin));
    ASSERT_TRUE(SetEndOfFile(h));
    uint64_t size = 0;
    ASSERT_TRUE(GetFileSize(h, &size));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(FlushFileBuffers(h));

    // 64-bit positions.
    const uint64_t big = 5ULL << 30;
    ASSERT_TRUE(SetFilePointer(h, static_cast<int64_t>(big), kFileBegin, &pos));
    EXPECT_EQ(pos, big);
    ASSERT_TRUE(WriteFile(h, "z", 1, &n));
    ASSERT_TRUE(GetFileSize(h, &size));
    EXPECT_EQ(size, big + 1);
    // Truncating at 3 drops the whole large tail, leaving "hel".
    ASSERT_TRUE(SetFilePointer(h, 3, kFileBegin));
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(ReadAllOf(h), "hel");
    EXPECT_TRUE(CloseFile(h));
}

// Positioned reads and writes work at their offset and leave the file pointer
// where the plain calls put it.
TEST_F(FileHandleTest, PositionedReadsAndWritesLeaveTheFilePointer)
{
    FileHandle h = CreateFile("T:\\a.dat", kFileRead | kFileWrite, 0, kCreateNew, 0);
    ASSERT_NE(h, kInvalidFileHandle);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n));
    // The pointer is put at 2 so the plain ReadFile below shows the positioned calls neither used
    // nor moved it.
    ASSERT_TRUE(SetFilePointer(h, 2, kFileBegin));
    // Overwrites the 'w' at offset 6 in place, giving "hello World" at the same length of 11.
    ASSERT_TRUE(WriteFileAt(h, 6, "W", 1, &n));
    EXPECT_EQ(n, 1u);
    char buf[32] = {};
    // Five bytes from offset 4 are 'o', ' ', 'W', 'o', 'r'.
    ASSERT_TRUE(ReadFileAt(h, 4, buf, 5, &n));
    EXPECT_EQ(std::string(buf, n), "o Wor");
    // Reads from 2 to the end at 11: nine bytes.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n));  // on from 2, where the seek put it
    EXPECT_EQ(std::string(buf, n), "llo World");

    // Beyond the end: a read gives nothing and succeeds, a write fills the gap
    // with zeros.
    ASSERT_TRUE(ReadFileAt(h, 100, buf, 4, &n));
    EXPECT_EQ(n, 0u);
    // Only offsets 9 and 10 exist in the 11-byte file, so asking for 8 bytes yields the short read
    // "ld" with success.
    ASSERT_TRUE(ReadFileAt(h, 9, buf, 8, &n));
    EXPECT_EQ(std::string(buf, n), "ld");
    // 13 is two past the end at 11, so offsets 11 and 12 become zeros, as with the plain write
    // earlier.
    ASSERT_TRUE(WriteFileAt(h, 13, "!", 1, &n));
    EXPECT_EQ(ReadAllOf(h), std::string("hello World\0\0!", 14));

    // 64-bit offsets; an end beyond the host's range fails with 87 and does nothing.
    const uint64_t big = 5ULL << 30;
    ASSERT_TRUE(WriteFileAt(h, big, "z", 1, &n));
    uint64_t size = 0;
    ASSERT_TRUE(GetFileSize(h, &size));
    EXPECT_EQ(size, big + 1);
    ASSERT_TRUE(ReadFileAt(h, big, buf, 4, &n));
    EXPECT_EQ(std::string(buf, n), "z");
    // n is set to 7 first so the check below proves the failed call writes 0 to the count.
    n = 7;
    // UINT64_MAX - 1 plus 2 bytes passes the top of the unsigned range; the read below starts at
    // INT64_MAX, so its one byte passes the largest signed offset. Both are refused and the size
    // stays big + 1.
    EXPECT_FALSE(WriteFileAt(h, UINT64_MAX - 1, "ab", 2, &n));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(ReadFileAt(h, uint64_t(INT64_MAX), buf, 1, &n));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    ASSERT_TRUE(GetFileSize(h, &size));
    EXPECT_EQ(size, big + 1);
    EXPECT_TRUE(CloseFile(h));
}

TEST_F(FileHandleTest, AccessRightsAreChecked)
{
    Put("T:\\a.dat", "abc");
    FileHandle r = CreateFile("T:\\a.dat", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0);
    FileHandle w = CreateFile("T:\\a.dat", kFileWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    ASSERT_NE(r, kInvalidFileHandle);
    ASSERT_NE(w, kInvalidFileHandle);
    char buf[4];
    uint32_t n = 0;
    // An arbitrary time to hand SetFileTime; only the refusal matters here.
    FileTime t = 133536879301230000ULL;
    // Maps a call's result to 0 on success or to the last error on failure, read straight after
    // the call. A braced list evaluates its entries left to right, so each call runs and has its
    // error read before the next starts.
    auto code = [](bool ok) { return ok ? 0u : GetLastError(); };
    struct Op {
        const char* name;
        uint32_t code;
    };
    const Op ops[] = {
        {"write on a read handle", code(WriteFile(r, "x", 1, &n))},
        {"set end on a read handle", code(SetEndOfFile(r))},
        {"flush a read handle", code(FlushFileBuffers(r))},
        {"start the write-back of a read handle", code(StartWriteBack(r, 0, 0))},
        {"set time on a read handle", code(SetFileTime(r, nullptr, nullptr, &t))},
        {"read on a write handle", code(ReadFile(w, buf, 3, &n))},
        {"positioned write on a read handle", code(WriteFileAt(r, 1, "x", 1, &n))},
        {"positioned read on a write handle", code(ReadFileAt(w, 0, buf, 3, &n))},
    };
    for (const Op& op : ops)
        EXPECT_EQ(op.code, kErrAccessDenied) << op.name;
    // The refused write and set-end calls must not have changed the bytes on disk.
    EXPECT_EQ(kvtest::ReadFile(Host("a.dat")), "abc");
    CloseFile(r);
    CloseFile(w);
}

TEST_F(FileHandleTest, ClosedOrUnknownHandleIsInvalid)
{
    FileHandle h = CreateFile("T:\\a.dat", kFileRead | kFileWrite, 0, kCreateNew, 0);
    ASSERT_NE(h, kInvalidFileHandle);
    ASSERT_TRUE(CloseFile(h));
    char buf[4];
    // n starts non-zero so the final read can show a failed call resets it.
    uint32_t n = 7;
    uint64_t v = 0;
    FileTime ft = 0;
    auto code = [](bool ok) { return ok ? 0u : GetLastError(); };
    // Every call on the closed h, on kInvalidFileHandle and on 0 must fail with kErrInvalidHandle,
    // including a second CloseFile of h.
    const uint32_t results[] = {
        code(CloseFile(h)),
        code(ReadFile(h, buf, 4, &n)),
        code(WriteFile(h, "x", 1, &n)),
        code(SetFilePointer(h, 0, kFileBegin)),
        code(SetEndOfFile(h)),
        code(FlushFileBuffers(h)),
        code(StartWriteBack(h, 0, 0)),
        code(GetFileSize(h, &v)),
        code(GetFileTime(h, &ft, nullptr, nullptr)),
        code(SetFileTime(h, nullptr, nullptr, &ft)),
        code(ReadFile(kInvalidFileHandle, buf, 4, &n)),
        code(CloseFile(0)),
        code(ReadFileAt(h, 0, buf, 4, &n)),
        code(WriteFileAt(h, 0, "x", 1, &n)),
    };
    for (uint32_t r : results)
        EXPECT_EQ(r, kErrInvalidHandle);
    // Repeated with a cleared error so the code is shown to come from this call, and the count
    // must read 0 after the failure.
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buf, 4, &n));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
    EXPECT_EQ(n, 0u);
}

// The write-back runs on a descriptor of its own: the handle may close and the
// file go at once, and the contents are the same as without it.
TEST_F(FileHandleTest, StartedWriteBackLeavesTheContentsAndTheHandleAlone)
{
    // 3 MiB + 17 bytes is odd, so it is a multiple of no block size and every range ends in a
    // partial piece; the pattern i * 131 + i / 4096 varies within and across 4096-byte blocks, so
    // a misplaced block would show.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 131 + i / 4096);
    FileHandle h = CreateFile("T:\\wb.dat", kFileRead | kFileWrite, kShareRead, kCreateAlways, 0);
    ASSERT_NE(h, kInvalidFileHandle);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), uint32_t(data.size()), &n));
    struct Case {
        uint64_t offset, length;
        uint32_t error;  // 0: accepted
    } const cases[] = {
        {0, 1024 * 1024, 0},      // a range
        {1024 * 1024, 0, 0},      // to the end
        {0, data.size() * 2, 0},  // past the end
        {uint64_t(1) << 63, 1, kErrInvalidParameter},
        {1, UINT64_MAX, kErrInvalidParameter},
    };
    // Length 0 runs to the end, and a range past the end is accepted; an offset of 1 << 63 lies
    // beyond the signed 64-bit range, and 1 + UINT64_MAX wraps, so both are refused with
    // kErrInvalidParameter.
    for (const Case& c : cases) {
        SetLastError(0);
        const bool ok = StartWriteBack(h, c.offset, c.length);
        EXPECT_EQ(ok ? 0u : GetLastError(), c.error) << c.offset << "+" << c.length;
    }
    // Far more hints than the queue keeps are taken without complaint.
    for (int i = 0; i < 400; ++i)
        EXPECT_TRUE(StartWriteBack(h, uint64_t(i) * 4096, 4096));
    ASSERT_TRUE(CloseFile(h));
    // The file read back on the host after the close must equal data byte for byte, and it can be
    // deleted at once.
    EXPECT_EQ(kvtest::ReadFile(Host("wb.dat")), data);
    EXPECT_TRUE(DeleteFile("T:\\wb.dat"));
}

TEST_F(FileHandleTest, ExclusiveOpenRefusesSecondOpen)
{
    Put("T:\\a.dat", "data");
    FileHandle a = CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0);
    ASSERT_NE(a, kInvalidFileHandle);
    // The second open spells the name "A.DAT", another case of the same file; every share mode and
    // access tried meets kErrSharingViolation while a is held with kShareNone.
    for (uint32_t share : {0u, 1u, 2u, 3u, 7u}) {
        for (uint32_t access : {uint32_t(kFileRead), uint32_t(kFileRead | kFileWrite)}) {
            SetLastError(0);
            EXPECT_EQ(CreateFile("T:\\A.DAT", access, share, kOpenExisting, 0), kInvalidFileHandle);
            EXPECT_EQ(GetLastError(), kErrSharingViolation) << share;
        }
    }
    // Creating it anew while it is held fails and leaves its data alone.
    EXPECT_EQ(CreateFile("T:\\a.dat", kFileWrite, kShareRead | kShareWrite, kCreateAlways, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrSharingViolation);
    // Its error is not checked; only the untouched "data" is.
    EXPECT_EQ(CreateFile("T:\\a.dat", kFileWrite, 0, kTruncateExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(kvtest::ReadFile(Host("a.dat")), "data");
    ASSERT_TRUE(CloseFile(a));

    // Shared opens admit each other, but not an exclusive one.
    FileHandle s1 = CreateFile("T:\\a.dat", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0);
    FileHandle s2 = CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    ASSERT_NE(s1, kInvalidFileHandle);
    ASSERT_NE(s2, kInvalidFileHandle);
    // Two shared handles refuse an exclusive open. After s1 closes, s2 alone still refuses even a
    // read-only exclusive open; only once s2 closes does b succeed.
    EXPECT_EQ(CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrSharingViolation);
    CloseFile(s1);
    EXPECT_EQ(CreateFile("T:\\a.dat", kFileRead, kShareNone, kOpenExisting, 0), kInvalidFileHandle);
    CloseFile(s2);
    FileHandle b = CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0);
    EXPECT_NE(b, kInvalidFileHandle);
    CloseFile(b);
}

TEST_F(FileHandleTest, ExclusiveOpenAcrossProcesses)
{
    Put("T:\\a.dat", "data");
    // The child is given the host path, not a T: path.
    const std::string host = Host("a.dat");
    {
        // Held here with share mode 0: the child cannot open it, whatever it shares.
        FileHandle a = CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0);
        ASSERT_NE(a, kInvalidFileHandle);
        // The child's exit code reports its own open: 32 while a holds the file, whatever share
        // mode the child asks for, and 0 once a is closed.
        EXPECT_EQ(kvtest::RunFileChild({"open", host, "3"}), 32);
        EXPECT_EQ(kvtest::RunFileChild({"open", host, "0"}), 32);
        CloseFile(a);
        EXPECT_EQ(kvtest::RunFileChild({"open", host, "0"}), 0);
    }
    {
        // Held by the child with share mode 0.
        kvtest::FileChild child({"hold-open", host, "0"});
        // WaitReady returns once the child reports it holds the file, so the open below runs while
        // the child's handle exists.
        ASSERT_TRUE(child.WaitReady());
        SetLastError(0);
        EXPECT_EQ(CreateFile("T:\\a.dat", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0), kInvalidFileHandle);
        EXPECT_EQ(GetLastError(), kErrSharingViolation);
        // Finish waits for the child to end; its handle is gone then, so the exclusive open below
        // is expected to succeed.
        EXPECT_EQ(child.Finish(), 0);
        FileHandle a = CreateFile("T:\\a.dat", kFileRead, kShareNone, kOpenExisting, 0);
        EXPECT_NE(a, kInvalidFileHandle);  // free once the child has ended
        CloseFile(a);
    }
    {
        // Open (shared) in the child: no exclusive open here.
        kvtest::FileChild child({"hold-open", host, "3"});
        ASSERT_TRUE(child.WaitReady());
        // The child shares, but an exclusive open here would refuse the child's handle, so it is
        // itself refused while a shared open still succeeds.
        EXPECT_EQ(CreateFile("T:\\a.dat", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0), kInvalidFileHandle);
        EXPECT_EQ(GetLastError(), kErrSharingViolation);
        FileHandle s = CreateFile("T:\\a.dat", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0);
        EXPECT_NE(s, kInvalidFileHandle);
        CloseFile(s);
        EXPECT_EQ(child.Finish(), 0);
    }
}

TEST_F(FileHandleTest, ReadOnlyFiles)
{
    Put("T:\\ro.dat", "keep");
    ASSERT_TRUE(SetFileAttributes("T:\\ro.dat", kAttrReadOnly));
    // Another case of the name finds the file, and its attributes read back as exactly
    // kAttrReadOnly.
    EXPECT_EQ(GetFileAttributes("T:\\RO.DAT"), kAttrReadOnly);
    struct Case {
        uint32_t access;
        uint32_t disposition;
    };
    // Refused: write access to the existing file, kCreateAlways even with read access alone, and
    // kTruncateExisting with write access, all with kErrAccessDenied.
    for (Case c :
         {Case{kFileWrite, kOpenExisting}, Case{kFileRead, kCreateAlways}, Case{kFileWrite, kTruncateExisting}}) {
        SetLastError(0);
        EXPECT_EQ(CreateFile("T:\\ro.dat", c.access, 3, c.disposition, 0), kInvalidFileHandle);
        EXPECT_EQ(GetLastError(), kErrAccessDenied);
    }
    // Deleting a read-only file is refused the same way.
    EXPECT_FALSE(DeleteFile("T:\\ro.dat"));
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
    FileHandle r = CreateFile("T:\\ro.dat", kFileRead, 3, kOpenExisting, 0);
    ASSERT_NE(r, kInvalidFileHandle);
    EXPECT_EQ(ReadAllOf(r), "keep");
    CloseFile(r);
    // Clearing to kAttrNormal comes first; the delete below then succeeds.
    ASSERT_TRUE(SetFileAttributes("T:\\ro.dat", kAttrNormal));
    EXPECT_EQ(GetFileAttributes("T:\\ro.dat"), kAttrNormal);
    EXPECT_TRUE(DeleteFile("T:\\ro.dat"));

    // Created read-only: writable through the creating handle only.
    FileHandle h = CreateFile("T:\\new.dat", kFileWrite, 0, kCreateNew, kAttrReadOnly);
    ASSERT_NE(h, kInvalidFileHandle);
    uint32_t n;
    EXPECT_TRUE(WriteFile(h, "x", 1, &n));
    CloseFile(h);
    // After the close the attribute given at creation remains.
    EXPECT_EQ(GetFileAttributes("T:\\new.dat"), kAttrReadOnly);
}

TEST_F(FileHandleTest, FileTimesRoundTripTo100ns)
{
    Put("T:\\t.dat", "x");
    // kFileWriteAttributes is asked for because SetFileTime on a plain read handle is refused, as
    // AccessRightsAreChecked shows.
    FileHandle h = CreateFile("T:\\t.dat", kFileRead | kFileWriteAttributes, 3, kOpenExisting, 0);
    ASSERT_NE(h, kInvalidFileHandle);
    FileTime created = 0, access = 0, write = 0;
    ASSERT_TRUE(GetFileTime(h, &created, &access, &write));
    EXPECT_NE(created, 0u);

    const FileTime newWrite = 133536879301234567ULL;  // odd 100 ns units
    const FileTime newAccess = 125962992000000001ULL;
    const FileTime newCreation = 116444736000000000ULL;
    ASSERT_TRUE(SetFileTime(h, &newCreation, &newAccess, &newWrite));
    FileTime c2 = 0, a2 = 0, w2 = 0;
    ASSERT_TRUE(GetFileTime(h, &c2, &a2, &w2));
    EXPECT_EQ(w2, newWrite);
    EXPECT_EQ(a2, newAccess);
    struct statx stx {};
    // statx with STATX_BTIME asks for the birth time; stx_mask tells whether the host supplied it,
    // which picks the expectation below.
    ASSERT_EQ(::statx(AT_FDCWD, Host("t.dat").c_str(), 0, STATX_BTIME, &stx), 0);
    if (stx.stx_mask & STATX_BTIME)
        EXPECT_EQ(c2, created);  // creation cannot be set: kept
    else
        EXPECT_EQ(c2, w2);  // no birth time on this host: the last-write time

    // A null pointer or 0 leaves a time alone.
    const FileTime zero = 0;
    // 10'000'000 units of 100 ns is one second after newWrite.
    const FileTime later = newWrite + 10'000'000;
    // A null creation pointer and a zero access time both leave those times alone, so only the
    // last-write time changes.
    ASSERT_TRUE(SetFileTime(h, nullptr, &zero, &later));
    ASSERT_TRUE(GetFileTime(h, nullptr, &a2, &w2));
    EXPECT_EQ(a2, newAccess);
    EXPECT_EQ(w2, later);
    CloseFile(h);

    struct stat st;
    ASSERT_EQ(::stat(Host("t.dat").c_str(), &st), 0);
    // Read on the host after the close and converted back with FileTimeFromTimespec, the mtime
    // must equal later, so the time reached the file itself.
    EXPECT_EQ(FileTimeFromTimespec(st.st_mtim), later);
}

TEST_F(FileHandleTest, CopyKeepsLastWriteTime)
{
    Put("T:\\src.dat", "new content");
    FileTime stamp = 133536879301234567ULL;
    {
        FileHandle h = CreateFile("T:\\src.dat", kFileWrite, 3, kOpenExisting, 0);
        // Stamps the source with a known last-write time so the copy can be shown to carry it
        // over.
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
        CloseFile(h);
    }
    // The source is named in another case; the target is spelled "Dst.dat", which the host sees
    // under exactly that name.
    ASSERT_TRUE(CopyFile("T:\\SRC.DAT", "T:\\Dst.dat", false));
    EXPECT_EQ(kvtest::ReadFile(Host("Dst.dat")), "new content");
    FileHandle d = CreateFile("T:\\dst.dat", kFileRead, 3, kOpenExisting, 0);
    FileTime w = 0;
    ASSERT_TRUE(GetFileTime(d, nullptr, nullptr, &w));
    EXPECT_EQ(w, stamp);
    CloseFile(d);

    // Fail-if-exists keeps the target.
    kvtest::WriteFile(Host("Dst.dat"), "old");
    SetLastError(0);
    EXPECT_FALSE(CopyFile("T:\\src.dat", "T:\\dst.dat", true));
    EXPECT_EQ(GetLastError(), kErrFileExists);
    EXPECT_EQ(kvtest::ReadFile(Host("Dst.dat")), "old");

    // A target in use is not replaced.
    FileHandle busy = CreateFile("T:\\dst.dat", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0);
    EXPECT_FALSE(CopyFile("T:\\src.dat", "T:\\dst.dat", false));
    EXPECT_EQ(GetLastError(), kErrSharingViolation);
    EXPECT_EQ(kvtest::ReadFile(Host("Dst.dat")), "old");
    CloseFile(busy);

    // A source held exclusively cannot be read.
    FileHandle held = CreateFile("T:\\src.dat", kFileRead, kShareNone, kOpenExisting, 0);
    EXPECT_FALSE(CopyFile("T:\\src.dat", "T:\\dst.dat", false));
    EXPECT_EQ(GetLastError(), kErrSharingViolation);
    CloseFile(held);

    EXPECT_TRUE(CopyFile("T:\\src.dat", "T:\\dst.dat", false));
    EXPECT_EQ(kvtest::ReadFile(Host("Dst.dat")), "new content");

    EXPECT_FALSE(CopyFile("T:\\missing.dat", "T:\\x.dat", false));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
    EXPECT_FALSE(CopyFile("T:\\src.dat", "T:\\nix\\x.dat", false));
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    // A copy onto itself is refused; its error is not checked.
    EXPECT_FALSE(CopyFile("T:\\src.dat", "T:\\src.dat", false));  // onto itself

    // No temporary files are left behind.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Dst.dat", "src.dat"}));
}

// The copy reads a small file in one piece and a large one in pieces: every
// length around the piece sizes arrives whole.
TEST_F(FileHandleTest, CopyGivesEveryLengthWholeAroundItsPieceSizes)
{
    const size_t piece = 256 * 1024;
    // With piece = 262144, the lengths sit one below, at and one above both 4096 and piece, plus
    // 0; 2 * piece + 7 = 524295 spans two whole pieces and a 7-byte tail.
    const size_t lengths[] = {0, 1, 4095, 4096, 4097, 40000, piece - 1, piece, piece + 1, 2 * piece + 7};
    for (const size_t n : lengths) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>((i * 131 + n) % 251);
        kvtest::WriteFile(Host("src.dat"), bytes);
        ASSERT_TRUE(CopyFile("T:\\src.dat", "T:\\dst.dat", false)) << n;
        // EXPECT_TRUE on == prints only the expression on failure, not both strings of up to half
        // a megabyte.
        EXPECT_TRUE(kvtest::ReadFile(Host("dst.dat")) == bytes) << n;
    }
}

// Each handle of CreateFile counts from its open to its close; a failed open
// counts nothing.
TEST_F(FileHandleTest, OpenFileCountFollowsOpensAndCloses)
{
    // Counts are taken relative to before, so handles open elsewhere in the process do not affect
    // the test.
    const size_t before = OpenFileCount();
    FileHandle a = CreateFile("T:\\a.dat", kFileWrite, kShareRead, kCreateAlways, 0);
    FileHandle b = CreateFile("T:\\b.dat", kFileWrite, kShareRead, kCreateAlways, 0);
    ASSERT_NE(a, kInvalidFileHandle);
    ASSERT_NE(b, kInvalidFileHandle);
    EXPECT_EQ(OpenFileCount(), before + 2);
    EXPECT_EQ(CreateFile("T:\\missing.dat", kFileRead, kShareRead, kOpenExisting, 0), kInvalidFileHandle);
    EXPECT_EQ(OpenFileCount(), before + 2);
    EXPECT_TRUE(CloseFile(a));
    EXPECT_EQ(OpenFileCount(), before + 1);
    // A second close of a fails and must not lower the count again.
    EXPECT_FALSE(CloseFile(a));
    EXPECT_EQ(OpenFileCount(), before + 1);
    EXPECT_TRUE(CloseFile(b));
    EXPECT_EQ(OpenFileCount(), before);
}

TEST_F(FileHandleTest, MoveDeleteAndFolders)
{
    Put("T:\\a.dat", "a");
    Put("T:\\b.dat", "b");
    SetLastError(0);
    // Flag 0 forbids replacing, so an existing b.dat gives kErrAlreadyExists.
    EXPECT_FALSE(MoveFile("T:\\a.dat", "T:\\b.dat", 0));
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    // Both names are given in other cases; the replaced target keeps its host name b.dat and now
    // holds "a".
    EXPECT_TRUE(MoveFile("T:\\A.dat", "T:\\B.dat", kMoveReplaceExisting));
    EXPECT_FALSE(std::filesystem::exists(Host("a.dat")));
    EXPECT_EQ(kvtest::ReadFile(Host("b.dat")), "a");
    // Only the case changes.
    EXPECT_TRUE(MoveFile("T:\\b.dat", "T:\\B.DAT", 0));
    EXPECT_TRUE(std::filesystem::exists(Host("B.DAT")));
    EXPECT_FALSE(std::filesystem::exists(Host("b.dat")));
    EXPECT_FALSE(MoveFile("T:\\missing", "T:\\x", 0));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);

    EXPECT_TRUE(CreateDirectory("T:\\Ordner"));
    // The folder exists as "Ordner", so the lowercase name is already taken.
    EXPECT_FALSE(CreateDirectory("T:\\ordner"));
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    EXPECT_FALSE(CreateDirectory("T:\\nix\\sub"));
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    struct stat st;
    ASSERT_EQ(::stat(Host("Ordner").c_str(), &st), 0);
    // The new folder must carry no write permission for others.
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    EXPECT_EQ(GetFileAttributes("T:\\ORDNER"), kAttrDirectory);

    EXPECT_TRUE(MoveFile("T:\\b.dat", "T:\\ordner\\c.dat", 0));
    EXPECT_FALSE(RemoveDirectory("T:\\ordner"));
    EXPECT_EQ(GetLastError(), kErrDirNotEmpty);
    // RemoveDirectory on a file fails with kErrDirectory, and DeleteFile on a folder with
    // kErrAccessDenied.
    EXPECT_FALSE(RemoveDirectory("T:\\ordner\\c.dat"));
    EXPECT_EQ(GetLastError(), kErrDirectory);
    EXPECT_FALSE(DeleteFile("T:\\ordner"));
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
    // The upper-case path still deletes c.dat; a second delete then reports kErrFileNotFound, and
    // a missing folder kErrPathNotFound.
    EXPECT_TRUE(DeleteFile("T:\\ORDNER\\C.DAT"));
    EXPECT_FALSE(DeleteFile("T:\\ordner\\c.dat"));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
    EXPECT_FALSE(DeleteFile("T:\\nix\\c.dat"));
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    EXPECT_TRUE(RemoveDirectory("T:\\ordner"));
    EXPECT_FALSE(FileExists("T:\\ordner"));
    // A missing name gives kInvalidFileAttributes and sets kErrFileNotFound.
    EXPECT_EQ(GetFileAttributes("T:\\ordner"), kInvalidFileAttributes);
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
}

// Regular files only: a link planted at the name is refused for every
// disposition, its target untouched; a FIFO is refused at once (no wait for a
// writer); a regular file opens, is created and emptied as usual.
TEST_F(FileHandleTest, RegularOnlyRefusesLinksAndFifosAtOnce)
{
    Put("T:\\ziel.txt", "secret");
    // link.idx points at ziel.txt by host path; fifo.dat is a FIFO with no writer.
    ASSERT_EQ(::symlink(Host("ziel.txt").c_str(), Host("link.idx").c_str()), 0);
    ASSERT_EQ(::mkfifo(Host("fifo.dat").c_str(), 0600), 0);
    struct Case {
        const char* name;
        uint32_t disposition;
        uint32_t error;
    };
    // kCreateNew on the link fails with kErrFileExists, since the name is taken, rather than
    // kErrBadPathname; every FIFO row gives kErrAccessDenied.
    const Case cases[] = {
        {"T:\\link.idx", kOpenExisting, kErrBadPathname}, {"T:\\link.idx", kOpenAlways, kErrBadPathname},
        {"T:\\link.idx", kCreateAlways, kErrBadPathname}, {"T:\\link.idx", kTruncateExisting, kErrBadPathname},
        {"T:\\link.idx", kCreateNew, kErrFileExists},     {"T:\\fifo.dat", kOpenExisting, kErrAccessDenied},
        {"T:\\fifo.dat", kOpenAlways, kErrAccessDenied},  {"T:\\fifo.dat", kCreateAlways, kErrAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.disposition));
        for (uint32_t access : {uint32_t(kFileRead), uint32_t(kFileRead | kFileWrite)}) {
            // kTruncateExisting with read access alone is already an invalid parameter, which
            // would mask the check, so that pairing is skipped.
            if (c.disposition == kTruncateExisting && !(access & kFileWrite))
                continue;
            const FileHandle h = CreateFile(c.name, access, kShareRead | kShareWrite, c.disposition,
                                            kFlagRandomAccess | kFlagRegularOnly);
            EXPECT_EQ(h, kInvalidFileHandle);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(kvtest::ReadFile(Host("ziel.txt")), "secret");
    struct stat st {};
    // lstat shows link.idx is still a link, not replaced by a regular file, and the target above
    // still reads "secret".
    ASSERT_EQ(::lstat(Host("link.idx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A regular file: created, written, opened again, emptied.
    FileHandle h = CreateFile("T:\\neu.idx", kFileRead | kFileWrite, kShareNone, kCreateAlways, kFlagRegularOnly);
    ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
    uint32_t written = 0;
    ASSERT_TRUE(WriteFile(h, "abc", 3, &written));
    ASSERT_TRUE(CloseFile(h));
    h = CreateFile("T:\\neu.idx", kFileRead, kShareRead, kOpenExisting, kFlagRegularOnly);
    ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
    char buf[4] = {};
    uint32_t read = 0;
    EXPECT_TRUE(ReadFile(h, buf, 3, &read));
    EXPECT_EQ(std::string(buf, read), "abc");
    CloseFile(h);
    h = CreateFile("T:\\neu.idx", kFileWrite, kShareNone, kTruncateExisting, kFlagRegularOnly);
    ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
    CloseFile(h);
    EXPECT_EQ(kvtest::ReadFile(Host("neu.idx")), "");
}

TEST_F(FileHandleTest, OwnerOnlyFilesAreTheUsersAloneAndNeverFollowALink)
{
    // Uses lstat, so a link reports its own mode rather than its target's, masked to the
    // permission bits.
    const auto mode = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::lstat(Host(name).c_str(), &st), 0) << name;
        return st.st_mode & 0777;
    };
    // A new file.
    FileHandle h = CreateFile("T:\\neu.dat", kFileWrite, kShareNone, kCreateAlways, kAttrNormal | kFlagOwnerOnly);
    ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
    ASSERT_TRUE(CloseFile(h));
    EXPECT_EQ(mode("neu.dat"), 0600u);
    // An existing file readable by others, opened for reading only.
    Put("T:\\alt.ini", "[a]\r\n");
    ASSERT_EQ(::chmod(Host("alt.ini").c_str(), 0644), 0);
    // Opening an existing 0644 file for reading with kOpenAlways still narrows it to 0600.
    h = CreateFile("T:\\alt.ini", kFileRead, kShareRead, kOpenAlways, kAttrNormal | kFlagOwnerOnly);
    ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
    ASSERT_TRUE(CloseFile(h));
    EXPECT_EQ(mode("alt.ini"), 0600u);
    // A link planted at the name: refused, its target untouched.
    Put("T:\\ziel.txt", "x");
    ASSERT_EQ(::chmod(Host("ziel.txt").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(Host("ziel.txt").c_str(), Host("Dump.DAT").c_str()), 0);
    // kCreateAlways on a planted link is refused with kErrBadPathname, and the target keeps both
    // its content "x" and its 0644 mode.
    h = CreateFile("T:\\Dump.DAT", kFileWrite, kShareNone, kCreateAlways, kAttrNormal | kFlagOwnerOnly);
    EXPECT_EQ(h, kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrBadPathname);
    EXPECT_EQ(kvtest::ReadFile(Host("ziel.txt")), "x");
    EXPECT_EQ(mode("ziel.txt"), 0644u);
    // An open refused for another reason changes no permission.
    Put("T:\\fest.txt", "x");
    ASSERT_EQ(::chmod(Host("fest.txt").c_str(), 0444), 0);
    // The write open of a 0444 file fails with kErrAccessDenied, and its mode stays 0444, so a
    // refused open leaves permissions as they were.
    h = CreateFile("T:\\fest.txt", kFileWrite, kShareNone, kOpenExisting, kAttrNormal | kFlagOwnerOnly);
    EXPECT_EQ(h, kInvalidFileHandle);
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
    EXPECT_EQ(mode("fest.txt"), 0444u);
    // Without the flag a link is followed as before.
    h = CreateFile("T:\\Dump.DAT", kFileRead, kShareRead, kOpenExisting, kAttrNormal);
    EXPECT_NE(h, kInvalidFileHandle);
    CloseFile(h);
}
