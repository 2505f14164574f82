// The field-definition language of masks.
//
// A definition is a field name (DB_MFeldByName) followed by blank-separated
// tokens, read by the definition-token reader ('...' holds blanks; '~' and '§'
// become the mask's repeat and second numbers when those are 0 or more) and
// upper-cased ('ß' becomes "SS") before they are compared, so keywords are
// case-insensitive and match whole tokens only. In the order in which a token is
// tested:
//   digits            the page (0 the main page, 1..32 a sub-page)
//   HIDE NA NA_HIDE NA_NOENABLE NAI NAI_HIDE NAI_NOENABLE NAI_NODISABLE
//   NAI_NOSHOW FLAG NFLAG                     the NA kind
//   FNABKS NNA SFMUSS MPROC TRANSF LFF ZTERM FILIAL FILSTA FILKEY ACTION RTF
//   NOCOURIER HEX NOSTERN ALPHADAT NAUFW SFDBNORMAL PGDN TOPDOWN ZUKUNFT1
//   ZUKUNFT2 WHEEL VONBIS DROPFILES HBL NOSF   the kind, bytes and options
//   RBn               a radio group of n buttons (1..43): ids control id ..
//                     control id + n - 1
//   @?name, @=name    the flag field and the text-source field
//   ?cond, !cond      a lock condition that disables or hides
// A lock condition is [mode][first][-second | ,second][; or :]target: mode
// '+' or '#' (1, differs), '-' or '=' (0, equals), '<' (2), '>' (3), else 0;
// the target is AL2 (the lock group), ALL (every following field), ZDBn, ZPBn,
// TXTn, HWTn, RHTn, BTXn (a button of a group) or a field name.
//
// Failures, each an error box with its number line and a call code on the
// mask's chain:
// 501 a bad number (a bad page or radio count is refused; a bad radio count
// counts as 2), 502 an unknown token (the rest is still read), 503 a name that
// names no field (nothing defined), 505 no key field of a linked table before a
// field that needs one, 508 the mask's capacity reached (nothing defined), and
// the duplicate-id boxes.
#include <cstring>
#include <string>

#include "base/format/numtext.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "base/strings/digits.h"
#include "base/strings/fold.h"
#include "dialogs/masks/callcodes_masks.h"
#include "dialogs/masks/definition/maske.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"

using namespace dialogs;

namespace {

// A name folded the way field identifiers are stored.
std::string FoldName(const char* name)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char folded[2];
        out.append(reinterpret_cast<const char*>(folded), static_cast<size_t>(SortFold(*p, folded)));
    }
    return out;
}

// Looks a folded name up without a message: "T->F", "T.F" or a field of the
// current table.
bool FindField(const std::string& folded, uint32_t& field)
{
    std::string tablePart;
    std::string fieldPart = folded;
    size_t at = folded.find("->");
    size_t skip = 2;
    if (at == std::string::npos) {
        at = folded.find('.');
        skip = 1;
    }
    uint16_t table = storage::Dict().DBI_AktTabelle;
    if (at != std::string::npos) {
        if (at > static_cast<size_t>(storage::kMaxTableNamePart))
            return false;
        table = DB_SucheTabelle(folded.substr(0, at).c_str());
        fieldPart = folded.substr(at + skip);
    }
    if (!storage::IsDefinedTable(table) || fieldPart.empty())
        return false;
    const TabDef& t = Tab(table);
    for (uint32_t f = t.firstField; storage::OwnsField(t, f); ++f)
        if (DBI_StringBufferEquals16(Feld(f).identifier, fieldPart.c_str())) {
            field = f;
            return true;
        }
    return false;
}

const char* Label(uint32_t field)
{
    const char* text = DBI_StringBufferText(Feld(field).label);
    return text ? text : "";
}

uint16_t TableOf(uint32_t field)
{
    const uint16_t t = DB_TabNrVonFeld(field);
    return t < base::kNoTable ? t : storage::Dict().DBI_AktTabelle;
}

using base::IsDigit;

