// The open of a table served by the database server, through a fake of the
// server client's services that keeps the server's copy of the data file: the
// registration asks with the open's flags, a table the server does not hold
// starts with a fresh header, the records written go back as changed ranges,
// and a second client that registers afterwards loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/settings.h"
#include "storage/blockfile/fileimage.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/server/blockfileserver.h"
#include "storage/services/serverclient.h"
#include "storage/services/tableopenrequest.h"
#include "support/serverlog.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

using storage::ServerAccessRecord;
using storage::ServerDataBlock;

// The server's copy of one data file: registrations are answered with the
// whole copy (or "nothing held"), accesses with nothing changed, and the
// hand-overs are applied to the copy.
class CopyServer : public storage::StorageServerServices {
public:
    struct Request {
        uint8_t mode, kind;
        uint16_t table;
        uint8_t indexCount;
    };

    int Server_OeffneTabelle(const uint8_t* request, uint32_t length, const CallCodeRec&) override
    {
        openRequests.emplace_back(request, request + length);
        return 1;
    }
    storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool, uint8_t,
                                                       ServerAccessRecord& access, uint64_t) override
    {
        requests.push_back({mode, kind, access.tableNumbers[0], access.indexCounts[0]});
        access.answerBefehl = mode;
        stream_.clear();
        position_ = 0;
        if (access.indexCounts[0] != 0 || mode == 7 || mode == 2) {
            // A registration: the whole copy (empty for a table not held).
            ServerDataBlock& b = access.data[0];
            b.SetKind(3);
            b.SetSize(uint32_t(copy.size()));
            b.SetLowestChanged(copy.empty() ? 0 : 84);
            stream_ = copy;
            access.streamLength = uint32_t(copy.size());
            // Without index copies a new table's indexes come as empty whole
            // files (to be built), a held table's as none at all (fewer than
            // the table has: rebuilt from the data). With them, a held table's
            // indexes come whole behind the data, with their header words.
            const bool served = keepIndexes && !copy.empty() && indexCopies.size() >= access.indexCounts[0];
            for (uint32_t i = 0; i < access.indexCounts[0]; ++i) {
                storage::ServerIndexBlock& x = access.indexes[0][i];
                x.SetKind(copy.empty() ? 3 : served ? 3 : 0);
                x.SetSize(0);
                if (served) {
                    const IndexCopy& c = indexCopies[i];
                    x.SetSize(uint32_t(c.bytes.size()));
                    x.SetRoot(c.root);
                    x.SetFreeHead(c.freeHead);
                    stream_.insert(stream_.end(), c.bytes.begin(), c.bytes.end());
                }
            }
            access.streamLength = uint32_t(stream_.size());
            if (!copy.empty() && !served)
                access.indexCounts[0] = 0;
        }
        return {storage::ServerAccessOutcome::kAnswered, 1};
    }
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool, uint32_t, storage::ServerProgress*,
                     uint64_t) override
    {
        EXPECT_LE(uint64_t(offset) + count, dest.size);
        EXPECT_LE(position_ + count, stream_.size());
        if (uint64_t(offset) + count > dest.size || position_ + count > stream_.size())
            return 0;
        std::memcpy(dest.data + offset, stream_.data() + position_, count);
        position_ += count;
        return 1;
    }
    void Server_PruefeDatenEnde() override { EXPECT_EQ(position_, stream_.size()); }
    int Server_DatenSpeichernStart(const ServerAccessRecord& access) override
    {
        const ServerDataBlock& b = access.data[0];
        HandOver h{b.Kind(), b.Kind() == 2 ? b.RangeCount() : 0u, {}};
        if (b.Kind() >= 1)
            copy.resize(b.Size());
        pending_.clear();
        indexPending_.clear();
        indexRanges_ = 0;
        for (uint32_t i = 0; b.Kind() == 2 && i < b.RangeCount(); ++i)
            pending_.push_back({b.From(i), b.To(i)});
        // The index images' ranges follow the data's: applied to the index
        // copies when the fake keeps them, else only counted.
        if (keepIndexes && indexCopies.size() < access.indexCounts[0])
            indexCopies.resize(access.indexCounts[0]);
        for (uint32_t i = 0; i < access.indexCounts[0]; ++i) {
            const storage::ServerIndexBlock& x = access.indexes[0][i];
            h.indexes.push_back({x.Kind(), x.Kind() == 2 ? x.RangeCount() : 0u});
            if (x.Kind() == 2)
                indexRanges_ += x.RangeCount();
            if (!keepIndexes || x.Kind() == 0)
                continue;
            IndexCopy& c = indexCopies[i];
            c.bytes.resize(x.Size());
            c.root = x.Root();
            c.freeHead = x.FreeHead();
            for (uint32_t r = 0; x.Kind() == 2 && r < x.RangeCount(); ++r)
                indexPending_.push_back({i, x.From(r), x.To(r)});
        }
        handOvers.push_back(std::move(h));
        return 1;
    }
    int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count, storage::ServerProgress*,
                                uint64_t) override
    {
        if (pending_.empty() && !indexPending_.empty()) {
            const auto [i, from, to] = indexPending_.front();
            indexPending_.pop_front();
            --indexRanges_;
            EXPECT_EQ(from, offset);
            EXPECT_EQ(to - from, count);
            EXPECT_LE(uint64_t(offset) + count, indexCopies[i].bytes.size());
            if (uint64_t(offset) + count <= indexCopies[i].bytes.size())
                std::memcpy(indexCopies[i].bytes.data() + offset, source.data + offset, count);
            return 1;
        }
        if (pending_.empty() && indexRanges_ > 0) {
            --indexRanges_;
            return 1;
        }
        EXPECT_FALSE(pending_.empty());
        if (pending_.empty())
            return 1;
        EXPECT_EQ(pending_.front().first, offset);
        EXPECT_EQ(pending_.front().second - pending_.front().first, count);
        EXPECT_LE(uint64_t(offset) + count, copy.size());
        std::memcpy(copy.data() + offset, source.data + offset, count);
        pending_.pop_front();
        return 1;
    }
    int Server_Zugriffsende(uint64_t) override
    {
        EXPECT_TRUE(pending_.empty());
        EXPECT_EQ(indexRanges_, 0u);
        return 1;
    }
    void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t size,
                          const CallCodeRec&) override
    {
        // One range from the lowest to the highest byte written: simple and
        // always covering.
        end = std::min(end, size);
        uint8_t n = list.Count();
        if (n && list.From(0) >= size)
            n = 0;
        if (n && list.To(0) > size)
            list.SetRange(0, list.From(0), size);
        if (start < end) {
            if (n)
                list.SetRange(0, std::min(start, list.From(0)), std::max(end, list.To(0)));
            else
                list.SetRange(0, start, end);
            n = 1;
        }
        list.SetCount(n);
    }

    // What one hand-over carried: the kind and range count of the data block
    // and of each index block.
    struct BlockSent {
        uint32_t kind, ranges;
    };
    struct HandOver {
        uint32_t dataKind, dataRanges;
        std::vector<BlockSent> indexes;
    };
    struct IndexCopy {
        std::vector<uint8_t> bytes;
        uint32_t root = 0, freeHead = 0;
    };

    std::vector<uint8_t> copy;
    std::vector<std::vector<uint8_t>> openRequests;
    std::vector<Request> requests;
    std::vector<HandOver> handOvers;
    // Keep the index images handed over and serve them at the next
    // registration (else a held table's indexes are rebuilt from the data).
    bool keepIndexes = false;
    std::vector<IndexCopy> indexCopies;

