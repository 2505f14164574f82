#include "starter/files/languageload.h"

#include <optional>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "platform/clock.h"
#include "platform/files/file.h"
#include "platform/files/profile.h"
#include "starter/callcodes/callcodes_starter.h"
#include "tables/language/languagetable.h"
#include "ui/boxes/message_box.h"

namespace starter {

namespace {

// Takes the boxes of the load instead of showing them: they count as faults.
class CountedBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& request) override
    {
        ++shown;
        return ui::DefaultAnswer(request.type);
    }
    int shown = 0;
};

// An end of the process asked for during the load.
struct LoadEnded {};

// Whether "KVLokal.Ini" names the server folder of a network installation.
bool NamesServerFolder(const char* kvLokalIni)
{
    char server[8] = {};
    platform::GetPrivateProfileString("Korvandi", "ServerOrdner", "", server, sizeof server, kvLokalIni);
    return server[0] != 0;
}

}  // namespace

bool StarterLanguageLoader::Load(int32_t extraCount, const char* configFile, const char* section)
{
    std::string dir = folder_.empty() ? "$:$\\" : folder_;
    if (dir.back() != '\\' && dir.back() != '/')
        dir += dir[0] == '/' ? '/' : '\\';
    CStr200 table((dir + tables::kLanguageTableFile).c_str());
    CStr200 netzIni((dir + "Netz.Ini").c_str());
    CStr200 kvLokalIni((dir + "KVLokal.Ini").c_str());
    ExpandPathPlaceholders(table);
    ExpandPathPlaceholders(netzIni);
    ExpandPathPlaceholders(kvLokalIni);

    bool usable = false;
    bool tell = true;
    switch (platform::GetFileKind(table.GetText())) {
        case platform::FileKind::kMissing:
            // A cloud folder ("KVLokal.Ini" naming no server folder) gets its
            // table with the download: until then the built-in texts serve.
            tell = FileExists(netzIni.GetText()) ||
                   (FileExists(kvLokalIni.GetText()) && NamesServerFolder(kvLokalIni.GetText()));
            break;
        case platform::FileKind::kFolder:
        case platform::FileKind::kOther:
            break;
        case platform::FileKind::kRegular: {
            // The engine's own boxes are counted instead of shown, and an end of
            // the process it asks for (a table damaged beyond opening) comes back
            // here as a failed load.
            CountedBoxes counted;
            ui::MessageBoxBackend* before = ui::SetMessageBoxBackend(&counted);
            const platform::SystemHooks hooks = platform::CurrentSystemHooks();
            platform::SystemHooks catching = hooks;
            catching.exitProcess = [](uint32_t, bool) { throw LoadEnded{}; };
            platform::SetSystemHooks(catching);
            base::LanguageLoadResult result;
            bool loaded = false;
            try {
                loaded = tables::LoadLanguageTable(extraCount, configFile, section,
                                                   folder_.empty() ? nullptr : folder_.c_str(), &result,
                                                   tables::LanguageTableUse::kPrivateCopy);
            } catch (const LoadEnded&) {
                loaded = false;
            }
            platform::SetSystemHooks(hooks);
            ui::SetMessageBoxBackend(before);
            // A table that holds no text at all is no table of texts either.
            usable = loaded && counted.shown == 0 && result.records > 0;
            break;
        }
    }
    if (usable)
        return true;
    base::LanguagePool_LoadBuiltIn(builtIn_);
    if (tell) {
        CStr1000 text(kLanguageFileUnusableText);
        text.SubstArgs(table.GetText());
        ShowInfoBox(text.GetText(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_StarterLanguageFile)), 0, 0);
    }
    return true;
}

}  // namespace starter
