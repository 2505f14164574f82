/*
 * Builds one use object for a table and one for each defined friend table, and takes or gives up
 * shared access on all of them through the first object. The constructor gives each object its own
 * consecutive call code and leaves the table current. PerformanceLock passes the other objects as
 * friends of the first. Release lets the first object give up everything it took.
 */
#include "tables/use/useobjgroup.h"

#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"
#include "tables/use/callcodes_use.h"

DB_UseObjGroup::DB_UseObjGroup(uint16_t table)
{
    if (!storage::IsDefinedTable(table))
        return;
    objects_[0].emplace(tables::kCC_UseObjGroupBind);
    objects_[0]->SetTable(table, tables::kCC_UseObjGroupBind);
    count_ = 1;
    const TabDef& t = Tab(table);
    // The loop stops once 30 objects exist, even if later friend places still name defined tables.
    for (uint32_t place = 0; place < storage::kMaxFriendTables && count_ < kUseObjGroupSize; ++place) {
        const uint16_t f = t.friendTables[place];
        if (f == 0 || !storage::IsDefinedTable(f))
            continue;
        objects_[count_].emplace(tables::kCC_UseObjGroupBind + count_);
        objects_[count_]->SetTable(f, tables::kCC_UseObjGroupBind + count_);
        ++count_;
    }
    objects_[0]->Activate();
}

bool DB_UseObjGroup::PerformanceLock()
{
    if (count_ == 0)
        return true;
    if (count_ == 1)
        return objects_[0]->PerformanceLock();
    DB_UseObj* friends[kUseObjGroupSize] = {};
    for (uint32_t k = 1; k < count_; ++k)
        friends[k - 1] = &*objects_[k];
    return objects_[0]->PerformanceLockWithFriends29(friends, count_ - 1);
}

void DB_UseObjGroup::Release()
{
    if (count_ > 0)
        objects_[0]->Release(tables::kCC_UseObjGroupGiveUp);
}
