// The launcher's command-line switches: the session number, "/Handb", "/Proto", the
// 32-bit and 64-bit build switches and the computer-name override.
//
// Switches are found as case-sensitive substrings anywhere in the command line (the
// text after the program name). Session switches ("/1".."/19", "-1".."-19") count
// only as whole arguments, so a computer name such as "/Rechnername=PC-12" or a host
// path is never taken for a session; of the session patterns, tested "/1".."/19" and
// then "-1".."-19", the last one found wins.
#pragma once

#include <cstdint>
#include <string_view>

namespace starter {

struct StarterSwitches {
    int32_t sessionNumber = 0;  // 0 = none given
    bool handb = false;         // list the copied files after a network update
    bool proto = false;         // write the start log
    bool bit32 = false;
    bool bit64 = false;
};

// Scans the command line. When "/Rechnername=" occurs, its value (at most 8
// characters up to a control character or blank) becomes the computer-name
// override of the login (serverclient::Login().computerName), which the login's
// request and workstation name and the build lookup read.
StarterSwitches ScanSwitches(std::string_view commandLine);

}  // namespace starter
