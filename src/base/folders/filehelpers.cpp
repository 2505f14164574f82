// File and folder helpers of the folder table: file tests, file names, the
// current folder, creating folders, the folder chooser and the summing file.
#include <cstring>
#include <string>

#include "base/folders/callcodes_folders.h"
#include "base/folders/folders.h"
#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "platform/files/path.h"
#include "ui/boxes/file_dialogs.h"

namespace {

bool IsDriveLetter(char c)
{
    // The character is folded with ToUpperAnsi first, so both 'c' and 'C' pass.
    const unsigned char u = ToUpperAnsi(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'Z';
}

// Makes a drive the current one: nothing changes when the current folder is on
// it already, else its root is entered.
bool ChangeDrive(char letter)
{
    const char upper = static_cast<char>(ToUpperAnsi(static_cast<unsigned char>(letter)));
    const std::string current = platform::GetCurrentFolder();
    // If the current folder is already on this drive, it is kept. Entering the root would lose the
    // folder.
    if (current.size() >= 2 && current[1] == ':' &&
        ToUpperAnsi(static_cast<unsigned char>(current[0])) == static_cast<unsigned char>(upper))
        return true;
    const char root[4] = {upper, ':', '\\', 0};
    return platform::SetCurrentFolder(root);
}

// Sets the current folder back to the data folder, keeping the last error.
void BackToDataFolder()
{
    // The error is saved first because SetCurrentFolder may overwrite it, and the caller should
    // see the failure that came before.
    const uint32_t err = platform::GetLastError();
    CStr200 data;
    base::AppendFolder(data, base::kFolderData);
    if (!data.IsEmpty())
        platform::SetCurrentFolder(data.GetText());
    platform::SetLastError(err);
}

// Takes a path into a 200-character text; a longer one is refused with 206.
bool TakePath(CStr200& out, const char* path)
{
    out.Clear();
    if (!path)
        return true;
    // A path of exactly kCapacity characters is still taken. Only a longer one is refused.
    if (std::strlen(path) > static_cast<size_t>(CStr200::kCapacity)) {
        platform::SetLastError(platform::kErrFilenameExcedRange);
        return false;
    }
    out.Assign(path);
    return true;
}

}  // namespace

// Null and empty paths return false without asking the platform layer.
bool FileExists(const char* path) { return path && *path && platform::FileExists(path); }

void MakeValidFileName(CStr200& name)
{
    std::string out;
    out.reserve(static_cast<size_t>(name.Length()));
    for (int i = 0; i < name.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name.GetAt(i));
        char r = static_cast<char>(c);
        // Control characters and the blank map to '_'. The test below excludes 0 because strchr
        // would match the string's terminator.
        if (c >= 0x01 && c <= 0x20)
            r = '_';
        else if (std::strchr("\"*,:<>?\\|", c) && c != 0)
            r = '_';
        else if (c == '/')
            r = '-';
        else if (c == '`' || c == 0xB4)
            r = '\'';
        // Runs of '_' shrink to one, whether they are produced or were already there: "a  b" and
        // "a _b" both become "a_b".
        if (r == '_' && !out.empty() && out.back() == '_')
            continue;
        out += r;
    }
    name.Clear();
    name.AppendBytes(out.data(), static_cast<int>(out.size()));
}

bool MatchFileNamePattern(const char* name, const char* patterns)
{
    if (!name || !patterns || name[0] == '.')
        return false;
    size_t nameLength = 0;
    // Only the part before the first '.' is compared, so the extension never affects the match.
    while (name[nameLength] && name[nameLength] != '.')
        ++nameLength;

    const char* p = patterns;
    for (;;) {
        const char* end = std::strchr(p, '|');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // A pattern matches only at the same length. "LOG*" matches "log5.txt" but neither
        // "log12.txt" nor "log.txt".
        if (length == nameLength) {
            bool same = true;
            for (size_t i = 0; i < length && same; ++i) {
                const unsigned char pc = static_cast<unsigned char>(p[i]);
                const unsigned char nc = static_cast<unsigned char>(name[i]);
                if (pc == '*')
                    same = nc >= '0' && nc <= '9';
                else
                    same = ToUpperAnsi(pc) == ToUpperAnsi(nc);
            }
            if (same)
                return true;
        }
        if (!end)
            return false;
        p = end + 1;
    }
}

uint32_t SetCurrentFolder(bool& ok, const char* path)
{
    std::string target = path && *path ? std::string(path) : std::string("\\");
    // "C:\Data\" becomes "C:\Data", but a lone "\" is kept as the root.
    if (target.size() > 1 && target.back() == '\\')
        target.pop_back();
    ok = platform::SetCurrentFolder(target);
    return ok ? 0 : platform::GetLastError();
}

