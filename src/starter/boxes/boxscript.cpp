/*
 * Answers message boxes from a script file and logs them. The constructor reads the file named by
 * BOX_SCRIPT into script_, one expected box per line, and, when BOX_LOG is set, also routes dialog
 * texts into the log. Show answers each box from script_ and appends the answer with the box's
 * text. InstallScriptedBoxesFromSettings builds the object and installs it as the message-box
 * back-end.
 */
#include "starter/boxes/boxscript.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/files/file.h"
#include "platform/settings.h"
#include "platform/text/cp1252.h"
#include "ui/dialog/dialog.h"

namespace starter {

namespace {

// The whole content of a host file, or nothing when it cannot be read.
std::optional<std::string> ReadHostFile(const std::string& hostPath)
{
    // The UTF-8 host path is converted to cp1252 for the file call; a read that fails midway drops
    // what was read, so a partial script counts as none.
    const platform::FileHandle h =
        platform::CreateFile(platform::Utf8ToCp1252(hostPath), platform::kFileRead,
                             platform::kShareRead | platform::kShareWrite, platform::kOpenExisting, 0);
    if (h == platform::kInvalidFileHandle)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    uint32_t got = 0;
    bool ok = true;
    while ((ok = platform::ReadFile(h, buffer, sizeof buffer, &got)) && got > 0)
        text.append(buffer, got);
    platform::CloseFile(h);
    if (!ok)
        return std::nullopt;
    return text;
}

// Appends a line to a file (made when missing).
void AppendLine(const std::string& path, const std::string& line)
{
    const platform::FileHandle h =
        platform::CreateFile(path, platform::kFileWrite, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenAlways, platform::kAttrNormal);
    if (h == platform::kInvalidFileHandle)
        return;
    uint32_t written = 0;
    // The line is written only when seeking to the end worked; every failure here is silent, so
    // logging never stops a box.
    if (platform::SetFilePointer(h, 0, platform::kFileEnd))
        platform::WriteFile(h, line.data(), static_cast<uint32_t>(line.size()), &written);
    platform::CloseFile(h);
}

// A log line: the first field, then each text after a TAB with its line breaks
// written as "\n".
std::string LogLine(std::string_view first, std::initializer_list<std::string_view> texts)
{
    std::string line(first);
    for (std::string_view text : texts) {
        line += '\t';
        // CR is dropped and LF written as the two characters \n, so each entry stays on one line
        // of the log.
        for (char c : text) {
            if (c == '\n')
                line += "\\n";
            else if (c != '\r')
                line.push_back(c);
        }
    }
    line += '\n';
    return line;
}

}  // namespace

int FileScriptedBoxes::ParseAnswer(const std::string& word)
{
    static const struct {
        const char* name;
        int answer;
    } kNames[] = {{"OK", ui::IDOK},         {"CANCEL", ui::IDCANCEL}, {"ABORT", ui::IDABORT}, {"RETRY", ui::IDRETRY},
                  {"IGNORE", ui::IDIGNORE}, {"YES", ui::IDYES},       {"NO", ui::IDNO}};
    // Names must match exactly in upper case; otherwise the word has to be a whole decimal number
    // from 1 to 7, so "YES" or "6" are accepted while "yes", "8" or "2x" give 0.
    for (const auto& n : kNames)
        if (word == n.name)
            return n.answer;
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < 1 || value > 7)
        return 0;
    return value;
}

FileScriptedBoxes::FileScriptedBoxes(const std::string& scriptHostPath, const std::string& logHostPath)
    : log_(logHostPath.empty() ? std::string() : platform::Utf8ToCp1252(logHostPath))
{
    // The recorder captures its own copy of the converted log path.
    if (!log_.empty()) {
        const std::string log = log_;
        ui::SetDialogTextRecorder(
            [log](std::string_view kind, std::string_view text) { AppendLine(log, LogLine(kind, {text})); });
    }
    // A missing or unreadable script gives no expectations at all.
    const std::string text = ReadHostFile(scriptHostPath).value_or(std::string());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line such as "YES<TAB>Speichern" expects a box containing "Speichern", answered IDYES;
        // a line without TAB expects empty text, and lines whose first field is no answer, empty
        // ones included, are skipped.
        const size_t tab = line.find('\t');
        const int answer = ParseAnswer(line.substr(0, tab));
        if (answer != 0)
            script_.ExpectContaining(tab == std::string::npos ? std::string() : line.substr(tab + 1), answer);
    }
}

FileScriptedBoxes::~FileScriptedBoxes()
{
    // The recorder is removed only when this object installed one.
    if (!log_.empty())
        ui::SetDialogTextRecorder({});
}

int FileScriptedBoxes::Show(const ui::BoxRequest& request)
{
    const int answer = script_.Show(request);
    // The log line is the answer number, TAB and the text, followed by TAB and the caption when
    // the box has one.
    if (!log_.empty()) {
        const std::string number = std::to_string(answer);
        if (request.caption)
            AppendLine(log_, LogLine(number, {request.text, *request.caption}));  // a caption of the box's own
        else
            AppendLine(log_, LogLine(number, {request.text}));
    }
    return answer;
}

std::unique_ptr<FileScriptedBoxes> InstallScriptedBoxesFromSettings()
{
    std::optional<std::string> script = platform::GetSetting("BOX_SCRIPT");
    // Without BOX_SCRIPT nothing is installed and null comes back.
    if (!script)
        return nullptr;
    // A missing BOX_LOG means no log. The back-end is installed by raw pointer, so the returned
    // owner has to outlive the boxes' use.
    auto boxes = std::make_unique<FileScriptedBoxes>(*script, platform::GetSettingOr("BOX_LOG", ""));
    ui::SetMessageBoxBackend(boxes.get());
    return boxes;
}

}  // namespace starter
