// Scripted message boxes for tests. A `ScriptedBoxes` object installs a scripted
// back-end for its lifetime; at its end it uninstalls it and fails the running
// test for every box that matched no expectation and every expectation that no
// box used.
//
//   ScriptedBoxes boxes;
//   boxes.Expect("Datensatz löschen ?", ui::IDYES);
//   boxes.ExpectContaining("Aufruf-Code=", ui::IDOK);
//   ... code that shows the boxes ...
#pragma once

#include <string>
#include <utility>

#include "ui/boxes/scripted_box_backend.h"

class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    void Expect(std::string text, int answer) { backend_.Expect(std::move(text), answer); }
    void ExpectContaining(std::string part, int answer) { backend_.ExpectContaining(std::move(part), answer); }
    void SetUnexpectedAnswer(int answer) { backend_.SetUnexpectedAnswer(answer); }

    ui::ScriptedBoxBackend& backend() { return backend_; }

    // Reports the unexpected boxes and unused expectations so far as test
    // failures and forgets the script; the object stays installed.
    void Verify();

private:
    ui::ScriptedBoxBackend backend_;
    ui::MessageBoxBackend* previous_;
};