bool CreateFolderPath(const char* path, bool ask)
{
    bool ok = true;
    bool asked = false;
    std::string done;
    CStr200 full;
    if (!TakePath(full, path))
        return false;
    if (!ResolveRelativePath(full)) {
        platform::SetLastError(platform::kErrFilenameExcedRange);
        return false;
    }
    std::string rest(full.GetText(), static_cast<size_t>(full.Length()));

    // A drive prefix is entered first and moved into done, which builds the text shown in the
    // question below.
    if (rest.size() >= 2 && rest[1] == ':') {
        if (IsDriveLetter(rest[0]) && !ChangeDrive(rest[0]))
            ok = false;
        done = rest.substr(0, 2);
        rest.erase(0, 2);
    }

    // A path beginning with '/' starts at the host's root, and '/' also counts as a separator in
    // the loop below.
    if (ok && !rest.empty() && rest[0] == '/') {
        // A host path (no drive on this host holds it): start at the host's root.
        SetCurrentFolder(ok, "/");
        done += '/';
        rest.erase(0, 1);
    } else if (ok) {
        if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
            // "\\server\share": enter the share, then work on what follows it.
            const size_t server = rest.find('\\', 2);
            // For "\\srv\share\a\b", server is 5 and share is 11. head becomes "\\srv\share" and
            // rest becomes "\a\b", which then loses its leading backslash to give "a\b".
            size_t share = server == std::string::npos ? std::string::npos : rest.find('\\', server + 1);
            // If there is no backslash after the share name, the whole of rest is the share, and
            // nothing is left to create below it.
            if (share == std::string::npos)
                share = rest.size();
            const std::string head = rest.substr(0, share);
            SetCurrentFolder(ok, head.c_str());
            done += head;
            done += '\\';
            rest.erase(0, share);
        } else {
            SetCurrentFolder(ok, "\\");
            if (!rest.empty() && rest[0] == '\\')
                done += '\\';
        }
        if (!rest.empty() && rest[0] == '\\')
            rest.erase(0, 1);
    }

    while (ok && !rest.empty()) {
        // A component ends at either separator. Each one is entered relative to the folder the
        // previous step left current.
        const size_t cut = rest.find_first_of("\\/");
        const std::string component = rest.substr(0, cut);
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
        if (component.empty())
            continue;  // a doubled backslash: stay where we are
        bool entered = false;
        // A component that can be entered already exists and is only passed through. Creation and
        // the question are reached only for a missing one.
        SetCurrentFolder(entered, component.c_str());
        if (!entered) {
            // The question is asked once, for the first missing folder. It shows the part already
            // present and everything still to be made.
            if (ask && !asked) {
                asked = true;
                const std::string remaining = rest.empty() ? component : component + "\\" + rest;
                if (!AskYesNoNumber(842, done.c_str(), remaining.c_str())) {
                    ok = false;
                    // A declined question leaves the last error at 0. Callers that test it, as
                    // EnsureFolderExists does, then show no system error.
                    platform::SetLastError(0);
                    break;
                }
            }
            // The folder is made relative to the current folder and then entered, so the next
            // component is made inside it.
            if (!platform::CreateDirectory(component)) {
                ok = false;
                break;
            }
            SetCurrentFolder(ok, component.c_str());
        }
        done += component;
        done += '\\';
    }

    // This runs on every path after the checks on the input, so the current folder is always left
    // at the data folder.
    BackToDataFolder();
    return ok;
}

bool EnsureFolderExists(const char* path)
{
    CStr200 p;
    bool ok = TakePath(p, path);
    // A path with a drive must name a letter that can be entered, followed by a backslash.
    // Otherwise a box is shown and false is returned.
    if (ok && p.Length() >= 2 && p.GetAt(1) == ':') {
        if (!IsDriveLetter(p.GetAt(0)) || !ChangeDrive(p.GetAt(0))) {
            ShowErrorNumber(841, base::kErrorKindError,
                            CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_EnsureFolderDrive)), p.GetText());
            BackToDataFolder();
            return false;
        }
        if (p.GetAt(2) != '\\') {
            ShowErrorBoxArg(
                "Auf eine Laufwerksangabe muß ein absoluter Pfad (beginnend mit '\\') folgen.\n\nOrdner: %1",
                CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_EnsureFolderAbsolute)), p.GetText());
            BackToDataFolder();
            return false;
        }
    } else if (ok) {
        // A path without a drive is resolved against the base folder. A result that is too long
        // ends up in the error branch further down.
        ok = ResolveRelativePath(p);
    }

    if (ok) {
        // If the folder can already be entered, nothing is made.
        SetCurrentFolder(ok, p.GetText());
        if (!ok) {
            // The folders are created without asking. A failure with last error 0 is not reported
            // here.
            ok = CreateFolderPath(p.GetText(), false);
            const uint32_t err = platform::GetLastError();
            if (!ok && err != 0) {
                const std::string description = GetOSErrorText(err, nullptr, 0);
                ShowErrorNumber(843, base::kErrorKindError,
                                CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_EnsureFolderCreate)),
                                p.GetText(), description.c_str());
            }
        }
    } else {
        // A path that does not fit: say so as for a folder that cannot be made.
        const std::string description = GetOSErrorText(platform::kErrFilenameExcedRange, nullptr, 0);
        ShowErrorNumber(843, base::kErrorKindError,
                        CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_EnsureFolderCreate)), path ? path : "",
                        description.c_str());
    }
    BackToDataFolder();
    return ok;
}