// Reads the digits at s[i]; false (and i past them) when the number exceeds max.
bool ReadNumber(const std::string& s, size_t& i, uint32_t max, uint32_t& value)
{
    uint64_t v = 0;
    bool ok = i < s.size() && IsDigit(s[i]);
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        if (v > max) {
            ok = false;
            v = max + 1;
        }
    }
    value = ok ? static_cast<uint32_t>(v) : 0;
    return ok;
}

// The keywords that set one thing.
enum class Sets { kNa, kOption, kKind, kNna, kMproc, kZterm, kFilial, kFilsta };
struct Keyword {
    const char* word;
    Sets sets;
    uint32_t value;
};
constexpr Keyword kKeywords[] = {
    {"HIDE", Sets::kNa, kNaHide},
    {"FNABKS", Sets::kKind, 1},
    {"NA", Sets::kNa, kNaNA},
    {"NA_HIDE", Sets::kNa, kNaNAHide},
    {"NA_NOENABLE", Sets::kNa, kNaNANoEnable},
    {"NAI", Sets::kNa, kNaNAI},
    {"NAI_HIDE", Sets::kNa, kNaNAIHide},
    {"NAI_NOENABLE", Sets::kNa, kNaNAINoEnable},
    {"NAI_NODISABLE", Sets::kNa, kNaNAINoDisable},
    {"NAI_NOSHOW", Sets::kNa, kNaNAINoShow},
    {"FLAG", Sets::kNa, kNaFlag},
    {"NFLAG", Sets::kNa, kNaNFlag},
    {"NNA", Sets::kNna, 1},
    {"SFMUSS", Sets::kOption, kOptSFMUSS},
    {"MPROC", Sets::kMproc, 1},
    {"TRANSF", Sets::kOption, kOptTRANSF},
    {"LFF", Sets::kOption, kOptLFF},
    {"ZTERM", Sets::kZterm, 1},
    {"FILIAL", Sets::kFilial, 1},
    {"FILSTA", Sets::kFilsta, 1},
    {"FILKEY", Sets::kOption, kOptFILKEY},
    {"ACTION", Sets::kOption, kOptACTION},
    {"RTF", Sets::kOption, kOptRTF},
    {"NOCOURIER", Sets::kOption, kOptNOCOURIER},
    {"HEX", Sets::kOption, kOptHEX},
    {"NOSTERN", Sets::kOption, kOptNOSTERN},
    {"ALPHADAT", Sets::kOption, kOptALPHADAT},
    {"NAUFW", Sets::kOption, kOptNAUFW},
    {"SFDBNORMAL", Sets::kOption, kOptSFDBNORMAL},
    {"PGDN", Sets::kOption, kOptPGDN},
    {"TOPDOWN", Sets::kOption, kOptTOPDOWN},
    {"ZUKUNFT1", Sets::kOption, kOptZUKUNFT1},
    {"ZUKUNFT2", Sets::kOption, kOptZUKUNFT2},
    {"WHEEL", Sets::kOption, kOptWHEEL},
    {"VONBIS", Sets::kOption, kOptVONBIS},
    {"DROPFILES", Sets::kOption, kOptDROPFILES},
    {"HBL", Sets::kOption, kOptHBL},
    {"NOSF", Sets::kOption, kOptNOSF},
};

// The button groups a lock condition can name.
struct ButtonGroup {
    const char* token;
    uint16_t firstId;
    uint16_t lastIndex;
    uint16_t badNumberCode;
};
constexpr ButtonGroup kGroups[] = {
    {"ZDB", kFirstSubPageButton, 32, kCC_MFeldLockZDB}, {"ZPB", kFirstProcButton, 303, kCC_MFeldLockZPB},
    {"TXT", kFirstTxtButton, 39, kCC_MFeldLockTXT},     {"HWT", kFirstHwtButton, 119, kCC_MFeldLockHWT},
    {"RHT", kFirstRhtButton, 47, kCC_MFeldLockRHT},     {"BTX", kFirstBtxButton, 10, kCC_MFeldLockBTX},
};

