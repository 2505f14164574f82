// The launcher's language texts. The table "KorvSRes.IDA" of its own folder is
// read through a private copy (tables::LanguageTableLoader). Without a usable
// table the German texts built into the program take its place, so that every
// box of the start finds its texts:
//   - no table in a folder without an installation, or in a cloud folder
//     ("KVLokal.Ini" naming no "ServerOrdner": the table comes with the
//     download): silently;
//   - no table in a network installation ("Netz.Ini" beside it, or a
//     "KVLokal.Ini" that names the server folder), a
//     table that is no regular file (never opened: a FIFO would block), or one
//     whose load fails, reports a fault or would end the process (cut short,
//     damaged): one box that names the file, instead of the load's own
//     messages and end.
// The load never ends the process: the start goes on with the built-in texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/language/language.h"
#include "base/startup/startup.h"

namespace starter {

// The box of a table that cannot be used; %1 is its path.
inline constexpr const char* kLanguageFileUnusableText =
    "Die Sprachdatei '%1' fehlt oder ist beschädigt.\n\nDie Texte werden in Deutsch angezeigt.";

class StarterLanguageLoader : public base::LanguageTextLoader {
public:
    // `folder`: the folder of the table (empty: the launcher's own, the default
    // data folder); `builtIn`: the texts without a table.
    StarterLanguageLoader(std::string folder, std::span<const base::BuiltInText> builtIn)
        : folder_(std::move(folder)), builtIn_(builtIn)
    {
    }
    // Always true: a table that cannot be used leaves the built-in texts.
    bool Load(int32_t extraCount, const char* configFile, const char* section) override;

private:
    std::string folder_;
    std::span<const base::BuiltInText> builtIn_;
};

}  // namespace starter
