#include "tables/language/languagetable.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/message.h"
#include "base/startup/globals.h"
#include "platform/clock.h"
#include "platform/files/copybatch.h"
#include "platform/files/file.h"
#include "platform/files/filetime.h"
#include "platform/files/folder.h"
#include "platform/files/profile.h"
#include "platform/processes/sysinfo.h"
#include "platform/text/cp1252.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/extras/extras.h"
#include "tables/language/callcodes_language.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "ui/boxes/message_box.h"

namespace {

uint8_t g_loadedLanguage = 255;
uint8_t g_variant = 0;
tables::LanguageChoice g_choice;
// The record buffer the open table reads into (null while none is open).
LanguageRecord* g_record = nullptr;

constexpr const char* kLanguageCodes[base::kLanguageCount] = {
    "DE", "NL", "EN", "FR", "PT", "ES", "IT", "EL", "SQ", "BG", "SR", "HR", "SL", "RO", "HU",
    "SK", "CS", "UK", "PL", "LT", "LV", "ET", "RU", "FI", "NO", "SV", "DA", "EO", "D2"};

uint8_t UpperAscii(char c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// The key name with the session suffix.
std::string SessionKey(const char* key)
{
    std::string k = key;
    if (SessionNr >= 1)
        k += std::to_string(SessionNr);
    return k;
}

std::string ReadProfile(const char* file, const char* section, const char* key)
{
    char buf[201] = {};
    platform::GetPrivateProfileString(section, SessionKey(key).c_str(), "", buf, sizeof buf, file);
    return buf;
}

// The text of language L for the pool, or nothing when L has none.
bool RecordText(const LanguageRecord& r, int L, CStr1000& s)
{
    s.Clear();
    return LanguageTextOfRecord(r, s, L);
}

}  // namespace

LanguageRecord::LanguageRecord()
{
    std::memset(bytes + tables::kLangOffStamps, 0, tables::kLanguageRecordSize - tables::kLangOffStamps);
}

uint32_t LanguageRecord::LfdNr() const
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void LanguageRecord::SetLfdNr(uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(n >> (8 * i));
}

void LanguageRecord::SetText(int L, int k, const char* text)
{
    char* field = Text(L, k);
    const size_t cap = tables::kLangLenText[k - 1];
    std::memset(field, 0, cap);
    if (text)
        std::memcpy(field, text, strnlen(text, cap));
}

void LanguageRecord::SetComment(int L, const char* text)
{
    char* field = Comment(L);
    std::memset(field, 0, tables::kLangLenComment);
    if (text)
        std::memcpy(field, text, strnlen(text, tables::kLangLenComment));
}

uint8_t& LanguageVariant() { return g_variant; }
uint8_t& tables::LoadedLanguage() { return g_loadedLanguage; }

bool DefineLanguageTable(LanguageRecord& record, const char* folder, bool quiet)
{
    record.Clear();
    g_record = &record;
    DB_Tabelle(tables::kLanguageTableFile, tables::kLanguageTableTitle, nullptr, nullptr, 1, 1);
    DB_Strukturversion(3);
    DB_Feld("LfdNr U -6 HI LFDNR SI_SILang_2");
    DB_Feld("IDBezeich S 40 VL_40 IA IN SI_SILang_1");
    DB_Feld("Status Y VLNOCOMP PROP_NICHT_ÜBERSETZT!|Übersetzt|Leer|Belegt|ÜBERARBEITUNG_ERFORDERLICH! VL");
    DB_Feld("MitSprachID B VL");
    for (int L = 0; L < base::kLanguageCount; ++L) {
        DB_Feld("L^Text1Geaend B", L);
        DB_Feld("L^Text2Geaend B", L);
        DB_Feld("L^Text3Geaend B", L);
        DB_Feld("L^Text4Geaend B", L);
        DB_Feld("L^KommentGeaend B", L);
        DB_Feld(L == 0 ? "L^Text1 M VL_127" : "L^Text1 M", L, 800);
        DB_Feld("L^Text2 M 200", L);
        DB_Feld("L^Text3 M 200", L);
        DB_Feld("L^Text4 M 200", L);
        DB_Feld(L == 0 ? "L^Komment M 300 VL" : "L^Komment M 300", L);
    }
    DB_SetTabProcs(nullptr, LanguageStatusProc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    DB_VLSekundaerIndex("SILang");
    const int r = DB_OpenByCode(record.bytes, tables::kLanguageRecordSize, DB_GiveCode(tables::kCC_LangOpen), 1000, 0,
                                65535, folder, quiet ? 1 : 0, 0, 1, 0, 0, 0, 0, 0, 0);
    if (r == tables::kOpenFailed) {
        g_record = nullptr;
        return false;
    }
    return true;
}

uint8_t LanguageIndex(const char* code)
{
    if (!code || !code[0] || !code[1])
        return 0;
    const char a = static_cast<char>(UpperAscii(code[0]));
    const char b = static_cast<char>(UpperAscii(code[1]));
    for (int i = 0; i < base::kLanguageCount; ++i)
        if (kLanguageCodes[i][0] == a && kLanguageCodes[i][1] == b)
            return static_cast<uint8_t>(i);
    if (a == 'D' && b == 'K')
        return 26;
    return 0;
}

tables::LanguageChoice ReadLanguageChoice(const char* file, const char* section)
{
    tables::LanguageChoice c;
    if (file && section) {
        CStr200 a(ReadProfile(file, section, "LandA").c_str());
        if (a.IsEmpty())
            a.Assign("D");
        a.MakeUpper();
        c.languageA = LanguageIndex(a.GetText());
        CStr200 b(ReadProfile(file, section, "LandB").c_str());
        b.MakeUpper();
        c.languageB = LanguageIndex(b.GetText());
        const std::string v = ReadProfile(file, section, "Variante");
        if (!v.empty() && v[0] >= '1' && v[0] <= '3')
            c.variant = static_cast<uint8_t>(v[0] - '0');
    }
    g_choice = c;
    g_variant = c.variant;
    base::LanguagePool_SetLanguages(c.languageA, c.languageB);
    return c;
}

bool LanguageTextOfRecord(const LanguageRecord& record, CStr1000& s, int L)
{
    if (L < 0 || L >= base::kLanguageCount)
        return false;
    const int v = g_variant;
    if (v >= 1 && v <= 3 && record.HasText(L, v + 1)) {
        const char* text = record.Text(L, v + 1);
        if (text[0] != '$')
            s.AppendEscaped(text, static_cast<int>(record.TextLength(L, v + 1)));
        return true;
    }
    if (!record.HasText(L, 1))
        return false;
    s.AppendEscaped(record.Text(L, 1), static_cast<int>(record.TextLength(L, 1)));
    return true;
}

int32_t LanguageStatusProc(void* recordBytes, uint16_t, int32_t)
{
    if (!recordBytes || g_loadedLanguage == 255 || g_loadedLanguage >= base::kLanguageCount)
        return 1;
    LanguageRecord& r = *static_cast<LanguageRecord*>(recordBytes);
    const int L = g_loadedLanguage;
    if (L == 0) {
        if (!r.HasText(0, 1))
            r.Status() = tables::kLangStatusEmpty;
        else if (r.Mark(0, 0))
            r.Status() = tables::kLangStatusRevise;
        else
            r.Status() = tables::kLangStatusSet;
        return 1;
    }
    r.Status() = tables::kLangStatusTranslated;
    for (int k = 1; k <= 4; ++k)
        if (r.HasText(0, k) && !r.HasText(L, k))
            r.Status() = tables::kLangStatusNotTranslated;
    if (r.Status() == tables::kLangStatusTranslated && r.Mark(L, 0))
        r.Status() = tables::kLangStatusRevise;
    return 1;
}

namespace {

// The records of the open language table for LanguageTable::LoadAll, in the
// order of its main index (the table current and its access taken).
class TableRecords : public base::LanguageRecordSource {
public:
    explicit TableRecords(const LanguageRecord& record) : record_(record) {}

    bool Next() override
    {
        if (!started_) {
            started_ = true;
            DB_FirstByCode(DB_GiveCode(tables::kCC_LangFirst));
            if (DB_Status() != 0)
                return false;
            got_ = DB_Get(0, 0, DB_GiveCode(tables::kCC_LangGet));
            return got_ == 1;
        }
        if (got_ != 1)
            return false;
        got_ = DB_NextGet(0, 0, DB_GiveCode(tables::kCC_LangNextGet));
        return got_ == 1 && DB_Status() == 0;
    }
    uint32_t Number() const override { return record_.LfdNr(); }
    bool IsChain() const override { return record_.bytes[tables::kLangOffMitSprachID] != 0; }
    bool Text(int L, CStr1000& s) const override { return RecordText(record_, L, s); }

private:
    const LanguageRecord& record_;
    bool started_ = false;
    int got_ = 0;
};

// Fills the pool from every record of the open language table (emptied first);
// numbers of 5000 and above only when extraCount is not 0.
base::LanguageLoadResult LoadOpenTable(int32_t extraCount)
{
    g_loadedLanguage = 255;
    base::LanguagePool_Reset();
    base::LanguagePool_SetLanguages(g_choice.languageA, g_choice.languageB);
    if (!g_record)
        return {};
    LanguageTable& t = base::TheLanguageTable();
    const uint8_t A = t.languageA;
    base::LanguageLoadResult result;
    {
        DB_UseObj use =
            DB_UseObj::DB_UseObj_Name(tables::kLanguageTableName, nullptr,
                                      CallCodeRec::CallCodeRec_Code(DB_GiveCode(tables::kCC_LangUseByName), 0, 0));
        use.PerformanceLock();
        TableRecords records(*g_record);
        result = t.LoadAll(extraCount, records);
    }
    g_loadedLanguage = A;
    return result;
}

}  // namespace

namespace {

// `privateCopy`: the folder holds a private copy, which goes with the load.
bool LoadFrom(int32_t extraCount, const char* configFile, const char* section, const char* folder,
              base::LanguageLoadResult* result, bool privateCopy)
{
    const bool hadCurrent = storage::Dict().DBI_AktTabelle < storage::Dict().DBI_AnzahlTabellen;
    std::optional<DB_UseObj> hold;
    if (hadCurrent)
        hold.emplace(DB_GiveCode(tables::kCC_LangHoldCurrent));
    auto record = std::make_unique<LanguageRecord>();
    bool defined = false;
    {
        // The open of a private copy writes its index files, which go with the
        // load as well: those writes need not wait for the disk. Only the open
        // runs so; the held table's access keeps the setting's durability.
        std::optional<storage::ScratchFiles> scratch;
        if (privateCopy)
            scratch.emplace();
        defined = DefineLanguageTable(*record, folder);
    }
    if (!defined)
        return false;
    const uint16_t nr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    ReadLanguageChoice(configFile, section);
    base::TheLanguageTable().initialSize =
        extraCount == 0 ? tables::kLanguagePoolInitialNoExtra : tables::kLanguagePoolInitial;
    const base::LanguageLoadResult r = LoadOpenTable(extraCount);
    if (result)
        *result = r;
    storage::Dict().DBI_AktTabelle = nr;
    DB_CloseByCode(0, 0, DB_GiveCode(hadCurrent ? tables::kCC_LangCloseAfterLoad : tables::kCC_LangCloseNoCurrent), 0);
    g_record = nullptr;
    return true;
}

constexpr const char* kPrivatePrefix = "kv-texts-";

// Removes from an open private copy's folder what a load puts there: the copy,
// the index files the open made beside it, and the temporary file of a copy that
// was cut short. Read-only files go as well: a load that ended before it made
// its copy writable leaves a read-only one.
void RemoveCopyFiles(platform::Folder& f)
{
    std::vector<std::string> doomed;
    f.ForEachName([&](const std::string& name, bool isFolder) {
        if (!isFolder && (name == tables::kLanguageTableFile || name == "KorvSRes.IDX" || name == "SILang.IDX" ||
                          platform::IsCopyTempName(name)))
            doomed.push_back(name);
    });
    for (const std::string& name : doomed)
        f.RemoveHostFile(name);
}

// Removes a private copy's folder (a host path ending in '/') with what a load
// puts there.
void RemoveCopyFolder(const std::string& folder)
{
    {
        platform::Folder f;
        if (f.Open(folder))
            RemoveCopyFiles(f);
    }
    platform::RemoveDirectory(folder.substr(0, folder.size() - 1));
}

// Whether a host name starts with the private copies' prefix, without regard to
// case (the prefix is ASCII, so UTF-8 and CP1252 names compare alike).
bool HasPrivatePrefix(std::string_view name)
{
    const std::string_view prefix = kPrivatePrefix;
    return name.size() >= prefix.size() && platform::Cp1252EqualNoCase(name.substr(0, prefix.size()), prefix);
}

// A process that the open of a damaged table ended at once left its copy behind:
// copies older than ten minutes are no load's any more and are removed. The
// temporary folder is read once, by name only; just the copies' folders are
// looked at. A link that bears the name is no copy and is left alone, as is what
// it leads to.
void RemoveStaleCopies(const std::string& temp)
{
    platform::Folder tempFolder;
    if (!tempFolder.Open(temp))
        return;
    std::vector<std::string> candidates;
    tempFolder.ForEachName([&](const std::string& name, bool isFolder) {
        if (isFolder && HasPrivatePrefix(name))
            candidates.push_back(name);
    });
    if (candidates.empty())
        return;
    const platform::FileTime limit = platform::GetSystemTimeAsFileTime() - 600 * platform::kFileTimeUnitsPerSecond;
    for (const std::string& name : candidates) {
        platform::Folder copy;
        platform::FolderEntryInfo info;
        if (!copy.OpenChild(tempFolder, name) || !tempFolder.StatHost(name, info) || info.lastWriteTime >= limit)
            continue;
        RemoveCopyFiles(copy);
        copy.Close();
        platform::RemoveDirectory(temp + platform::Utf8ToCp1252(name));
    }
}

// A folder of its own below the temporary folder (host path ending in '/'), or
// empty when none could be made.
std::string MakePrivateFolder()
{
    const std::string temp = platform::GetTempPath();
    RemoveStaleCopies(temp);
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%08x", kPrivatePrefix, platform::Random32());
        const std::string folder = temp + name;
        // The name is new: the temporary folder is not read for other cases of it.
        if (platform::CreateDirectory(folder, true))
            return folder + "/";
    }
    return {};
}

// Removes a private copy and the index files the open made beside it when the
// load is done, also when it is left by an exception (an end of the process
// that a caller's exit hook turns into one); while the copy is in use it is an
// exit removal of the platform layer, so that a process that ends meanwhile, even
// at once (the open of a damaged table) or on a console signal, takes it along.
// Only a process killed outright leaves it to RemoveStaleCopies of a later load.
class PrivateCopy {
public:
    explicit PrivateCopy(std::string folder)
        : folder_(std::move(folder)), removal_(platform::AddExitRemovalPath(folder_))
    {
    }
    ~PrivateCopy()
    {
        platform::DropExitRemoval(removal_);
        RemoveCopyFolder(folder_);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

private:
    std::string folder_;
    uint32_t removal_;
};

}  // namespace

bool tables::LoadLanguageTable(int32_t extraCount, const char* configFile, const char* section, const char* folder,
                               base::LanguageLoadResult* result, LanguageTableUse use)
{
    if (use == LanguageTableUse::kInPlace)
        return LoadFrom(extraCount, configFile, section, folder, result, false);

    std::string dir = folder && *folder ? folder : "$:$\\";
    if (dir.back() != '\\' && dir.back() != '/')
        dir += dir[0] == '/' ? '/' : '\\';
    CStr200 source((dir + tables::kLanguageTableFile).c_str());
    if (!ExpandPathPlaceholders(source) || !FileExists(source.GetText()))
        return true;  // no installation here: the texts stay unloaded
    const std::string privateFolder = MakePrivateFolder();
    // The copy lives only while the texts load and goes with the process: it is
    // not flushed to the disk (on a busy disk the flush costs more than the load).
    // The open writes to it, so it is made writable even when the installation's
    // table is read-only.
    const std::string copy = privateFolder + tables::kLanguageTableFile;
    if (privateFolder.empty() || !platform::CopyFile(source.GetText(), copy, false, false) ||
        !platform::SetFileAttributes(copy, platform::kAttrNormal)) {
        if (!privateFolder.empty())
            RemoveCopyFolder(privateFolder);
        return LoadFrom(extraCount, configFile, section, dir.c_str(), result, false);
    }
    const PrivateCopy removal(privateFolder);
    return LoadFrom(extraCount, configFile, section, privateFolder.c_str(), result, true);
}

bool tables::LanguageTableLoader::Load(int32_t extraCount, const char* configFile, const char* section)
{
    return LoadLanguageTable(extraCount, configFile, section, folder_.empty() ? nullptr : folder_.c_str(), nullptr,
                             use_);
}

void tables::EscapeLanguageText(const char* text, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return;
    std::string s;
    const std::string in = text ? text : "";
    size_t first = in.find_first_not_of(' ');
    if (first == std::string::npos)
        first = in.size();
    size_t end = in.find_last_not_of(' ');
    end = end == std::string::npos ? in.size() : end + 1;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            s += "\\n";
            ++i;
        } else if (c == ' ' && i + 1 < in.size() && in[i + 1] == '\t') {
            s += "\\t";
            ++i;
        } else if (c == '\t') {
            s += "\\t";
        } else if (c == ' ' && (i < first || i >= end)) {
            s += '~';
        } else {
            s += c;
        }
    }
    // Cut at whole escapes.
    size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
    if (n < s.size() && n > 0 && s[n - 1] == '\\')
        --n;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}