private:
    std::vector<uint8_t> stream_;
    size_t position_ = 0;
    std::deque<std::pair<uint32_t, uint32_t>> pending_;
    std::deque<std::tuple<uint32_t, uint32_t, uint32_t>> indexPending_;
    uint32_t indexRanges_ = 0;
};

class ServedOpen : public dicttest::CatalogueFixture {
protected:
    ServedOpen() : scoped_(&server_)
    {
        tables::ResetOpenState();
        storage::ResetServerAccessState();
        platform::SetSetting(tables::kSettingMultiUser, "1");
        log_.active = true;
    }
    ~ServedOpen() override
    {
        tabletest::ResetEngine();
        platform::UnsetSetting(tables::kSettingMultiUser);
        storage::ResetServerAccessState();
    }
    void DefineKunde()
    {
        DB_Tabelle("Kunde");
        DB_Feld("Name A 10 HI");
        DB_Feld("Ort A 8");
        DB_Feld("Betrag U");
    }
    int Open(void* record, uint8_t openFlag = 0, uint8_t localOnly = 0)
    {
        const std::string folder = dir_.str() + "/";
        return DB_Open(record, 22, 0, 0, 0, folder.c_str(), 1, 0, localOnly, 0, openFlag, 0, CallCodeRec(0));
    }

