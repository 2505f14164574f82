#include "storage/services/serveraccessrecord.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The spare records of the process. Never destroyed: a record given back
// while static objects are torn down still finds it.
struct Pool {
    std::mutex lock;
    storage::ServerAccessRecord* spare[storage::kServerAccessRecordPoolSize] = {};
    uint32_t count = 0;
};

Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

template <typename T>
void Zero(T* first, uint32_t n)
{
    std::memset(static_cast<void*>(first), 0, sizeof(T) * n);
}

}  // namespace

void storage::TableList::Clear()
{
    const uint32_t n = PlacesInUse();
    Zero(tableNumbers, n);
    Zero(indexCounts, n);
    Zero(data, n);
    Zero(locks, n);
    Zero(indexes, n);
    Zero(changedTables, kMaxChanged);
    tableCount = 0;
}

void storage::ServerAccessRecord::Clear()
{
    const uint32_t n = PlacesInUse();
    Zero(names, n);
    Zero(titles, n);
    TableList::Clear();
    placesHeld = 0;
    // The header behind the table list (with its padding), then the holder
    // and whatever padding ends the record.
    uint8_t* const self = reinterpret_cast<uint8_t*>(this);
    uint8_t* const header = self + sizeof(TableList);
    std::memset(header, 0, size_t(reinterpret_cast<uint8_t*>(names) - header));
    uint8_t* const from = reinterpret_cast<uint8_t*>(&holder);
    std::memset(from, 0, size_t(self + sizeof *this - from));
}

bool storage::ServerAccessRecord::AllZero() const
{
    static const ServerAccessRecord* const zero = new ServerAccessRecord();
    return std::memcmp(static_cast<const void*>(this), static_cast<const void*>(zero), sizeof *this) == 0;
}

void storage::ServerAccessRecordReturn::operator()(ServerAccessRecord* record) const noexcept
{
    if (!record)
        return;
    record->Clear();
#ifndef NDEBUG
    // A byte left behind would show in the next access's record: some writer
    // wrote a place at or beyond every table count the record held.
    if (!record->AllZero()) {
        std::fprintf(stderr, "server access record: a place beyond its table count was written\n");
        std::abort();
    }
#endif
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.count < kServerAccessRecordPoolSize) {
            pool.spare[pool.count++] = record;
            return;
        }
    }
    delete record;
}

storage::ServerAccessRecordPtr storage::NewServerAccessRecord()
{
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.count > 0) {
            ServerAccessRecord* record = pool.spare[--pool.count];
            pool.spare[pool.count] = nullptr;
            return ServerAccessRecordPtr(record);
        }
    }
    return ServerAccessRecordPtr(new ServerAccessRecord());
}

uint32_t storage::PooledServerAccessRecords()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return pool.count;
}