std::string Replace(std::string text, const char* mark, const char* by)
{
    const size_t at = text.find(mark);
    if (at != std::string::npos)
        text.replace(at, std::strlen(mark), by);
    return text;
}

}  // namespace

void CMaske::DB_MFeldByName(const char* definition, uint16_t controlId, uint16_t vlId)
{
    CStr2000 name;
    const char* cursor = definition ? definition : "";
    NextDefinitionToken(name, cursor, repeatNumber, secondNumber);
    uint32_t field = 0;
    if (!FindField(FoldName(name.GetText()), field)) {
        ShowErrorNumber(503, 1, Ctx(kCC_MFeldNotFound), name.GetText());
        return;
    }
    DB_MFeld(field, cursor, controlId, vlId);
}

void CMaske::DB_MFeld(uint32_t field, const char* definition, uint16_t controlId, uint16_t vlId)
{
    if (field >= storage::Dict().fieldCount) {
        ShowErrorNumber(503, 1, Ctx(kCC_MFeldNotFound), Ctx(kCC_MFeldNotFound).NumberText(field));
        return;
    }
    if (fieldCount >= fieldCapacity) {
        ShowErrorNumber(508, 1, Ctx(kCC_MFeldFull));
        return;
    }
    const uint16_t pos = fieldCount++;
    Maskenfeld& f = fields_[pos];
    f = Maskenfeld{};
    f.table = TableOf(field);
    f.field = field;
    f.page = currentDefPage;
    f.tabPage = static_cast<uint8_t>(currentDefTabPage);
    f.controlId = controlId;
    f.vlId = vlId;
    if (allReadOnly)
        f.options |= kOptReadOnly;
    for (uint16_t id : {controlId, vlId}) {
        if (!id)
            continue;
        if (id < lowestId)
            lowestId = id;
        if (id < kCountedIdLimit && id > highestId)
            highestId = id;
    }

    // Entries that waited for this field.
    for (MaskLockEntry& e : locks_) {
        if (e.resolved || e.target != field)
            continue;
        if ((e.flags & kLockSemicolon) && (f.options & kOptRTF))
            continue;
        if ((e.flags & kLockColon) && !(f.options & kOptRTF))
            continue;
        e.target = pos;
        e.resolved = 1;
    }

    if (Feld(field).flags & storage::kFeldFlag_MTUSPRED)
        multiLanguage = 1;

    uint16_t parentTable = f.table;
    CStr2000 token;
    const char* cursor = definition ? definition : "";
    for (;;) {
        while (*cursor == ' ')
            ++cursor;
        if (!*cursor)
            break;
        NextDefinitionToken(token, cursor, repeatNumber, secondNumber);
        if (token.IsEmpty())
            continue;
        // Messages show the token as written.
        const std::string written(token.GetText(), static_cast<size_t>(token.Length()));
        token.MakeUpper();
        const std::string s(token.GetText(), static_cast<size_t>(token.Length()));
        Maskenfeld& g = fields_[pos];  // AddLockField does not move the array

        if (IsDigit(s[0])) {
            size_t i = 0;
            uint32_t page = 0;
            if (!ReadNumber(s, i, kMaxSubPages, page) || i != s.size())
                ShowErrorNumber(501, 1, Ctx(kCC_MFeldPage), written.c_str());
            else
                g.page = static_cast<uint8_t>(page);
            continue;
        }
        const Keyword* kw = nullptr;
        for (const Keyword& k : kKeywords)
            if (s == k.word) {
                kw = &k;
                break;
            }
        if (kw) {
            switch (kw->sets) {
                case Sets::kNa:
                    g.naKind = static_cast<uint8_t>(kw->value);
                    break;
                case Sets::kOption:
                    g.options |= kw->value;
                    break;
                case Sets::kKind:
                    g.kind = static_cast<int32_t>(kw->value);
                    break;
                case Sets::kNna:
                    g.nna = 1;
                    break;
                case Sets::kMproc:
                    g.mproc = 1;
                    break;
                case Sets::kZterm:
                    g.zterm = 1;
                    break;
                case Sets::kFilial:
                    g.filial = 1;
                    break;
                case Sets::kFilsta:
                    g.filsta = 1;
                    break;
            }
            continue;
        }
        if (s.compare(0, 2, "RB") == 0) {
            size_t i = 2;
            uint32_t n = 0;
            if (!ReadNumber(s, i, kMaxRadioButtons, n) || i != s.size() || n == 0) {
                ShowErrorNumber(501, 1, Ctx(kCC_MFeldRadioNumber), written.c_str());
                n = 2;
            }
            g.radioCount = static_cast<uint8_t>(n);
            if (static_cast<uint32_t>(controlId) + n > highestId)
                highestId = static_cast<uint32_t>(controlId) + n;
            continue;
        }
        if (s.compare(0, 2, "@?") == 0 || s.compare(0, 2, "@=") == 0) {
            uint32_t named = 0;
            const bool flag = s[1] == '?';
            if (FindField(FoldName(s.c_str() + 2), named)) {
                (flag ? g.flagField : g.textSourceField) = named;
                parentTable = TableOf(named);
            }
            continue;
        }
        if (s[0] == '?' || s[0] == '!') {
            ReadLockCondition(pos, s, written.c_str());
            continue;
        }
        ShowErrorNumber(502, 1, Ctx(kCC_MFeldUnknownToken), written.c_str());
    }

    // The parent field: the field that links the field's table into the mask.
    Maskenfeld& g = fields_[pos];
    g.parentField = kNoParentField;
    const FeldDef& d = Feld(field);
    if (d.linkedTable < base::kNoTable && DB_SucheSFFeld(f.table, field) != static_cast<int32_t>(field) &&
        !(g.options & kOptNOSF)) {
        for (uint16_t e = pos; e-- > 0;) {
            const FeldDef& ed = Feld(fields_[e].field);
            if (ed.linkedTable == d.linkedTable && (ed.flags2 & storage::kFeldFlag2_SFGroupHead)) {
                g.parentField = e;
                break;
            }
        }
        if (g.parentField == kNoParentField)
            ShowErrorNumber(505, 1, Ctx(kCC_MFeldNoParent), Label(field));
    }
    if (parentTable != mainTable)
        for (uint16_t e = pos; e-- > 0;)
            if (Feld(fields_[e].field).linkedTable == parentTable) {
                g.parentField = e;
                break;
            }

    CheckDuplicateIds(pos);
}