    kvtest::FakeServerLog log_;
    CopyServer server_;
    storage::ScopedStorageServerServices scoped_;
    kvtest::TempDir dir_;
};

TEST_F(ServedOpen, ATableTheServerLacksStartsFreshAndItsRecordsReachTheNextClient)
{
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data()), tables::kOpenDone);
    TabDef& t = deftest::LastTable();
    EXPECT_EQ(t.file.file.memoryOnly, 1);
    ASSERT_FALSE(server_.requests.empty());
    EXPECT_EQ(server_.requests[0].mode, 1);
    EXPECT_EQ(server_.requests[0].kind, 1);
    EXPECT_EQ(server_.requests[0].table, deftest::LastTableNr());
    EXPECT_EQ(server_.requests[0].indexCount, t.file.indexCount);
    std::vector<uint8_t> record(22, 0);
    std::memcpy(record.data(), "Meier", 5);
    std::memcpy(record.data() + 10, "Bonn", 4);
    ASSERT_EQ(Index_Create(t.file, record.data(), 22, nullptr, false, CallCodeRec(0)), 1);
    const std::vector<uint8_t> image(t.file.file.imageData,
                                     t.file.file.imageData + storage::KnownSizeOf(t.file.file, CallCodeRec(0)));
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.str())) << "a served table has no local file";
    EXPECT_EQ(server_.copy, image) << "the server's copy holds every byte written";

    // The next client loads the copy and finds the record by its key.
    server_.requests.clear();
    DefineKunde();
    ASSERT_EQ(Open(buffer.data(), 1), tables::kOpenDone);
    ASSERT_FALSE(server_.requests.empty());
    EXPECT_EQ(server_.requests[0].mode, 2) << "the open flag asks with mode 2";
    TabDef& again = deftest::LastTable();
    std::vector<uint8_t> got(22, 0);
    std::memcpy(got.data(), "Meier", 5);
    uint32_t length = 0;
    EXPECT_EQ(Index_SeekGet(again.file, got.data(), false, length, nullptr, CallCodeRec(0)), 1);
    EXPECT_EQ(got, record);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
}

