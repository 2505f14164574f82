/*
 * Rewrites host paths in box texts before handing the boxes on: the text is cut at line breaks and
 * quotes, each piece goes through ShownPath, and HostPathBoxes applies this to every box.
 */
#include "starter/boxes/boxpaths.h"

#include "starter/dialogs/startdlg.h"

namespace starter {

std::string WithShownHostPaths(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    // The `<=` lets an empty text, or one ending in a separator, still pass a final empty piece
    // through ShownPath.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\n'\"", start);
        if (end == std::string_view::npos)
            end = text.size();
        out += ShownPath(text.substr(start, end - start));
        if (end == text.size())
            break;
        out += text[end];
        start = end + 1;
    }
    return out;
}

int HostPathBoxes::Show(const ui::BoxRequest& request)
{
    const std::string text = WithShownHostPaths(request.text);
    ui::BoxRequest shown = request;
    shown.text = text;
    return inner_.Show(shown);
}

void HostPathBoxes::ShowNotice(const ui::BoxRequest& request)
{
    const std::string text = WithShownHostPaths(request.text);
    ui::BoxRequest shown = request;
    shown.text = text;
    inner_.ShowNotice(shown);
}

}  // namespace starter
