// File downloads and archive documents.

#include "server.h"

namespace kvpeer::serve {

std::vector<ServedFile> g_files;
std::vector<ServedFile> g_documents;
// Indices into g_opt.dropDownload already used; nothing here clears it, so each drop knob fires
// once across all transfers.
std::vector<uint64_t> g_dropsDone;
// Compressed blocks and their sums, kept by file name and offset, so a repeated download
// compresses each block once.
std::map<std::pair<std::string, size_t>, PackedBlock> g_packedBlocks;

namespace {

// The answer of a file or archive request that carries no data.
void SendBare(Connection& c, const Request& r, uint8_t code, uint32_t fehlercode, size_t payloadLen)
{
    // A zero-filled payload of the length the answer form expects (0 for archive answers).
    std::vector<uint8_t> payload(payloadLen, 0);
    Out o;
    o.befehl = r.Befehl();
    o.code = code;
    o.fehlercode = fehlercode;
    o.paketnummer = r.Block();
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    SendPacket(c, o);
}

// The block knobs that end a transfer or cut the connection before block k.
// True when the block was answered by a knob.
bool BlockCodeKnob(Connection& c, const Request& r, size_t bareLen)
{
    // Xfer().block still counts the blocks already sent, so + 1 names the block about to be
    // answered.
    const int i = FindBlockKnob(g_opt.fileCode, Xfer().name, Xfer().block + 1);
    if (i < 0)
        return false;
    const BlockKnob& k = g_opt.fileCode[size_t(i)];
    Record("CODE name=" + Xfer().name + " block=" + std::to_string(k.block) + " code=" + std::to_string(k.code));
    // The transfer ends before answering, so a later continuation request finds none and gets code
    // 21.
    Xfer() = Transfer{};
    SendBare(c, r, k.code, k.fehlercode, bareLen);
    return true;
}

// Whether the block just counted is to be cut off (each knob once).
bool DropNow()
{
    const int i = FindBlockKnob(g_opt.dropDownload, Xfer().name, Xfer().block);
    // The block has already been counted here, so the knob matches the block being sent.
    if (i < 0 || std::find(g_dropsDone.begin(), g_dropsDone.end(), uint64_t(i)) != g_dropsDone.end())
        return false;
    g_dropsDone.push_back(uint64_t(i));
    return true;
}

void Damage(std::vector<uint8_t>& data)
{
    // An empty block gains one byte so there is always something to break.
    if (data.empty())
        data.push_back(0xFF);
    data[0] ^= 0xFF;  // breaks the zlib header; plain data differ in their first byte
    // Every seventh byte from index 1 also changes, so checksums over the block change as well.
    for (size_t i = 1; i < data.size(); i += 7)
        data[i] ^= 0x5A;
}

}  // namespace

constexpr size_t kFileAnswerHead = 138;

void HandleGetFile(Connection& c, const Request& r)
{
    if (r.Size() != 484) {
        SendServerError(c, 243, 0, 43, "file request of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    // Code 16 starts a transfer by name and answers its first block; any other code continues the
    // current transfer.
    if (r.Code() == 16) {
        const std::string name = FieldText(p + 82, 200);
        Xfer() = Transfer{};
        const std::vector<ServedFile>& files = ListedFiles();
        const ServedFile* f = FindFile(files, name);
        Record("GET " + name + (f ? "" : " missing"));
        if (!f) {
            // A missing file gets code 2 with error code 2 and no data.
            SendBare(c, r, 2, 2, kFileAnswerHead - kHeader);
            return;
        }
        Xfer().kind = Transfer::File;
        Xfer().name = f->name;
        Xfer().data = &f->data;
        Xfer().ident = f->ident;
    } else if (Xfer().kind != Transfer::File) {
        Record("GET without a transfer");
        SendBare(c, r, 21, 0, kFileAnswerHead - kHeader);
        return;
    }
    if (BlockCodeKnob(c, r, kFileAnswerHead - kHeader))
        return;
    Transfer& t = Xfer();
    const std::vector<uint8_t>& content = *t.data;
    // Example: 10000 bytes with block size 4096 go out as 4096, 4096 and 1808 bytes with codes 1,
    // 1 and 0. An empty file is one empty block with code 0.
    const size_t n = std::min(g_opt.blockSize, content.size() - t.offset);
    const bool last = t.offset + n >= content.size();
    ++t.block;
    // The block's data go into the answer from where they are kept (copied once,
    // into the packet); only a damaged block gets a copy of its own.
    const uint8_t* data = content.data() + t.offset;
    size_t dataLen = n;
    uint8_t code = last ? 0 : 1;
    const PackedBlock* sums = nullptr;
    if (!g_opt.plainBlocks && n > 0) {
        PackedBlock& b = g_packedBlocks[{t.name, t.offset}];
        std::vector<uint8_t>& z = b.data;
        // An empty cache entry means the block was not compressed yet; later requests for the same
        // name and offset reuse it.
        if (z.empty()) {
            uLongf zl = compressBound(uLong(n));
            z.resize(zl);
            compress2(z.data(), &zl, content.data() + t.offset, uLong(n), 6);
            z.resize(zl);
            b.crc = uint32_t(crc32(0, z.data(), uInt(z.size())));
            b.sum = ByteSum(z.data(), z.size());
        }
        data = z.data();
        dataLen = z.size();
        sums = &b;
        // Bit 0x80 marks a compressed block.
        code |= 0x80;
    }
    std::vector<uint8_t> damaged;
    if (FindBlockKnob(g_opt.damage, t.name, t.block) >= 0) {
        Record("DAMAGE name=" + t.name + " block=" + std::to_string(t.block));
        damaged.assign(data, data + dataLen);
        Damage(damaged);
        data = damaged.data();
        dataLen = damaged.size();
        // The cached sums belong to the intact data, so none are passed with the damaged copy.
        sums = nullptr;
    }
    uint8_t head[kFileAnswerHead - kHeader] = {};
    // The identity lands at answer offset 39; head begins after the packet header, hence the shift
    // by kHeader.
    std::memcpy(&head[39 - kHeader], t.ident.data(), kIdentSize);
    Out o;
    o.befehl = 58;
    o.code = code;
    o.paketnummer = r.Block();
    o.payload = head;
    o.payloadLen = sizeof head;
    o.tail = data;
    o.tailLen = dataLen;
    o.tailSums = sums;
    o.genericCompress = false;
    // Size before compression: the 138-byte head plus the plain block length, even when the block
    // went out compressed.
    o.unkompr = uint32_t(kFileAnswerHead + n);
    o.dropHalf = DropNow();
    // The offset advances and a finished transfer is reset before sending; data still points at
    // the content or the cache entry, not at the Transfer.
    t.offset += n;
    if (last)
        Xfer() = Transfer{};
    SendPacket(c, o);
}

void HandleArchive(Connection& c, const Request& r)
{
    if (r.Size() != 474) {
        SendServerError(c, 243, 0, 43, "archive request of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    // Code 0 starts a document by name; the record fields copied from the request go into its
    // stored header.
    if (r.Code() == 0) {
        const std::string name = FieldText(p + 112, 474 - 112);
        Xfer() = Transfer{};
        const ServedFile* f = FindFile(g_documents, name);
        Record("ARCHIVE " + name + " dok=" + std::to_string(LoadLE32(p + 65)) + (f ? "" : " missing"));
        if (!f) {
            SendBare(c, r, 13, 2, 0);
            return;
        }
        ArchiveRecordFields rec;
        rec.dokId = LoadLE32(p + 65);
        std::memcpy(rec.dateTime, p + 73, 7);
        rec.value16 = LoadLE16(p + 80);
        std::memcpy(rec.name30, p + 82, 30);
        Transfer& t = Xfer();
        t.kind = Transfer::Archive;
        t.name = f->name;
        t.dokId = rec.dokId;
        t.plainLength = uint32_t(f->data.size());
        // The stored form is rebuilt at each start, in chunks of the download block size.
        t.doc = StoreDocument(f->data, g_opt.blockSize, rec);
        if (Listed(g_opt.badIdent, t.name)) {
            // Byte 7 is the low byte of the first checksum; resealing keeps the header's own CRC
            // valid, so only the data check fails.
            t.doc.header[7] ^= 0x01;  // the data's checksum, with the header sealed again
            SealArchiveHeader(t.doc.header);
        }
        if (Listed(g_opt.badHeader, t.name))
            t.doc.header[937] ^= 0x01;
    } else if (Xfer().kind != Transfer::Archive) {
        Record("ARCHIVE without a transfer");
        SendBare(c, r, 21, 0, 0);
        return;
    }
    if (BlockCodeKnob(c, r, 0))
        return;
    Transfer& t = Xfer();
    // k is the part index before counting; after the increment t.block is the 1-based number the
    // damage knob matches.
    const size_t k = size_t(t.block++);  // index of this part's data
    const bool first = k == 0;
    // An empty document has no parts, so k 0 is both first and last and carries the header with no
    // data.
    const bool last = k + 1 >= t.doc.parts.size();
    std::vector<uint8_t> data = k < t.doc.parts.size() ? t.doc.parts[k] : std::vector<uint8_t>();
    if (FindBlockKnob(g_opt.damage, t.name, t.block) >= 0) {
        Record("DAMAGE name=" + t.name + " block=" + std::to_string(t.block));
        Damage(data);
    }
    std::vector<uint8_t> payload;
    // Only the first answer carries the 24-byte prefix (document id, plain length, stored length)
    // and then the 945-byte header.
    if (first) {
        payload.resize(24);
        StoreLE64(&payload[0], t.dokId);
        StoreLE64(&payload[8], t.plainLength);
        StoreLE64(&payload[16], t.doc.storedLength);
        payload.insert(payload.end(), t.doc.header.begin(), t.doc.header.end());
    }
    payload.insert(payload.end(), data.begin(), data.end());
    // Example: three parts go out with codes 0x83, 0x81 and 0x80; 2 marks the first, 1 more to
    // come, 0x80 data present.
    uint8_t code = uint8_t((first ? 2 : 0) + (last ? 0 : 1));
    if (!data.empty())
        code |= 0x80;
    Out o;
    o.befehl = 39;
    o.code = code;
    o.paketnummer = r.Block();
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    // Size before compression: packet header, any prefix and header, with the stored part counted
    // at its plain length.
    o.unkompr =
        uint32_t(kHeader + payload.size() - data.size() + (k < t.doc.plainLengths.size() ? t.doc.plainLengths[k] : 0));
    o.dropHalf = DropNow();
    if (last)
        Xfer() = Transfer{};
    SendPacket(c, o);
}

}  // namespace kvpeer::serve
