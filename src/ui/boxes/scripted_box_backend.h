// A message-box back-end that answers from a script instead of asking a user.
// The script is a queue of expectations, each a text (the whole box text, or a
// part of it) and the answer to give. A box is matched against the first
// expectation not yet used; when it matches, that expectation is used and its
// answer returned. A box that does not match is recorded as unexpected, leaves the
// queue as it is and gets the answer for unexpected boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/boxes/message_box.h"

namespace ui {

class ScriptedBoxBackend : public MessageBoxBackend {
public:
    // Answer value that stands for "the default button of the box".
    static constexpr int kDefaultButton = -1;

    enum class Match { Exact, Contains };

    struct Expectation {
        std::string text;  // CP1252
        Match match = Match::Exact;
        int answer = IDOK;
        bool used = false;
    };

    struct Box {
        std::string text;
        std::optional<std::string> caption;
        uint32_t type = 0;
        int answer = 0;
        bool expected = false;
    };

    // Queues an expectation: the box text equals `text`.
    void Expect(std::string text, int answer);
    // Queues an expectation: the box text contains `part`.
    void ExpectContaining(std::string part, int answer);

    // The answer an unexpected box gets (kDefaultButton by default).
    void SetUnexpectedAnswer(int answer) { unexpectedAnswer_ = answer; }

    int Show(const BoxRequest& request) override;

    // Every box shown, in order.
    const std::vector<Box>& Boxes() const { return boxes_; }
    // The boxes that matched no expectation.
    std::vector<Box> Unexpected() const;
    // The expectations no box has used.
    std::vector<Expectation> Unused() const;
    bool AllUsed() const;
    // All expectations used and no unexpected box.
    bool Satisfied() const { return AllUsed() && Unexpected().empty(); }

    // Forgets the script and the boxes.
    void Clear();

private:
    std::vector<Expectation> script_;
    std::vector<Box> boxes_;
    int unexpectedAnswer_ = kDefaultButton;
};

}  // namespace ui
