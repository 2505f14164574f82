#include "base/folders/folders.h"

#include <cstring>
#include <string>

#include "base/strings/fold.h"

base::FolderTableRec FolderTable;

namespace {

int FolderIndex(char c)
{
    for (int i = 0; i < base::kFolderCount; ++i)
        if (base::kFolderPlaceholders[i] == c)
            return i;
    return -1;
}

// Stores a composed path back into the 200-character text, or refuses it.
bool StoreOrRefuse(CStr200& path, const std::string& s)
{
    if (s.size() > static_cast<size_t>(CStr200::kCapacity)) {
        path.Clear();
        return false;
    }
    path.Clear();
    path.AppendBytes(s.data(), static_cast<int>(s.size()));
    return true;
}

}  // namespace

bool base::IsFolderPlaceholder(char c) { return FolderIndex(c) >= 0; }

base::FolderEntry* base::FindFolderEntry(char placeholder)
{
    const int i = FolderIndex(placeholder);
    return i < 0 ? nullptr : &FolderTable.entries[i];
}

bool base::SetFolderEntry(char placeholder, uint8_t drive, const char* path)
{
    base::FolderEntry* e = base::FindFolderEntry(placeholder);
    if (!e || (path && std::strlen(path) > static_cast<size_t>(CStr200::kCapacity)))
        return false;
    e->path.Assign(path ? path : "");
    e->drive = drive;
    return true;
}

void base::AppendFolder(CStr200& out, char placeholder)
{
    const base::FolderEntry* e = base::FindFolderEntry(placeholder);
    if (!e)
        return;
    const unsigned char d = e->drive;
    if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) {
        out.AppendChar(static_cast<char>(d));
        out.AppendChar(':');
    }
    out.AppendStr(e->path);
}

void base::ResetFolderTable()
{
    for (base::FolderEntry& e : FolderTable.entries) {
        e.path.Clear();
        e.drive = 0;
    }
}

bool ExpandPathPlaceholders(CStr200& path)
{
    std::string in(path.GetText(), static_cast<size_t>(path.Length()));

    // A drive: a placeholder stands for its folder's letter.
    if (in.size() >= 2 && in[1] == ':') {
        const base::FolderEntry* e = base::FindFolderEntry(in[0]);
        const unsigned char letter = ToUpperAnsi(e ? e->drive : static_cast<unsigned char>(in[0]));
        if (letter >= 'A' && letter <= 'Z')
            in[0] = static_cast<char>(letter);
        else
            in.erase(0, 2);
    }

    // The first occurrence of each placeholder in the path itself (not in a
    // folder text put in for another one) becomes '\' folder '\'.
    std::string out;
    out.reserve(in.size() + 64);
    bool used[base::kFolderCount] = {};
    for (char c : in) {
        const int i = FolderIndex(c);
        if (i < 0 || used[i]) {
            out += c;
            continue;
        }
        used[i] = true;
        const CStr200& folder = FolderTable.entries[i].path;
        out += '\\';
        out.append(folder.GetText(), static_cast<size_t>(folder.Length()));
        out += '\\';
    }

    // A network path: the path itself begins with "\\", or it begins with a
    // placeholder whose folder does (a program started from a share). A local
    // folder without a drive ("\Extra\") put in at the start also yields two
    // backslashes there, which do not make it a network path.
    bool network = in.size() >= 2 && in[0] == '\\' && in[1] == '\\';
    if (!in.empty()) {
        const int first = FolderIndex(in[0]);
        if (first >= 0) {
            const CStr200& folder = FolderTable.entries[first].path;
            network = folder.GetAt(0) == '\\' && folder.GetAt(1) == '\\';
        }
    }
    std::string collapsed;
    collapsed.reserve(out.size() + 1);
    if (network)
        collapsed += '\\';
    for (char c : out) {
        if (c == '\\' && !collapsed.empty() && collapsed.back() == '\\' && !(network && collapsed.size() == 1))
            continue;
        collapsed += c;
    }
    return StoreOrRefuse(path, collapsed);
}

bool ResolveRelativePath(CStr200& path)
{
    if (path.GetAt(0) != '.')
        return true;
    CStr200 baseText;
    base::AppendFolder(baseText, base::kFolderBase);
    std::string base(baseText.GetText(), static_cast<size_t>(baseText.Length()));
    std::string_view rest(path.GetText(), static_cast<size_t>(path.Length()));

    // The part of the base that a "..\" may not climb above: "X:\" or "\".
    size_t root = 0;
    if (base.size() >= 2 && base[1] == ':')
        root = 2;
    if (base.size() > root && base[root] == '\\')
        ++root;

    for (;;) {
        if (rest.starts_with(".\\")) {
            rest.remove_prefix(2);
        } else if (rest.starts_with("..\\")) {
            rest.remove_prefix(3);
            if (base.size() > root) {
                if (base.back() == '\\')
                    base.pop_back();
                const size_t cut = base.rfind('\\');
                base.resize(cut == std::string::npos || cut < root ? root : cut + 1);
            }
        } else {
            break;
        }
    }
    if (!base.empty() && base.back() != '\\' && base.size() > root)
        base += '\\';
    base.append(rest);
    return StoreOrRefuse(path, base);
}