namespace {

// These are process-wide settings, read by BrowseForFolder and the owner lookup. Each setter
// returns the value it replaces so that a caller can put it back.
base::FolderResult g_folderResult = nullptr;
base::FolderChooserOwnerFn g_folderOwner = nullptr;

}  // namespace

base::FolderResult base::SetFolderResult(FolderResult result)
{
    FolderResult before = g_folderResult;
    g_folderResult = result;
    return before;
}

base::FolderResult base::GetFolderResult() { return g_folderResult; }

base::FolderChooserOwnerFn base::SetFolderChooserOwner(FolderChooserOwnerFn fn)
{
    FolderChooserOwnerFn before = g_folderOwner;
    g_folderOwner = fn;
    return before;
}

bool BrowseForFolder() { return BrowseForFolder(g_folderResult); }

bool BrowseForFolder(unsigned char (*result)[base::kBrowseForFolderResultSize])
{
    // If there is no owner function, or it returns null, the chooser gets no owner window.
    const ui::Dialog* owner = g_folderOwner ? g_folderOwner() : nullptr;
    const std::optional<std::string> chosen = ui::ChooseFolder(GetLanguageText(68), {}, owner);
    if (!chosen || chosen->empty())
        return false;
    // The result holds 80 characters; a longer path would name another folder.
    if (chosen->size() > 80)
        return false;
    // A null result still counts as a choice. It returns true without storing anything.
    if (result) {
        CStr200 text;
        text.AppendBytes(chosen->data(), static_cast<int>(chosen->size()));
        // The chosen path is stored as a length-byte text in the 81-byte buffer.
        text.CopyToPascal(*result, base::kBrowseForFolderResultSize);
    }
    return true;
}

void ReleaseTwoBlocks(PtrRec& first, PtrRec& second)
{
    const auto release = [](PtrRec& rec, uint16_t code) {
        // A block is freed only when it has data or the flushed flag. Each record is reset either
        // way, so calling this again does nothing more.
        if (rec.data || (rec.flags & base::kPtrFlushed))
            MemFree(&rec, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)));
        rec.Reset();
    };
    release(first, base::kCC_ReleaseFirstBlock);
    release(second, base::kCC_ReleaseSecondBlock);
}

CMyFile::~CMyFile() { Close(); }

bool CMyFile::Open(const char* path, uint32_t access, uint32_t share, uint32_t disposition)
{
    // Opening again first closes the handle already held. The byte sum is not reset.
    Close();
    file_ = platform::CreateFile(path ? path : "", access, share, disposition, platform::kAttrNormal);
    return file_ != platform::kInvalidFileHandle;
}

void CMyFile::Close()
{
    if (file_ != platform::kInvalidFileHandle) {
        platform::CloseFile(file_);
        file_ = platform::kInvalidFileHandle;
    }
}

uint32_t CMyFile::Read(void* buffer, uint32_t count)
{
    uint32_t got = 0;
    // A failed read returns 0 and leaves the sum unchanged.
    if (!platform::ReadFile(file_, buffer, count, &got))
        return 0;
    const unsigned char* b = static_cast<const unsigned char*>(buffer);
    for (uint32_t i = 0; i < got; ++i)
        byteSum_ += b[i];
    return got;
}

bool CMyFile::Write(const void* buffer, uint32_t count)
{
    uint32_t written = 0;
    const bool ok = platform::WriteFile(file_, buffer, count, &written);
    // Only the bytes actually written are summed, so a short write still adds its part before
    // false is returned.
    const unsigned char* b = static_cast<const unsigned char*>(buffer);
    for (uint32_t i = 0; i < written; ++i)
        byteSum_ += b[i];
    return ok && written == count;
}

CDlgSelDir::CDlgSelDir(const char* title, const char* startFolder)
{
    title_.Assign(title ? title : "");
    start_.Assign(startFolder ? startFolder : "");
}

CDlgSelDir::~CDlgSelDir() = default;

// On a cancel, an empty path or a path over 256 characters, 2 is returned and path_ keeps its
// previous text.
int CDlgSelDir::DoModal()
{
    const std::optional<std::string> chosen = ui::ChooseFolder(title_.GetText(), start_.GetText());
    // The dialog keeps up to 256 characters; a longer path would name another folder.
    if (!chosen || chosen->empty() || chosen->size() > 256)
        return 2;
    path_.Clear();
    path_.AppendBytes(chosen->data(), static_cast<int>(chosen->size()));
    return 1;
}
