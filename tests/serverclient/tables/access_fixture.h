// A scripted server for the table-access tests: the in-process loopback peer
// answers each request with packets that name it (Paketnummer), numbered on
// its own, with checksums set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "platform/byteorder.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/all_tables_in_use.h"
#include "serverclient/tables/answer.h"
#include "serverclient/tables/combined_result.h"
#include "serverclient/tables/description.h"
#include "serverclient/wire_fixture.h"
#include "support/scripted_boxes.h"

namespace accesstest {

using namespace wiretest;

// The server side of one connection: reads requests and writes answers.
class Server {
public:
    explicit Server(PeerConn& c) : c_(c) {}
    Bytes Read()
    {
        Bytes r = c_.ReadPacket();
        return r;
    }
    // An answer of `type` with `code` naming request `request`, `payload`
    // behind the header; `unkompr` goes to SizeUnkompr (0: the size).
    void Send(uint8_t type, uint8_t code, uint32_t request, const Bytes& payload, uint32_t unkompr = 0)
    {
        Bytes p = MakePacket(type, block_++, payload, code);
        Finish(p, request, unkompr);
        c_.Write(p);
    }
    // Sends `p` (header filled in by the caller except numbering and sums).
    void SendRaw(Bytes p, uint32_t request)
    {
        platform::StoreLE32(&p[8], block_++);
        Finish(p, request, platform::LoadLE32(&p[16]));
        c_.Write(p);
    }
    static uint32_t Block(const Bytes& request) { return request.size() >= 32 ? platform::LoadLE32(&request[8]) : 0; }

private:
    static void Finish(Bytes& p, uint32_t request, uint32_t unkompr)
    {
        platform::StoreLE32(&p[16], unkompr ? unkompr : uint32_t(p.size()));
        platform::StoreLE32(&p[24], request);
        platform::StoreLE32(&p[0], ByteSum(p.data() + 8, p.size() - 8));
        platform::StoreLE32(&p[4], BitCrc(p.data() + 8, p.size() - 8));
    }
    PeerConn& c_;
    uint32_t block_ = 0;
};

// An access answer of `mode` with Code `code` for the tables `tables`: the
// description, then `data` (compressed when `compress`), announcing a stream
// of `streamLength` bytes (0: the data's length). `inUse` (when given) goes
// into the description.
inline Bytes AccessAnswer(uint8_t mode, uint8_t code, const std::vector<uint16_t>& tables, const Bytes& data,
                          uint32_t streamLength = 0, bool compress = false, const storage::InUseInfo* inUse = nullptr)
{
    auto rec = std::make_unique<storage::TableList>();
    rec->SetTableCount(uint8_t(tables.size()));
    for (size_t i = 0; i < tables.size(); ++i)
        rec->SetTableNumber(uint32_t(i), tables[i]);
    Bytes p(serverclient::kMaxPacketSize, 0);
    uint8_t start[40] = {};
    EXPECT_TRUE(Server_BaueBereichsKopf(start, *rec, p.data(), uint32_t(p.size())));
    uint32_t offset = platform::LoadLE32(&p[12]);
    p.resize(offset);
    if (inUse) {
        p.push_back(3);
        p.insert(p.end(), inUse->bytes, inUse->bytes + storage::InUseInfo::kSize);
        offset = uint32_t(p.size());
    }
    uint32_t unkompr = uint32_t(offset + data.size());
    if (compress) {
        Bytes z(data.size() + 1024);
        uint32_t zl = uint32_t(z.size());
        EXPECT_EQ(ZipCompress(0, z.data(), zl, data.data(), uint32_t(data.size()), 7, nullptr), base::kZipOk);
        p.insert(p.end(), z.begin(), z.begin() + zl);
        code |= 0x20;
    } else {
        p.insert(p.end(), data.begin(), data.end());
    }
    platform::StoreLE32(&p[12], uint32_t(p.size()));
    platform::StoreLE32(&p[16], unkompr);
    p[22] = mode;
    p[23] = code;
    platform::StoreLE32(&p[32], streamLength ? streamLength : uint32_t(data.size()));
    platform::StoreLE32(&p[36], offset);
    return p;
}

// A following part of a stream (type 49), compressed when asked.
inline Bytes StreamPart(const Bytes& data, bool compress = false, uint8_t type = 49, uint8_t code = 1)
{
    Bytes body = data;
    if (compress) {
        Bytes z(data.size() + 1024);
        uint32_t zl = uint32_t(z.size());
        EXPECT_EQ(ZipCompress(0, z.data(), zl, data.data(), uint32_t(data.size()), 7, nullptr), base::kZipOk);
        body.assign(z.begin(), z.begin() + zl);
        code |= 0x20;
    }
    // Sized once, the header's 32 bytes and the body behind them.
    Bytes p(32 + body.size(), 0);
    std::copy(body.begin(), body.end(), p.begin() + 32);
    platform::StoreLE32(&p[12], uint32_t(p.size()));
    platform::StoreLE32(&p[16], uint32_t(32 + data.size()));
    p[22] = type;
    p[23] = code;
    return p;
}

inline Bytes Pattern(size_t n, uint32_t start)
{
    Bytes b(n);
    uint32_t x = start;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

class AccessTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        tablesInUse_ = std::make_unique<AllTablesInUse>();
        serverclient::ResetLastServerAnswers();
        ClientState& st = ServerClient();
        std::memset(st.AufServerGeaendert, 0, sizeof st.AufServerGeaendert);
        std::memset(st.LokalGewaehrt, 0, sizeof st.LokalGewaehrt);
        st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
        // A broken connection is given up quickly.
        st.limits.connectMs = 500;
        st.limits.receiveStallMs = 500;
        st.limits.sendStallMs = 500;
        access = std::make_unique<storage::ServerAccessRecord>();
    }
    void TearDown() override
    {
        tablesInUse_.reset();
        WireTest::TearDown();
    }
    std::unique_ptr<AllTablesInUse> tablesInUse_;
    void Group(const std::vector<uint16_t>& tables)
    {
        access->SetTableCount(uint8_t(tables.size()));
        for (size_t i = 0; i < tables.size(); ++i)
            access->SetTableNumber(uint32_t(i), tables[i]);
    }
    // Runs `fn`, which must end the process after a box containing `text`.
    static void ExpectEnd(const std::function<void()>& fn, const std::string& text)
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining(text, ui::IDOK);
        boxes.SetUnexpectedAnswer(ui::IDOK);
        bool ended = false;
        try {
            fn();
        } catch (const ExitCalled& e) {
            ended = true;
            EXPECT_NE(e.code, 0u);
        }
        EXPECT_TRUE(ended) << text;
    }

    std::unique_ptr<storage::ServerAccessRecord> access;
};

// A destination block of the memory manager's kind, on its own buffer.
struct Dest {
    explicit Dest(uint32_t n) : buffer(n, 0)
    {
        rec.data = buffer.data();
        rec.size = n;
    }
    ~Dest() { rec.data = nullptr; }
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
    Bytes buffer;
    PtrRec rec;
};

}  // namespace accesstest
