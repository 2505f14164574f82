/*
 * Answers message boxes from a script file. The constructor reads the script once into
 * answer-and-part lines. Show takes the first unused line whose part the box text contains and
 * appends the box to the log. InstallScriptedBoxesFromSettings builds the object and registers it.
 * The lines' used flags carry over from box to box.
 */
#include "starter/boxscript.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/settings.h"

namespace starter {

int FileScriptedBoxes::ParseAnswer(const std::string& word)
{
    static const struct {
        const char* name;
        int answer;
    } kNames[] = {{"OK", ui::IDOK},         {"CANCEL", ui::IDCANCEL}, {"ABORT", ui::IDABORT}, {"RETRY", ui::IDRETRY},
                  {"IGNORE", ui::IDIGNORE}, {"YES", ui::IDYES},       {"NO", ui::IDNO}};
    for (const auto& n : kNames)
        if (word == n.name)
            return n.answer;
    int value = 0;
    // A word that is not an answer name counts as a number only when it is all decimal digits
    // within 1..7: "7" gives 7, while "8", "3x" and an empty word give 0.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < 1 || value > 7)
        return 0;
    return value;
}

FileScriptedBoxes::FileScriptedBoxes(const std::string& scriptHostPath, const std::string& logHostPath)
    : log_(logHostPath)
{
    std::ifstream in(scriptHostPath, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        // Drops the carriage return that lines of a CRLF file keep after getline.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const size_t tab = text.find('\t');
        const int answer = ParseAnswer(text.substr(0, tab));
        if (answer == 0)
            continue;
        // A line without a TAB is all answer word and gets an empty part, which every box text
        // contains, so it takes the next box that no earlier unused line matches.
        lines_.push_back({answer, tab == std::string::npos ? std::string() : text.substr(tab + 1)});
    }
}

int FileScriptedBoxes::Show(const ui::BoxRequest& request)
{
    const std::string text(request.text);
    int answer = ui::DefaultAnswer(request.type);
    for (Line& line : lines_) {
        if (!line.used && text.find(line.part) != std::string::npos) {
            line.used = true;
            answer = line.answer;
            break;
        }
    }
    if (!log_.empty()) {
        // Reopened in append mode for each box, so earlier lines stay in the file.
        std::ofstream out(log_, std::ios::binary | std::ios::app);
        std::string escaped;
        for (char c : text) {
            if (c == '\n')
                escaped += "\\n";
            else if (c != '\r')
                escaped.push_back(c);
        }
        out << answer << '\t' << escaped << '\n';
    }
    return answer;
}

std::unique_ptr<FileScriptedBoxes> InstallScriptedBoxesFromSettings()
{
    std::optional<std::string> script = platform::GetSetting("BOX_SCRIPT");
    if (!script)
        return nullptr;
    // An unset "BOX_LOG" gives an empty path, so Show writes no log.
    auto boxes = std::make_unique<FileScriptedBoxes>(*script, platform::GetSettingOr("BOX_LOG", ""));
    ui::SetMessageBoxBackend(boxes.get());
    return boxes;
}

}  // namespace starter
