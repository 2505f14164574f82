// Error codes of the platform layer. Every failing call of the layer leaves a
// Windows error code in the calling thread's last-error value, mapped from errno
// where the host reports one. Texts and symbolic names come from our own table.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum WinError : uint32_t {
    kErrSuccess = 0,
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrInvalidData = 13,
    kErrOutOfMemory = 14,
    kErrInvalidDrive = 15,
    kErrNoMoreFiles = 18,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrSharingViolation = 32,
    kErrLockViolation = 33,
    kErrHandleEof = 38,
    kErrNotSupported = 50,
    kErrNetnameDeleted = 64,
    kErrFileExists = 80,
    kErrInvalidParameter = 87,
    kErrBrokenPipe = 109,
    kErrDiskFull = 112,
    kErrInsufficientBuffer = 122,
    kErrInvalidName = 123,
    kErrNegativeSeek = 131,
    kErrDirNotEmpty = 145,
    kErrNotLocked = 158,
    kErrBadPathname = 161,
    kErrLockFailed = 167,
    kErrBusy = 170,
    kErrAlreadyExists = 183,
    kErrBadExeFormat = 193,
    kErrFilenameExcedRange = 206,
    kErrWaitTimeout = 258,
    kErrDirectory = 267,
    kErrPartialCopy = 299,
    kErrOperationAborted = 995,
    kErrIoPending = 997,
    kErrNoAccess = 998,
    kErrCancelled = 1223,
    kErrTimeout = 1460,
    // Sockets
    kWsaEintr = 10004,
    kWsaEbadf = 10009,
    kWsaEacces = 10013,
    kWsaEfault = 10014,
    kWsaEinval = 10022,
    kWsaEmfile = 10024,
    kWsaEwouldblock = 10035,
    kWsaEinprogress = 10036,
    kWsaEalready = 10037,
    kWsaEnotsock = 10038,
    kWsaEdestaddrreq = 10039,
    kWsaEmsgsize = 10040,
    kWsaEprotonosupport = 10043,
    kWsaEopnotsupp = 10045,
    kWsaEafnosupport = 10047,
    kWsaEaddrinuse = 10048,
    kWsaEaddrnotavail = 10049,
    kWsaEnetdown = 10050,
    kWsaEnetunreach = 10051,
    kWsaEnetreset = 10052,
    kWsaEconnaborted = 10053,
    kWsaEconnreset = 10054,
    kWsaEnobufs = 10055,
    kWsaEisconn = 10056,
    kWsaEnotconn = 10057,
    kWsaEshutdown = 10058,
    kWsaEtimedout = 10060,
    kWsaEconnrefused = 10061,
    kWsaEhostdown = 10064,
    kWsaEhostunreach = 10065,
    kWsaNotInitialised = 10093,
    kWsaHostNotFound = 11001,
    kWsaTryAgain = 11002,
    kWsaNoRecovery = 11003,
    kWsaNoData = 11004,
    // Internet functions (the HTTPS request)
    kErrInternetTimeout = 12002,
    kErrInternetInternalError = 12004,
    kErrInternetInvalidUrl = 12005,
    kErrInternetNameNotResolved = 12007,
    kErrInternetConnectionAborted = 12030,
    kErrInternetCannotConnect = 12029,
    kErrInternetSecurityFailure = 12175,
    // Files
    kErrNotSameDevice = 17,
    // Processes and mutexes
    kErrBadFormat = 11,
    kErrNotOwner = 288,
    // Sockets and the HTTPS request
    kErrIoIncomplete = 996,
    kErrHttpInvalidServerResponse = 12152,
    kErrInternetSecurityChannelError = 12157,
};

// The calling thread's last error.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// Stores `code` as the last error and answers false: the end of a call that failed.
inline bool Fail(uint32_t code)
{
    SetLastError(code);
    return false;
}

// The Windows code for an errno value of a file or process call, and for one of a
// socket call (which maps to the socket codes 10004...).
uint32_t ErrorFromErrno(int err);
uint32_t SocketErrorFromErrno(int err);

// Maps errno (by default the current one), stores it as the last error and returns it.
uint32_t SetLastErrorFromErrno(int err);
uint32_t SetLastErrorFromErrno();

// The symbolic name ("ERROR_FILE_NOT_FOUND", "WSAECONNRESET"), or an empty text for a
// code the table does not hold.
std::string ErrorSymbol(uint32_t code);

// The system text of a code (CP1252, without a trailing line break), or an empty
// text for a code the table does not hold.
std::string ErrorSystemText(uint32_t code);

}  // namespace platform
