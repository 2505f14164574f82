// Whether the process runs in a remote (terminal-server) session. Such a
// workstation is named by its user instead of its computer.
#pragma once

// True when the system reports a remote session, or when the terminal server's
// "GlassSessionId" can be read, this process's session number is known, and the
// two differ. Every failure answers false (a local workstation). No state; any
// thread.
bool IsRemoteSession();