void CMaske::ReadLockCondition(uint16_t pos, const std::string& s, const char* token)
{
    const bool hide = s[0] == '!';
    size_t i = 1;
    uint8_t mode = 0;
    if (s.size() > 1) {
        switch (s[1]) {
            case '+':
            case '#':
                mode = 1, i = 2;
                break;
            case '-':
            case '=':
                mode = 0, i = 2;
                break;
            case '<':
                mode = 2, i = 2;
                break;
            case '>':
                mode = 3, i = 2;
                break;
            default:
                break;
        }
    }
    uint32_t first = 0, second = 0;
    if (i < s.size() && IsDigit(s[i]) && !ReadNumber(s, i, 0xFFFF, first))
        ShowErrorNumber(501, 1, Ctx(kCC_MFeldLockFirst), token);
    bool list = false;
    if (i < s.size() && (s[i] == '-' || s[i] == ',')) {
        list = s[i] == ',';
        ++i;
        if (i < s.size() && IsDigit(s[i]) && !ReadNumber(s, i, 0xFFFF, second))
            ShowErrorNumber(501, 1, Ctx(kCC_MFeldLockSecond), token);
    }
    uint8_t separator = 0;
    if (i < s.size())
        separator = s[i] == ';' ? 1 : s[i] == ':' ? 2 : 0;
    // Every character below 'A' (bytes of 128 and above among them) and '_'.
    while (i < s.size() &&
           (static_cast<unsigned char>(s[i]) < 'A' || static_cast<unsigned char>(s[i]) >= 128 || s[i] == '_'))
        ++i;
    const std::string rest = s.substr(i);
    const auto add = [&](uint32_t target, bool resolved, uint8_t sep, bool fieldTarget = false) {
        AddLockField(pos, target, mode, list, static_cast<uint16_t>(first), static_cast<uint16_t>(second), resolved,
                     hide, sep, fieldTarget);
    };
    if (rest.compare(0, 3, "AL2") == 0) {
        add(kLockGroup, false, 0);
        return;
    }
    if (rest.compare(0, 3, "ALL") == 0) {
        add(kLockAllFollowing, true, 0);
        return;
    }
    for (const ButtonGroup& group : kGroups) {
        if (rest.compare(0, 3, group.token) != 0)
            continue;
        size_t k = 3;
        uint32_t n = 0;
        if (!ReadNumber(rest, k, 0xFFFF, n)) {
            ShowErrorNumber(501, 1, Ctx(group.badNumberCode), token);
            n = 1;
        }
        if (n > 0 && n - 1 > group.lastIndex)
            n = 1;
        add(static_cast<uint32_t>(group.firstId) + n - 1, true, 0);
        return;
    }
    uint32_t target = 0;
    if (FindField(FoldName(rest.c_str()), target))
        add(target, false, separator, true);
}

