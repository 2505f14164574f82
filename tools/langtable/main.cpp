// Makes the language table from the text source:
//
//   kv_langtable SOURCE FOLDER
//   kv_langtable --builtin SOURCE FILE
//
// The second form writes the texts as C++ source instead (FILE), the program's
// built-in German texts (base::BuiltInText): each text as it is stored, in code
// page 1252, every byte outside printable ASCII as an octal escape.
//
// SOURCE is the text source (see tables/language/languagesource.h), FOLDER an
// existing host folder that receives "KorvSRes.IDA" (and the table's index
// files). Every fault of the source is listed on stderr with its line; any fault,
// and any message box the engine raises, ends the tool with exit code 1 and no
// table is left in FOLDER.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/startup/startup.h"
#include "platform/files/file.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "tables/language/languagesource.h"
#include "tables/language/languagetable.h"
#include "tables/structure/anker.h"
#include "ui/boxes/message_box.h"

namespace {

// Boxes go to stderr and count as faults.
class StderrBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& request) override
    {
        std::fprintf(stderr, "kv_langtable: %.*s\n", int(request.text.size()), request.text.data());
        ++shown;
        return ui::IDOK;
    }
    int shown = 0;
};

bool ReadSource(const std::string& path, std::string& out)
{
    platform::FileHandle h =
        platform::CreateFile(path, platform::kFileRead, platform::kShareRead, platform::kOpenExisting, 0);
    if (h == platform::kInvalidFileHandle)
        return false;
    uint64_t size = 0;
    bool ok = platform::GetFileSize(h, &size) && size < (64u << 20);
    if (ok) {
        out.resize(size);
        uint32_t got = 0;
        ok = size == 0 || (platform::ReadFile(h, out.data(), static_cast<uint32_t>(size), &got) && got == size);
    }
    platform::CloseFile(h);
    return ok;
}

// The C++ literal of a text in code page 1252.
std::string Literal(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += ch;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    return out + "\"";
}

int WriteBuiltIn(const char* sourcePath, const char* outPath)
{
    std::string text;
    if (!ReadSource(sourcePath, text)) {
        std::fprintf(stderr, "kv_langtable: cannot read %s\n", sourcePath);
        return 1;
    }
    const tables::LanguageSource source = tables::ParseLanguageSource(text);
    for (const std::string& e : source.errors)
        std::fprintf(stderr, "%s:%s\n", sourcePath, e.c_str());
    if (!source.errors.empty())
        return 1;
    std::string out =
        "// Made by the build from the German text source (kv_langtable --builtin).\n"
        "#include \"base/language/language.h\"\n\n"
        "namespace {\n\nconstexpr base::BuiltInText kTexts[] = {\n";
    for (const tables::LanguageSourceEntry& e : source.entries)
        out += "    {" + std::to_string(e.number) + ", " + Literal(e.text) + "},\n";
    out +=
        "};\n\n}  // namespace\n\n"
        "std::span<const base::BuiltInText> base::BuiltInGermanTexts() { return kTexts; }\n";
    std::FILE* f = std::fopen(outPath, "wb");
    if (!f) {
        std::fprintf(stderr, "kv_langtable: cannot write %s\n", outPath);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(outPath);
        std::fprintf(stderr, "kv_langtable: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--builtin") == 0)
        return WriteBuiltIn(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv_langtable SOURCE FOLDER | --builtin SOURCE FILE\n");
        return 2;
    }
    std::string text;
    if (!ReadSource(argv[1], text)) {
        std::fprintf(stderr, "kv_langtable: cannot read %s\n", argv[1]);
        return 1;
    }
    const tables::LanguageSource source = tables::ParseLanguageSource(text);
    for (const std::string& e : source.errors)
        std::fprintf(stderr, "%s:%s\n", argv[1], e.c_str());
    if (!source.errors.empty())
        return 1;

    static StderrBoxes boxes;
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    AllocDBIBuffers();
    // The table carries its structure anchor from the start, as every program that
    // opens it checks the structure.
    tables::InstallStructureCheck();
    std::string folder = argv[2];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const bool built = tables::BuildLanguageTable(folder.c_str(), source.entries);
    if (!built || boxes.shown != 0) {
        platform::DeleteFile(folder + tables::kLanguageTableFile);
        std::fprintf(stderr, "kv_langtable: the table could not be made\n");
        return 1;
    }
    std::printf("kv_langtable: %zu texts in %s%s\n", source.entries.size(), folder.c_str(), tables::kLanguageTableFile);
    return 0;
}