// The registration names the table where the server and the server client's
// messages read its name, behind the create permission and before the growth
// reserve.
TEST_F(ServedOpen, TheRegistrationCarriesTheTableByName)
{
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data()), tables::kOpenDone);
    TabDef& t = deftest::LastTable();
    ASSERT_EQ(server_.openRequests.size(), 1u);
    ASSERT_EQ(server_.openRequests[0].size(), storage::TableOpenRequest::kSize);
    storage::TableOpenRequest r;
    std::memcpy(r.bytes, server_.openRequests[0].data(), sizeof r.bytes);
    EXPECT_EQ(r.TableNr(), deftest::LastTableNr());
    EXPECT_TRUE(r.Create());
    EXPECT_EQ(std::string(r.ShortName()), "Kunde");
    EXPECT_EQ(r.bytes[3], 'K') << "the name starts at the request's fourth byte";
    EXPECT_EQ(r.GrowthReserve(), t.file.file.growthReserve);
    EXPECT_EQ(r.IndexCount(), t.file.indexCount);
    EXPECT_TRUE(std::all_of(r.bytes + storage::TableOpenRequest::kReserved.offset, std::end(r.bytes),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
}

// A table loaded from the server stands as the server keeps it: a session
// that only reads hands nothing back (data and indexes of kind 0, no ranges),
// and the index it loaded is used as it came, not rebuilt.
TEST_F(ServedOpen, AReadOnlySessionHandsNothingBack)
{
    server_.keepIndexes = true;
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data()), tables::kOpenDone);
    TabDef& first = deftest::LastTable();
    for (const char* name : {"Meier", "Schulz", "Abel"}) {
        std::vector<uint8_t> record(22, 0);
        std::memcpy(record.data(), name, std::strlen(name));
        std::memcpy(record.data() + 10, "Bonn", 4);
        ASSERT_EQ(Index_Create(first.file, record.data(), 22, nullptr, false, CallCodeRec(0)), 1);
    }
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    ASSERT_EQ(server_.indexCopies.size(), 1u);
    const std::vector<uint8_t> heldIndex = server_.indexCopies[0].bytes;
    ASSERT_GT(heldIndex.size(), 35u);

    // The next session: open, read by key, end.
    server_.handOvers.clear();
    server_.requests.clear();
    DefineKunde();
    ASSERT_EQ(Open(buffer.data()), tables::kOpenDone);
    TabDef& t = deftest::LastTable();
    ASSERT_FALSE(server_.requests.empty());
    EXPECT_EQ(server_.requests[0].indexCount, 1);
    const storage::FilePart& index = t.file.indexes[0].file;
    EXPECT_EQ(std::vector<uint8_t>(index.imageData, index.imageData + storage::KnownSizeOf(index, CallCodeRec(0))),
              heldIndex)
        << "the loaded index is used as it came";
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), "Schulz", 6);
    EXPECT_EQ(DB_Read(0, 3, 1, 1), 1);
    EXPECT_EQ(std::memcmp(buffer.data() + 10, "Bonn", 4), 0);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    ASSERT_FALSE(server_.handOvers.empty());
    for (size_t k = 0; k < server_.handOvers.size(); ++k) {
        SCOPED_TRACE("hand-over " + std::to_string(k));
        const CopyServer::HandOver& h = server_.handOvers[k];
        EXPECT_EQ(h.dataKind, 0u);
        EXPECT_EQ(h.dataRanges, 0u);
        for (const CopyServer::BlockSent& x : h.indexes) {
            EXPECT_EQ(x.kind, 0u);
            EXPECT_EQ(x.ranges, 0u);
        }
    }
    EXPECT_EQ(server_.indexCopies[0].bytes, heldIndex);
}

TEST_F(ServedOpen, LocalOnlyAndMemoryOnlyTablesDoNotAskTheServer)
{
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data(), 0, 1), tables::kOpenDone);
    EXPECT_EQ(deftest::LastTable().file.file.memoryOnly, 0);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    DB_Tabelle("MemVarDialog");
    DB_Feld("A A 10");
    DB_Feld("B U");
    ASSERT_EQ(DB_Open(buffer.data(), 14, 0, 0, 0, "", 1, 0, 0, 0, 0, 0, CallCodeRec(0)), tables::kOpenDone);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_TRUE(server_.requests.empty());
}

}  // namespace

// The server option of a performance access asks the server with reload level
// 1, so the server client cannot grant it from its local shortcut; without it
// the access may be granted locally (level 0).
TEST_F(ServedOpen, APerformanceAccessWithTheServerOptionAsksTheServer)
{
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data()), tables::kOpenDone);
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    // The first access after the load asks with level 1 whatever the option.
    ASSERT_TRUE(DB_SetPerformanceAccess(0, false, 0));
    DB_Release(false, 0);
    for (const int option : {1, 0}) {
        SCOPED_TRACE("server option " + std::to_string(option));
        server_.requests.clear();
        ASSERT_TRUE(DB_SetPerformanceAccess(option, false, 0));
        ASSERT_FALSE(server_.requests.empty());
        EXPECT_EQ(server_.requests.back().mode, 1);
        EXPECT_EQ(server_.requests.back().kind, option);
        DB_Release(false, 0);
    }
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
}
