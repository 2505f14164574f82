/*
 * Answers message boxes from a queue of expected texts and records every box it is shown. Show
 * compares a box only with the first expectation not yet used; on a match that expectation is
 * marked used and gives the answer, otherwise the box is recorded as unexpected and gets the
 * unexpected answer. Either answer may be kDefaultButton, which is resolved from the box's type
 * word.
 */
#include "ui/boxes/scripted_box_backend.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ui {

void ScriptedBoxBackend::Expect(std::string text, int answer)
{
    script_.push_back(Expectation{std::move(text), Match::Exact, answer, false});
}

void ScriptedBoxBackend::ExpectContaining(std::string part, int answer)
{
    script_.push_back(Expectation{std::move(part), Match::Contains, answer, false});
}

int ScriptedBoxBackend::Show(const BoxRequest& request)
{
    Box box;
    box.text.assign(request.text);
    if (request.caption)
        box.caption.emplace(*request.caption);
    box.type = request.type;

    // Only the first unused expectation is compared, so expectations must come in the order the
    // boxes will appear; a mismatch does not skip it.
    auto next = std::find_if(script_.begin(), script_.end(), [](const Expectation& e) { return !e.used; });
    const bool matches = next != script_.end() &&
                         (next->match == Match::Exact ? request.text == next->text
                                                      : request.text.find(next->text) != std::string_view::npos);
    if (matches) {
        next->used = true;
        box.expected = true;
        // kDefaultButton becomes the answer of the box's own default button, taken from the
        // request's type word.
        box.answer = next->answer == kDefaultButton ? DefaultAnswer(request.type) : next->answer;
    } else {
        box.answer = unexpectedAnswer_ == kDefaultButton ? DefaultAnswer(request.type) : unexpectedAnswer_;
    }
    boxes_.push_back(box);
    return box.answer;
}

std::vector<ScriptedBoxBackend::Box> ScriptedBoxBackend::Unexpected() const
{
    std::vector<Box> out;
    std::copy_if(boxes_.begin(), boxes_.end(), std::back_inserter(out), [](const Box& b) { return !b.expected; });
    return out;
}

std::vector<ScriptedBoxBackend::Expectation> ScriptedBoxBackend::Unused() const
{
    std::vector<Expectation> out;
    std::copy_if(script_.begin(), script_.end(), std::back_inserter(out), [](const Expectation& e) { return !e.used; });
    return out;
}

bool ScriptedBoxBackend::AllUsed() const
{
    return std::all_of(script_.begin(), script_.end(), [](const Expectation& e) { return e.used; });
}

void ScriptedBoxBackend::Clear()
{
    // The answer for unexpected boxes is kept.
    script_.clear();
    boxes_.clear();
}

}  // namespace ui
