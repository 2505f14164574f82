#include "tables/definition/listsettings.h"

#include <deque>
#include <mutex>
#include <utility>

#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"

namespace tables {

namespace {

// Every procedure registered, numbered from 1 in the order of registration;
// a number keeps its procedure as long as the process runs (a table may be
// closed and defined again with the same numbers).
struct Registry {
    std::mutex lock;
    std::deque<ListSelection> entries;  // entry n - 1 holds the procedure of number n in one of its slots
};

Registry& TheRegistry()
{
    static Registry r;
    return r;
}

template <typename Proc, typename Slot>
uint32_t Register(Proc proc, Slot slot)
{
    if (!proc)
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    ListSelection entry;
    entry.*slot = std::move(proc);
    r.entries.push_back(std::move(entry));
    return uint32_t(r.entries.size());
}

template <typename Slot>
auto Lookup(uint32_t number, Slot slot) -> std::remove_reference_t<decltype(ListSelection{}.*slot)>
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (number == 0 || number > r.entries.size())
        return {};
    return r.entries[number - 1].*slot;
}

}  // namespace

void DB_SetListSelection(uint16_t table, storage::CountTestProc select, storage::CountStartProc begin,
                         storage::CountEndProc end)
{
    if (!storage::IsDefinedTable(table))
        return;
    TabDef& t = Tab(table);
    t.listSettings[0] = Register(std::move(select), &ListSelection::select);
    t.listSettings[1] = Register(std::move(begin), &ListSelection::begin);
    t.listSettings[2] = Register(std::move(end), &ListSelection::end);
}

ListSelection DB_ListSelection(uint16_t table)
{
    ListSelection s;
    if (!storage::IsDefinedTable(table))
        return s;
    const TabDef& t = Tab(table);
    s.select = Lookup(t.listSettings[0], &ListSelection::select);
    s.begin = Lookup(t.listSettings[1], &ListSelection::begin);
    s.end = Lookup(t.listSettings[2], &ListSelection::end);
    return s;
}

}  // namespace tables
