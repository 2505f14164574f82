// The outside PDF reader of the print tests: page count and size from pdfinfo,
// the text from pdftotext -layout; without them the file's page objects.
#pragma once

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "support/child.h"

namespace kvtest {

inline std::optional<std::string> RunTool(const std::vector<std::string>& args, const std::string& outFile)
{
    const pid_t pid = SpawnLogged(args, "", outFile);
    if (pid < 0)
        return std::nullopt;
    if (WaitForExit(pid, std::chrono::seconds(60)) != 0)
        return std::nullopt;
    return ReadWholeFile(outFile);
}

inline bool HavePdfTools()
{
    return std::filesystem::exists("/usr/bin/pdfinfo") && std::filesystem::exists("/usr/bin/pdftotext");
}

// Pages of a PDF file (pdfinfo, or the count of its page objects).
inline int PdfPages(const std::string& pdf)
{
    if (HavePdfTools()) {
        const auto info = RunTool({"pdfinfo", pdf}, pdf + ".info");
        std::smatch m;
        if (!info || !std::regex_search(*info, m, std::regex("Pages:\\s+(\\d+)")))
            return -1;
        return std::stoi(m[1]);
    }
    const std::string bytes = ReadWholeFile(pdf);
    int pages = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    return pages;
}

// "W x H" in points of the first page ("" without pdfinfo).
inline std::string PdfPageSize(const std::string& pdf)
{
    const auto info = RunTool({"pdfinfo", pdf}, pdf + ".info");
    std::smatch m;
    if (!info || !std::regex_search(*info, m, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+) pts")))
        return "";
    return m[1];
}

inline std::string PdfText(const std::string& pdf)
{
    const auto text = RunTool({"pdftotext", "-layout", pdf, "-"}, pdf + ".txt");
    return text.value_or("");
}

}  // namespace kvtest
