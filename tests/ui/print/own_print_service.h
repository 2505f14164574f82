// A print service of the test's own for the printer back-end's tests: a
// scheduler started in a temporary folder with one queue whose jobs land in
// files, with the copies and options each job was given.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"
#include "ui/print/print_service.h"

namespace kvtest {

namespace fs = std::filesystem;

// A scheduler of our own: its configuration, spool and log in a temporary
// folder, reached through a local socket; the queue "kvtest" writes every job
// to a file "job-<id>.prn" of the folder "out".
class OwnPrintService {
public:
    OwnPrintService()
    {
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin"))
            return;
        const fs::path d = dir_.path();
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"spool", "tmp", "cache", "state", "log", "root", "out", "bin/backend"}) {
            fs::create_directories(d / sub);
            fs::permissions(d / sub, fs::perms::all);
        }
        fs::permissions(d / "bin", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(d / "bin/backend", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"filter", "daemon", "notifier", "cgi-bin", "monitor"})
            if (fs::exists(fs::path("/usr/lib/cups") / sub))
                fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, d / "bin" / sub);
        socket_ = (d / "cups.sock").string();
        Write(d / "cupsd.conf", "Listen " + socket_ +
                                    "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\nBrowsing No\n"
                                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        Write(d / "cups-files.conf",
              "ServerRoot " + (d / "root").string() + "\nRequestRoot " + (d / "spool").string() + "\nTempDir " +
                  (d / "tmp").string() + "\nCacheDir " + (d / "cache").string() + "\nStateDir " +
                  (d / "state").string() + "\nErrorLog " + (d / "log/error_log").string() + "\nAccessLog " +
                  (d / "log/access_log").string() + "\nPageLog " + (d / "log/page_log").string() + "\nServerBin " +
                  (d / "bin").string() + "\nDataDir /usr/share/cups\n");
        const fs::path backend = d / "bin/backend/kvfile";
        Write(backend,
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'direct kvfile \"Unknown\" \"Job files\"'; exit 0; fi\n"
              "dir=\"${DEVICE_URI#kvfile:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" > \"$dir/tmp-$1\"; else cat > \"$dir/tmp-$1\"; fi\n"
              "echo \"$4\" > \"$dir/copies-$1\"\n"
              "echo \"$5\" > \"$dir/options-$1\"\n"
              "chmod 644 \"$dir/tmp-$1\" && mv \"$dir/tmp-$1\" \"$dir/job-$1.prn\"\n");
        fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        pid_ = kvtest::SpawnLogged(
            {"/usr/sbin/cupsd", "-f", "-c", (d / "cupsd.conf").string(), "-s", (d / "cups-files.conf").string()}, "",
            (d / "cupsd.out").string());
        if (pid_ < 0 || !kvtest::WaitUntil([&] { return fs::exists(socket_); }))
            return;
        const auto added = kvtest::RunTool(
            {"/usr/sbin/lpadmin", "-h", socket_, "-p", "kvtest", "-E", "-v", "kvfile:" + (d / "out").string()},
            (d / "lpadmin.out").string());
        const auto chosen =
            kvtest::RunTool({"/usr/sbin/lpadmin", "-h", socket_, "-d", "kvtest"}, (d / "lpadmin2.out").string());
        ready_ = added && chosen;
        if (ready_)
            ui::SetPrintServer(socket_);
    }
    ~OwnPrintService()
    {
        ui::SetPrintServer("");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            kvtest::WaitForExit(pid_, std::chrono::seconds(10));
        }
    }
    bool Ready() const { return ready_; }
    std::string Why() const { return kvtest::ReadWholeFile(dir_ / "cupsd.out"); }

    // The copies the queue was asked for in job `id`.
    std::string Copies(int id) const
    {
        return kvtest::ReadWholeFile(dir_.path() / "out" / ("copies-" + std::to_string(id)));
    }
    // The options the queue was given with job `id`, as the service hands
    // them to the queue's back-end ("name=value" separated by blanks).
    std::string Options(int id) const
    {
        return kvtest::ReadWholeFile(dir_.path() / "out" / ("options-" + std::to_string(id)));
    }
    // The files of the jobs done so far, by job number (job 10 after job 9).
    std::vector<std::string> JobFiles() const
    {
        std::vector<std::pair<int, std::string>> jobs;
        for (const auto& e : fs::directory_iterator(dir_.path() / "out"))
            if (e.path().filename().string().rfind("job-", 0) == 0 && e.path().extension() == ".prn")
                jobs.emplace_back(std::stoi(e.path().stem().string().substr(4)), e.path().string());
        std::sort(jobs.begin(), jobs.end());
        std::vector<std::string> files;
        for (auto& job : jobs)
            files.push_back(std::move(job.second));
        return files;
    }
    // Waits until n jobs have landed: the scheduler is another process, so
    // this waits on it with a generous bound, never for a fixed time.
    bool WaitForJobs(size_t n) const
    {
        return kvtest::WaitUntil([&] { return JobFiles().size() >= n; });
    }

private:
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    kvtest::TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace kvtest
