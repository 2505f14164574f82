/*
 * Loads a fixture folder into ServedFile records and finds them by case-folded name. It lays their
 * identities and names into the login answer's file list, and builds the stored form of an archive
 * document. LoadFolder fills the vector that FindFile, ListFits and WriteFileList read; each
 * identity is computed once, at load. StoreDocument chunks, compresses and masks the document,
 * chains both checksums over the stored parts and fills the header. It calls SealArchiveHeader
 * last, after every other header write.
 */
#include "catalog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "known_vectors.h"
#include "scramble.h"
#include "wire.h"

namespace kvpeer {

namespace {

// Folds only ASCII a-z; bytes from 0x80 up pass unchanged, so accented names compare
// case-sensitively.
char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

const ServedFile* FindFile(const std::vector<ServedFile>& files, std::string_view name)
{
    // Linear scan; when two names are equal under folding, the first in the vector wins, which
    // after LoadFolder is the one that sorts first.
    for (const ServedFile& f : files)
        if (SameName(f.name, name))
            return &f;
    return nullptr;
}

bool LoadFolder(const std::string& dir, std::vector<ServedFile>& out, std::string& err)
{
    // Cleared first, so a failed load leaves out holding only the files read before the failure.
    out.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        err = "cannot open folder " + dir;
        return false;
    }
    std::vector<std::string> names;
    // Caps the listing at 100000 entries; any further entries are ignored.
    for (int i = 0; i < 100000; ++i) {
        const dirent* e = ::readdir(d);
        if (!e)
            break;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // Byte-wise sort: uppercase names come before lowercase ones, and the order does not depend on
    // the order readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        struct stat st {};
        // Entries that cannot be stat'ed, directories (including "." and "..") and other
        // non-regular entries are skipped without an error.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            err = "cannot read " + path;
            return false;
        }
        ServedFile f;
        f.name = n;
        // One read of the whole file (a copy of the launcher is tens of megabytes).
        f.data.resize(size_t(st.st_size));
        if (!f.data.empty() && !in.read(reinterpret_cast<char*>(f.data.data()), std::streamsize(f.data.size()))) {
            err = "cannot read " + path;
            return false;
        }
        const uint64_t write = FileTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        const uint64_t access = FileTimeOf(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        f.ident = MakeIdent(f.data.data(), f.data.size(), write, access, write);
        out.push_back(std::move(f));
    }
    return true;
}

bool ListFits(const std::vector<ServedFile>& files)
{
    size_t names = 0;
    for (const ServedFile& f : files)
        names += f.name.size() + 1;
    // The identities must fit the gap between the default offsets: 56588 - 46788 = 9800 bytes,
    // i.e. 200 identities of 49 bytes. The names get 66588 - 56588 = 10000 bytes, and the count
    // must fit 16 bits.
    return files.size() * kIdentSize <= kListNameDefault - kListIdentDefault &&
           names <= kLoginAnswerSize - kListNameDefault && files.size() <= 0xFFFF;
}

bool WriteFileList(uint8_t* answer, const std::vector<ServedFile>& files, const ListKnobs& knobs)
{
    if (!ListFits(files))
        return false;
    // Knobs replace only the written fields; a written offset of 0 means the default place, and a
    // knob of 0 is placed like an unset one.
    StoreLE16(answer + kListCountAt, uint16_t(knobs.count.value_or(uint32_t(files.size()))));
    StoreLE32(answer + kListIdentOffAt, knobs.identOff.value_or(0));
    StoreLE32(answer + kListNameOffAt, knobs.nameOff.value_or(0));
    const uint64_t identAt = knobs.identOff.value_or(0) ? *knobs.identOff : kListIdentDefault;
    const uint64_t nameAt = knobs.nameOff.value_or(0) ? *knobs.nameOff : kListNameDefault;
    size_t namesLen = 0;
    for (const ServedFile& f : files)
        namesLen += f.name.size() + 1;
    // An offset that would overrun the answer leaves that block unwritten, while its field still
    // shows the knob value; answer must hold kLoginAnswerSize bytes.
    if (identAt + files.size() * kIdentSize <= kLoginAnswerSize)
        for (size_t i = 0; i < files.size(); ++i)
            std::memcpy(answer + identAt + i * kIdentSize, files[i].ident.data(), kIdentSize);
    if (nameAt + namesLen <= kLoginAnswerSize) {
        size_t at = nameAt;
        for (const ServedFile& f : files) {
            std::memcpy(answer + at, f.name.data(), f.name.size());
            answer[at + f.name.size()] = 0;
            at += f.name.size() + 1;
        }
    }
    return true;
}

void SealArchiveHeader(std::vector<uint8_t>& h)
{
    // The length comes from the header's first two bytes (945 from StoreDocument); the last 8
    // bytes take the CRC-64 of the 937 bytes before them.
    const uint32_t len = LoadLE16(h.data());
    StoreLE64(h.data() + len - 8, Crc64(h.data(), len - 8));
}

StoredDocument StoreDocument(const std::vector<uint8_t>& plain, size_t chunk, const ArchiveRecordFields& rec)
{
    StoredDocument doc;
    // Example: 10000 plain bytes with chunk 4096 give parts of 4096, 4096 and 1808 plain bytes; an
    // empty document gives no parts and storedLength 0.
    for (size_t off = 0; off < plain.size(); off += chunk) {
        const size_t n = std::min(chunk, plain.size() - off);
        uLongf zl = compressBound(uLong(n));
        std::vector<uint8_t> z(zl);
        compress2(z.data(), &zl, plain.data() + off, uLong(n), 6);
        z.resize(zl);
        ArchiveMask(z.data(), z.size());
        doc.parts.push_back(std::move(z));
        doc.plainLengths.push_back(uint32_t(n));
    }
    uint64_t c1 = ~uint64_t(0), c2 = ~uint64_t(0);
    // Both checksums run on across the parts, over the masked bytes as sent, not over the plain
    // data.
    for (const auto& p : doc.parts) {
        c1 = Crc32x64(p.data(), p.size(), c1);
        c2 = Crc64(p.data(), p.size(), c2);
        doc.storedLength += uint32_t(p.size());
    }
    doc.storedCrc1 = c1;
    doc.storedCrc2 = c2;
    std::vector<uint8_t>& h = doc.header;
    h.assign(kArchiveHeaderSize, 0);
    StoreLE16(&h[0], uint16_t(kArchiveHeaderSize));
    StoreLE16(&h[2], 1);  // carries document information
    StoreLE64(&h[7], c1);
    StoreLE32(&h[15], uint32_t(plain.size()));
    StoreLE32(&h[19], doc.storedLength);
    StoreLE32(&h[23], rec.dokId);
    StoreLE16(&h[28], 0);  // the document's own current version
    StoreLE32(&h[31], kArchiveMarker1);
    std::memcpy(&h[630], rec.dateTime, 7);
    StoreLE16(&h[637], rec.value16);
    std::memcpy(&h[639], rec.name30, 30);
    StoreLE64(&h[925], c2);
    StoreLE32(&h[933], kArchiveMarker2);
    SealArchiveHeader(h);
    return doc;
}

}  // namespace kvpeer
