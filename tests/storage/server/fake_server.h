// A fake of the server client's services for the storage layer's server side:
// crafted answers from a queue (an empty queue grants with nothing changed),
// their streams served to Server_GetDB with every copy checked against the
// destination and the stream, and every request, hand-over and sent range
// recorded. Changed ranges are kept simply: merged with an overlapping or
// touching range, else appended, cut at the size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "storage/services/serverclient.h"

namespace srvfake {

struct Answer {
    uint8_t code = 1;  // the answer's Code byte
    std::function<void(storage::ServerAccessRecord&)> fill;
    std::vector<uint8_t> stream;
};

class FakeServer : public storage::StorageServerServices {
public:
    struct Request {
        uint8_t mode, kind;
        bool localAllowed;
        uint8_t flagByte;
        uint16_t table;
        uint8_t indexCount;
        uint8_t tableCount;
    };
    struct Put {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };

    void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t size,
                          const CallCodeRec&) override
    {
        uint8_t n = list.Count();
        while (n && list.From(n - 1) >= size)
            --n;
        if (n && list.To(n - 1) > size)
            list.SetRange(n - 1, list.From(n - 1), size);
        end = std::min(end, size);
        if (start < end) {
            bool merged = false;
            for (uint8_t i = 0; i < n && !merged; ++i) {
                if (start <= list.To(i) + 2 && end + 2 >= list.From(i)) {
                    list.SetRange(i, std::min(start, list.From(i)), std::max(end, list.To(i)));
                    merged = true;
                }
            }
            if (!merged && n < storage::ChangedRanges::kMaxRanges)
                list.SetRange(n++, start, end);
        }
        list.SetCount(n);
    }

    storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                       storage::ServerAccessRecord& access, uint64_t) override
    {
        requests.push_back(
            {mode, kind, localAllowed, flagByte, access.tableNumbers[0], access.indexCounts[0], access.tableCount});
        Answer a;
        if (!answers.empty()) {
            a = std::move(answers.front());
            answers.pop_front();
        }
        access.answerBefehl = mode;
        if (a.fill)
            a.fill(access);
        stream_ = std::move(a.stream);
        position_ = 0;
        return {storage::ServerAccessOutcome::kAnswered, a.code};
    }
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool, uint32_t, storage::ServerProgress*,
                     uint64_t) override
    {
        if (whileWaiting)
            whileWaiting();
        // The destination and the stream must hold the bytes: a copy beyond
        // either fails the test (and ASan would see it).
        EXPECT_NE(dest.data, nullptr) << "the destination is present";
        if (!dest.data)
            return 0;
        EXPECT_LE(uint64_t(offset) + count, dest.size);
        EXPECT_LE(uint64_t(position_) + count, stream_.size());
        if (uint64_t(offset) + count > dest.size || uint64_t(position_) + count > stream_.size())
            return 0;
        std::memcpy(dest.data + offset, stream_.data() + position_, count);
        position_ += count;
        ++reads;
        return 1;
    }
    void Server_PruefeDatenEnde() override { EXPECT_EQ(position_, stream_.size()) << "the stream was read whole"; }
    int Server_DatenSpeichernStart(const storage::ServerAccessRecord& access) override
    {
        handOvers.push_back(storage::NewServerAccessRecord());
        std::memcpy(static_cast<void*>(handOvers.back().get()), &access, sizeof access);
        return startResult;
    }
    int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count, storage::ServerProgress*,
                                uint64_t) override
    {
        if (whileWaiting)
            whileWaiting();
        EXPECT_NE(source.data, nullptr) << "the source is present";
        if (!source.data)
            return 1;
        EXPECT_LE(uint64_t(offset) + count, source.size);
        puts.push_back({offset, std::vector<uint8_t>(source.data + offset, source.data + offset + count)});
        return 1;
    }
    int Server_Zugriffsende(uint64_t) override
    {
        ++ends;
        return endResult;
    }
    // Starts a stream as a granted answer would (for calls below the request).
    void SetStream(std::vector<uint8_t> bytes)
    {
        stream_ = std::move(bytes);
        position_ = 0;
    }

    // Runs before every copy: the real client waits for packets there and
    // allocates, so the memory manager may write flushable blocks out.
    std::function<void()> whileWaiting;
    std::deque<Answer> answers;
    std::vector<Request> requests;
    std::vector<storage::ServerAccessRecordPtr> handOvers;
    std::vector<Put> puts;
    int reads = 0;
    int ends = 0;
    int startResult = 1;
    int endResult = 1;

private:
    std::vector<uint8_t> stream_;
    size_t position_ = 0;
};

inline std::vector<uint8_t> Pattern(size_t n, uint8_t start)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + i * 7);
    return v;
}

}  // namespace srvfake
