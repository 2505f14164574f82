// Login tests against the test server: the client's state reset, the exit caught,
// drive C in a temporary folder (for the dump file), a computer-name override.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/startup/globals.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tableserver/loopback_login.h"
#include "support/exit_trap.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "wire_peer.h"

namespace logintest {

using namespace serverclient;

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetSystemHooks(kvtest::TrapExit());
        platform::SetSetting("DRIVE_C", driveC.str());
        tabletest::ResetClientForLogin();
        std::strcpy(Login().computerName, "PC 7");
        StationSectionName.Clear();
        zd.Clear();
    }
    void TearDown() override
    {
        for (auto& ch : ServerClient().channels) {
            ch.Close();
            ch.Verbunden = 0;
            ch.Angemeldet = 0;
        }
        ServerClient().ServerModus = 0;
        Server_FreiePuffer();
        ResetLogin();
        platform::UnsetSetting("DRIVE_C");
        platform::ResetSystemHooks();
    }

    // Access data of a login without cloud data, to the server's port.
    void PointAt(uint16_t port)
    {
        zd.SetServerIP("127.0.0.1");
        zd.SetPortNr(port);
    }

    bool LogIn(uint8_t* antwort = nullptr) { return Server_Anmelden(zd, 34999, antwort); }

    kvtest::TempDir driveC;
    ZugangsdatenRec zd;
};

}  // namespace logintest
