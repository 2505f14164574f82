// Without an application object a box goes to standard error and answers its
// default button. The box is shown by a child program that never makes one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include "ui/boxes/message_box.h"

using namespace ui;

namespace {

// Holds the helper program's exit code, which stands for the box's answer, and its standard error.
// exitCode stays -1 when the run fails.
struct ChildRun {
    int exitCode = -1;
    QByteArray err;
};

// Runs the helper with the box type as a decimal argument, adds "nocaption" to leave the caption
// out, and waits up to 30 seconds.
ChildRun RunNoBox(uint32_t type, bool caption = true)
{
    QProcess p;
    QStringList args{QString::number(type)};
    if (!caption)
        args << "nocaption";
    p.start(QStringLiteral(KV_HELPER_DIR "/kv_ui_nobox"), args);
    ChildRun r;
    // A hang or a crash is reported as a failure and returns the -1 result.
    if (!p.waitForFinished(30'000) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "child did not end normally";
        return r;
    }
    r.exitCode = p.exitCode();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

TEST(NoApplication, ABoxGoesToStandardErrorAndAnswersItsDefaultButton)
{
    struct Case {
        uint32_t type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_RETRYCANCEL, IDRETRY},
        {7, 0},  // no such button set: no answer
    };
    // A default button past the set's last one, as with MB_YESNO | MB_DEFBUTTON3, answers the
    // first button.
    for (const Case& c : cases) {
        const ChildRun r = RunNoBox(c.type);
        // The type is printed in hex beside a failed check to name the case.
        EXPECT_EQ(r.exitCode, c.answer) << std::hex << c.type;
        // Every type writes the same text to standard error; only the exit code depends on the
        // button set and default button.
        EXPECT_EQ(r.err.toStdString(),
                  "Korvandi \xE2\x80\x93 Hinweis:\n"
                  "Gr\xC3\xB6\xC3\x9F"
                  "e: 5 \xE2\x82\xAC\nzweite Zeile\n")
            << std::hex << c.type;
    }
}

TEST(NoApplication, ABoxWithoutCaptionGetsTheDefaultOne)
{
    const ChildRun r = RunNoBox(MB_OK, false);
    EXPECT_EQ(r.exitCode, IDOK);
    // Without a caption, only the caption line differs; the message lines are unchanged.
    EXPECT_EQ(r.err.toStdString(),
              "Fehler:\nGr\xC3\xB6\xC3\x9F"
              "e: 5 \xE2\x82\xAC\nzweite Zeile\n");
}
