/*
 * Installs the scripted back-end in the constructor and keeps the one it replaces. The destructor
 * first reports leftovers through Verify, then puts the old back-end back. Verify can also be
 * called in mid-test to check the script so far and start over.
 */
#include "support/scripted_boxes.h"

#include <gtest/gtest.h>

#include "platform/text/cp1252.h"

ScriptedBoxes::ScriptedBoxes() : previous_(ui::SetMessageBoxBackend(&backend_)) {}

ScriptedBoxes::~ScriptedBoxes()
{
    Verify();
    ui::SetMessageBoxBackend(previous_);
}

void ScriptedBoxes::Verify()
{
    for (const auto& box : backend_.Unexpected())
        ADD_FAILURE() << "unexpected message box (type 0x" << std::hex << box.type << std::dec << ", answered "
                      << box.answer << "): \"" << platform::Cp1252ToUtf8(box.text) << "\"";
    for (const auto& e : backend_.Unused())
        ADD_FAILURE() << "expected message box not shown: "
                      << (e.match == ui::ScriptedBoxBackend::Match::Exact ? "text \"" : "text containing \"")
                      << platform::Cp1252ToUtf8(e.text) << "\"";
    // Clearing here keeps the destructor's own Verify from reporting the same boxes and
    // expectations a second time.
    backend_.Clear();
}
