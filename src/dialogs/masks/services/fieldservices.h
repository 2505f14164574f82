// Services of mask fields: the read-only edit of the change-protocol viewer and
// the stream of rich-text fields.
//
// (Maskenfeld::FocusControl and CMaske::NotifyFieldChanged are declared with
// their classes, definition/maske.h.)
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

namespace ui {
class Dialog;
}
struct Maskenfeld;

// The typed display of a field's value (the field's bytes at `value`) in masks
// and record lists: an enumeration field ('Y', 'W' with a value list) shows its
// item, with the current enumeration text set to the field's list only while it
// is formatted; every other field goes through the typed-field formatter with
// its type, width and decimals. Cut at 200 characters.
void FormatFieldDisplay(CStr200& out, uint32_t field, const void* value);

// Makes edit control `controlId` of the dialog read-only (its text stays
// selectable). false when the dialog has no such control or the window layer
// cannot make it read-only.
bool SetEditReadOnly(ui::Dialog* dialog, int controlId);

// The state of one stream of a rich-text field: the position in the field, the
// field, and the direction: 0 from the record into the control, 1 from the
// control into the field, 2 from the control into the field's text-source field
// ('@='). Until rich text is read and written, the text is plain.
struct MaskRtfStreamState {
    uint32_t position = 0;
    const Maskenfeld* field = nullptr;
    int32_t direction = 0;
};

// Direction 0 copies the field's bytes from the position up to the field's
// length or its first 0 byte into the buffer (at most size bytes); directions 1
// and 2 copy the buffer into the record field from the position, never past the
// field's length, and write a terminating 0 when there is room. The position
// advances; *done is the number of bytes moved. The answer is 0 (a missing
// field or record moves nothing).
int32_t MaskRtfStreamCallback(MaskRtfStreamState* state, uint8_t* buffer, int32_t size, int32_t* done);