void CMaske::CheckDuplicateIds(uint16_t pos)
{
    const Maskenfeld& f = fields_[pos];
    if (f.controlId == kExemptControlId)
        return;
    const bool newLinked = Feld(f.field).linkedTable < base::kNoTable;
    for (uint16_t e = 0; e < pos; ++e) {
        const Maskenfeld& E = fields_[e];
        if (E.page != f.page || E.controlId == kExemptControlId)
            continue;
        if (E.tabPage != f.tabPage && !newLinked && Feld(E.field).linkedTable >= base::kNoTable)
            continue;
        const auto same = [](uint16_t a, uint16_t b) { return a != 0 && a == b; };
        const char* type = nullptr;
        uint16_t id = 0;
        if (same(E.controlId, f.controlId))
            type = "Control-ID == Control-ID", id = f.controlId;
        else if (same(E.controlId, f.vlId))
            type = "Control-ID == VL-ID", id = f.vlId;
        else if (same(E.vlId, f.controlId))
            type = "VL-ID == Control-ID", id = f.controlId;
        else if (same(E.vlId, f.vlId) && !E.filial && !f.filial && !(f.options & kOptFILKEY) &&
                 f.vlId < kNoDuplicateCheckFrom)
            type = "VL-ID == VL-ID", id = f.vlId;
        else if (same(E.datenId, f.controlId))
            type = "Daten-ID == Control-ID", id = f.controlId;
        else if (same(E.datenId, f.vlId))
            type = "Daten-ID == VL-ID", id = f.vlId;
        else if (same(E.neuId, f.controlId))
            type = "Neu-ID == Control-ID", id = f.controlId;
        else if (same(E.neuId, f.vlId))
            type = "Neu-ID == VL-ID", id = f.vlId;
        else if (same(E.historieId, f.controlId))
            type = "Historie-ID == Control-ID", id = f.controlId;
        else if (same(E.historieId, f.vlId))
            type = "Historie-ID == VL-ID", id = f.vlId;
        if (!type)
            continue;
        std::string text = "Achtung doppelte Feld-IDC-Nummer: %1\n\n1. Feld=%2\n2. Feld=%3\n\nTyp=%4";
        text = Replace(text, "%1", Ctx(kCC_MFeldDuplicate).NumberText(id));
        text = Replace(text, "%2", Label(E.field));
        text = Replace(text, "%3", Label(f.field));
        text = Replace(text, "%4", type);
        ShowErrorBox(text.c_str(), Ctx(kCC_MFeldDuplicate), 0, 0);
        if (E.tabPage != currentDefTabPage) {
            std::string info =
                "Die IDC-Nummer ist identisch bei zwei SF-Feldern auf unterschiedlichen Tabulatorseiten:\n\n1. "
                "Feld=%1\n2. Feld=%2";
            info = Replace(info, "%1", Label(E.field));
            info = Replace(info, "%2", Label(f.field));
            ShowInfoBox(info.c_str(), Ctx(kCC_MFeldDuplicateTab), 0, 0);
        }
        return;
    }
}
