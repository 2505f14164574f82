// The leading key fields of a mask page: the fields from the page's first up
// to the first one that is neither a key field of the main index taking input
// (NA kind 0 or 1) nor one of the dependent kinds around them (NA kinds 2 to 5,
// fields without a control), all on the main page outside every tab page.
// They stay open while the record is viewed and lead to a new record when
// changed; the locking of the fields and the field commands both follow them.
#pragma once

struct Maskenfeld;

namespace dialogs {

// A key field of the main index that takes input (NA kind 0 or 1).
bool IsMainKeyField(const Maskenfeld& f);

// Walks the fields of one page in their order.
class LeadingKeyFields {
public:
    // The next field of the page: true while the fields so far, this one
    // included, are all leading key fields.
    bool Next(const Maskenfeld& f);

private:
    bool leading_ = true;
};

}  // namespace dialogs
