// kv_table_client: the second client of the table-server tests (the server
// client is process-wide, so a second client is a second process). Logs in to
// the test server on 127.0.0.1:PORT as computer NAME (DRIVE is its drive C),
// opens the table T names, does one thing with it, prints what it saw and
// logs off. T is "NR=NAME": the table NAME opened under the number NR first,
// as a client opens its tables before it uses them; a bare NR names a number
// that the client did not open.
//
//   kv_table_client PORT NAME DRIVE lock T R       "LOCK <result> <nr> <computer>|<user>"
//   kv_table_client PORT NAME DRIVE store T FROM HEX  access 6, the bytes stored, "STORED"
//   kv_table_client PORT NAME DRIVE end T          access 6 ended without a change, "ENDED"
//   kv_table_client PORT NAME DRIVE read T         access 3, "IMAGE <size> <fingerprint> <kind>"
//   kv_table_client PORT NAME DRIVE hold T FILE    access 6, "HELD <result>"; once FILE exists (at
//                                                  most 60 s) the access ends without a change, "ENDED"
//
// Exit code 0 after the operation, 2 for bad arguments, 3 when the login failed,
// 4 when the open failed ("OPEN failed"); a fatal end of the server client
// exits as it does.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/startup/globals.h"
#include "helpers/stderr_boxes.h"
#include "platform/settings.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tables/locks.h"
#include "serverclient/tableserver/loopback_login.h"
#include "serverclient/tableserver/table_images.h"
#include "ui/boxes/message_box.h"

using namespace serverclient;

namespace {

bool LogIn(uint16_t port, const char* name) { return tabletest::LogInOnLoopback(port, name); }

tabletest::Bytes FromHex(const std::string& s)
{
    tabletest::Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting("DRIVE_C", argv[3]);
    if (!LogIn(uint16_t(std::stoi(argv[1])), argv[2])) {
        std::printf("LOGIN failed\n");
        return 3;
    }
    const std::string op = argv[4];
    const std::string named = argv[5];
    const size_t equals = named.find('=');
    const uint16_t table = uint16_t(std::stoi(named.substr(0, equals)));
    if (equals != std::string::npos && !tabletest::OpenOnServer(table, named.substr(equals + 1))) {
        std::printf("OPEN failed\n");
        std::fflush(stdout);
        Server_AbmeldenClient();
        return 4;
    }
    auto access = std::make_unique<storage::ServerAccessRecord>();
    std::map<uint16_t, tabletest::TableCopy> copies;
    int rc = 0;
    if (op == "lock" && argc == 7) {
        SperrInhaberFelder holder;
        const uint16_t r = Server_SatzSperre(table, uint32_t(std::stoul(argv[6])), &holder, 0);
        std::printf("LOCK %u %u %.30s|%.30s\n", unsigned(r), unsigned(holder.computerNr), holder.computerName,
                    holder.userName);
    } else if (op == "store" && argc == 8) {
        const uint16_t code = tabletest::Access(6, {table}, *access, copies);
        if ((code & 0x0F) == 1) {
            tabletest::Store(table, copies[table], {{uint32_t(std::stoul(argv[6])), FromHex(argv[7])}}, *access);
            std::printf("STORED\n");
        } else {
            std::printf("REFUSED %u\n", unsigned(code));
        }
    } else if (op == "end" && argc == 6) {
        const uint16_t code = tabletest::Access(6, {table}, *access, copies);
        tabletest::Store(table, copies[table], {}, *access);
        std::printf("ENDED %u\n", unsigned(code));
    } else if (op == "hold" && argc == 7) {
        const uint16_t code = tabletest::Access(6, {table}, *access, copies);
        std::printf("HELD %u\n", unsigned(code));
        std::fflush(stdout);
        for (int i = 0; i < 6000 && ::access(argv[6], F_OK) != 0; ++i)
            ::usleep(10000);
        tabletest::Store(table, copies[table], {}, *access);
        std::printf("ENDED\n");
    } else if (op == "read" && argc == 6) {
        std::map<uint16_t, tabletest::Loaded> loaded;
        const uint16_t code = tabletest::Access(3, {table}, *access, copies, &loaded);
        std::printf("IMAGE %zu %016llx %u %u\n", copies[table].data.size(),
                    static_cast<unsigned long long>(tabletest::Fingerprint(copies[table].data)),
                    unsigned(loaded[table].kind), unsigned(code));
    } else {
        rc = 2;
    }
    std::fflush(stdout);
    Server_AbmeldenClient();
    return rc;
}
