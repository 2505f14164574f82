// The fixture of the served-table tests: a test server on a folder of tables
// (--tables) and the client programs (kv_served_table) that the tests start,
// each its own process with the server client's storage services installed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "serverclient/wire_peer.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace servedtest {

class ServedTables : public ::testing::Test {
protected:
    ServedTables() : ServedTables({}) {}
    explicit ServedTables(std::vector<std::string> knobs) : server_(WithTables(std::move(knobs), tables_)) {}

    static std::vector<std::string> WithTables(std::vector<std::string> knobs, const kvtest::TempDir& tables)
    {
        knobs.push_back("--tables=" + tables.str());
        knobs.push_back("--session-limit=" + std::to_string(kSessionLimitMs));
        return knobs;
    }

    // The server's knobs for a test run with change notices ("") or with
    // another way of telling of a change (the knob itself).
    static std::vector<std::string> NoticeKnobs(const std::string& knob)
    {
        return knob.empty() ? std::vector<std::string>{} : std::vector<std::string>{knob};
    }

    // How long the server keeps a session whose connection is down, on its
    // session clock (which a test moves on past it, never waits for).
    static constexpr uint32_t kSessionLimitMs = 120'000;

    // One client: its operation's output line (the whole output when it has
    // none), the exit code checked.
    std::string Client(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op)
    {
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid = Spawn(name, drive, op, out);
        const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(60));
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(rc, 0) << text;
        return Line(text);
    }
    // The first line of `text` with an operation's tag, else `text`.
    static std::string Line(const std::string& text)
    {
        for (const char* tag : {"CREATED ", "READ ", "REOPENED ", "LOCK ", "SEEN ", "WRITETEST ", "BETRAG ", "COUNT ",
                                "MOVED ", "RENAMED ", "DELETED ", "SWITCHED ", "READS ", "CREATEDMANY "}) {
            const size_t at = text.find(tag);
            if (at != std::string::npos)
                return text.substr(at, text.find('\n', at) - at);
        }
        return text;
    }

    // Starts one client; its output goes to `out`.
    pid_t Spawn(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op,
                const std::string& out)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_served_table",
                                         std::to_string(clientPort_ ? clientPort_ : server_.port()), name, drive.str()};
        args.insert(args.end(), op.begin(), op.end());
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        return pid;
    }

    // Waits (at most 60 s) until the output file holds `text`.
    static bool WaitForOutput(const std::string& out, const std::string& text)
    {
        return kvtest::WaitUntil([&] { return kvtest::ReadWholeFile(out).find(text) != std::string::npos; });
    }
    // The record that the first storing with a lock list named ("" for none).
    // A client goes on once its access end is sent, without the server's
    // answer: the server may log the storing after the client's next output,
    // so the log is waited for (at most 60 s).
    std::string LockedRecord() const
    {
        const std::string prefix = "LOCKS table=0 records=";
        std::string record;
        kvtest::WaitUntil([&] {
            for (const std::string& l : server_.Lines())
                if (l.rfind(prefix, 0) == 0 && l.size() > prefix.size()) {
                    record = l.substr(prefix.size(), l.find(',', prefix.size()) - prefix.size());
                    return true;
                }
            return false;
        });
        return record;
    }
    // The server's log lines that start with `prefix`.
    size_t Lines(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& l : server_.Lines())
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // The server's log, for a failure's message.
    std::string Dump() const { return server_.LogText(); }
    // Every file of the server's folder with its bytes.
    std::map<std::string, std::string> ServerFiles() const { return kvtest::FolderFiles(tables_.path()); }

    kvtest::TempDir tables_, driveA_, driveB_;
    wirepeer::TestServer server_;
    int clientPort_ = 0;  // where the clients connect, when not to the server
};

}  // namespace servedtest
