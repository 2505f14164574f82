// Child of the server-side storage tests: loads one packed image answer into a
// served table's image through FileSub_LadeVomServer, with a fake of the server
// client's services that streams the bytes. The process end that a bad answer
// takes is the real one here.
//
//   kv_srv_unpack <variant> <folder>
//     variant 0: a good packed image (exit 0 when the image is right, else 3)
//     variant 1: a stream that does not unpack      (kind 4)
//     variant 2: a stream one byte short of the size (kind 6)
//     variant 3: a stream one byte beyond the size   (kind 4)
// Message boxes go to standard error ("box: <text>").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "storage/blockfile/fileimage.h"
#include "storage/server/blockfileserver.h"
#include "storage/services/serverclient.h"
#include "ui/boxes/message_box.h"

namespace {

class StreamServer : public storage::StorageServerServices {
public:
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool, uint32_t, storage::ServerProgress*,
                     uint64_t) override
    {
        if (uint64_t(offset) + count > dest.size || position + count > stream.size())
            std::_Exit(4);  // a copy the storage layer should never ask for
        std::memcpy(dest.data + offset, stream.data() + position, count);
        position += count;
        return 1;
    }
    std::vector<uint8_t> stream;
    size_t position = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int variant = std::atoi(argv[1]);
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 64u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    base::ScopedMemManager mm(limits);
    mm->SetPageFileFolder((std::string(argv[2]) + "/").c_str());
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    AllocDBIBuffers();
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(20998));

    std::vector<uint8_t> file(50'000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t((i * 31) ^ (i >> 7));
    std::vector<uint8_t> packed(file.size() + 1000);
    uint32_t len = uint32_t(packed.size());
    if (ZipCompress(0, packed.data(), len, file.data(), uint32_t(file.size()), 7, nullptr) != 0)
        return 2;
    packed.resize(len);

    static StreamServer server;
    storage::SetStorageServerServices(&server);
    static BDatei t;
    t.multiUser = 1;
    t.file.memoryOnly = 1;
    t.tableNumber = 3;
    t.file.fileName = DBI_StringBufferAdd("C:\\Daten\\Kunden.DTA", ctx);
    t.bareName = DBI_StringBufferAdd("Kunden", ctx);

    auto access = storage::NewServerAccessRecord();
    access->tableCount = 1;
    access->tableNumbers[0] = 3;
    storage::ServerDataBlock& b = access->data[0];
    b.SetKind(variant == 2 ? 6 : 4);
    uint32_t announced = uint32_t(file.size());
    server.stream = packed;
    if (variant == 1)
        std::memset(server.stream.data() + 2, 0x5A, server.stream.size() - 2);
    if (variant == 2)
        announced -= 1;
    if (variant == 3)
        announced += 1;
    b.SetSize(len);
    b.SetRange(0, announced, 0);
    access->streamLength = len;

    bool check = false;
    FileSub_LadeVomServer(t, *access, check, true, false, nullptr, false, ctx);
    const bool right = storage::KnownSizeOf(t.file, ctx) == file.size() &&
                       std::memcmp(t.file.imageData, file.data(), file.size()) == 0;
    std::fprintf(stderr, "loaded: %s\n", right ? "right" : "wrong");
    // The memory manager of this program ends with main: no block outlives it.
    std::fflush(stderr);
    std::_Exit(right && variant == 0 ? 0 : 3);
}
