/*
 * Keeps a per-thread last-error code in the Windows style and turns POSIX errno values into those
 * codes for file and socket calls. It also looks up each code's symbolic name and message text.
 * ErrorFromErrno and SocketErrorFromErrno are plain switches, each with a catch-all result.
 * SetLastErrorFromErrno stores the file mapping in the calling thread's slot, which GetLastError
 * reads. ErrorSymbol and ErrorSystemText share one linear search of a fixed table and answer an
 * empty string for any code the table lacks.
 */
#include "platform/error.h"

#include <cerrno>

namespace platform {
namespace {

// Each thread sees its own value, so one thread's SetLastError never changes another's; a new
// thread starts at 0 until something sets it.
thread_local uint32_t t_lastError = 0;

// One row of the lookup table: a code, its symbolic name and the message text; both strings are
// static literals, so pointers to them stay valid for the whole program.
struct ErrorEntry {
    uint32_t code;
    const char* symbol;
    const char* text;
};

// Texts as a German system shows them.
constexpr ErrorEntry kErrors[] = {
    {kErrSuccess, "ERROR_SUCCESS", "Der Vorgang wurde erfolgreich beendet."},
    {kErrInvalidFunction, "ERROR_INVALID_FUNCTION", "Unzulässige Funktion."},
    {kErrFileNotFound, "ERROR_FILE_NOT_FOUND", "Das System kann die angegebene Datei nicht finden."},
    {kErrPathNotFound, "ERROR_PATH_NOT_FOUND", "Das System kann den angegebenen Pfad nicht finden."},
    {kErrTooManyOpenFiles, "ERROR_TOO_MANY_OPEN_FILES", "Das System kann die Datei nicht öffnen."},
    {kErrAccessDenied, "ERROR_ACCESS_DENIED", "Zugriff verweigert"},
    {kErrInvalidHandle, "ERROR_INVALID_HANDLE", "Das Handle ist ungültig."},
    {kErrNotEnoughMemory, "ERROR_NOT_ENOUGH_MEMORY",
     "Nicht genügend Speicher verfügbar, um diesen Befehl zu verarbeiten."},
    {kErrInvalidData, "ERROR_INVALID_DATA", "Die Daten sind unzulässig."},
    {kErrOutOfMemory, "ERROR_OUTOFMEMORY", "Nicht genügend Speicher, um diesen Vorgang abzuschließen."},
    {kErrInvalidDrive, "ERROR_INVALID_DRIVE", "Das angegebene Laufwerk kann nicht gefunden werden."},
    {kErrNoMoreFiles, "ERROR_NO_MORE_FILES", "Es sind keine weiteren Dateien vorhanden."},
    {kErrWriteProtect, "ERROR_WRITE_PROTECT", "Der Datenträger ist schreibgeschützt."},
    {kErrNotReady, "ERROR_NOT_READY", "Das Gerät ist nicht bereit."},
    {kErrSharingViolation, "ERROR_SHARING_VIOLATION",
     "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
    {kErrLockViolation, "ERROR_LOCK_VIOLATION",
     "Der Prozess kann nicht auf die Datei zugreifen, da ein anderer Prozess einen Teil der Datei gesperrt hat."},
    {kErrHandleEof, "ERROR_HANDLE_EOF", "Das Dateiende wurde erreicht."},
    {kErrNotSupported, "ERROR_NOT_SUPPORTED", "Die Anforderung wird nicht unterstützt."},
    {kErrNetnameDeleted, "ERROR_NETNAME_DELETED", "Der angegebene Netzwerkname ist nicht mehr verfügbar."},
    {kErrFileExists, "ERROR_FILE_EXISTS", "Die Datei ist bereits vorhanden."},
    {kErrInvalidParameter, "ERROR_INVALID_PARAMETER", "Falscher Parameter."},
    {kErrBrokenPipe, "ERROR_BROKEN_PIPE", "Die Pipe wurde beendet."},
    {kErrDiskFull, "ERROR_DISK_FULL", "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
    {kErrInsufficientBuffer, "ERROR_INSUFFICIENT_BUFFER",
     "Der an einen Systemaufruf übergebene Datenbereich ist zu klein."},
    {kErrInvalidName, "ERROR_INVALID_NAME",
     "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist falsch."},
    {kErrNegativeSeek, "ERROR_NEGATIVE_SEEK", "Es wurde versucht, den Dateizeiger vor den Anfang der Datei zu setzen."},
    {kErrDirNotEmpty, "ERROR_DIR_NOT_EMPTY", "Das Verzeichnis ist nicht leer."},
    {kErrNotLocked, "ERROR_NOT_LOCKED", "Der Bereich, dessen Sperrung aufgehoben werden sollte, war nicht gesperrt."},
    {kErrBadPathname, "ERROR_BAD_PATHNAME", "Der angegebene Pfad ist ungültig."},
    {kErrLockFailed, "ERROR_LOCK_FAILED", "Ein Bereich der Datei kann nicht gesperrt werden."},
    {kErrBusy, "ERROR_BUSY", "Die angeforderte Ressource ist in Betrieb."},
    {kErrAlreadyExists, "ERROR_ALREADY_EXISTS",
     "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist."},
    {kErrBadExeFormat, "ERROR_BAD_EXE_FORMAT", "Keine zulässige Anwendung."},
    {kErrFilenameExcedRange, "ERROR_FILENAME_EXCED_RANGE", "Der Dateiname oder die Erweiterung ist zu lang."},
    {kErrWaitTimeout, "WAIT_TIMEOUT", "Der Wartevorgang wurde abgebrochen."},
    {kErrDirectory, "ERROR_DIRECTORY", "Der Verzeichnisname ist ungültig."},
    {kErrPartialCopy, "ERROR_PARTIAL_COPY", "Nur ein Teil der Anforderung wurde abgeschlossen."},
    {kErrOperationAborted, "ERROR_OPERATION_ABORTED",
     "Der E/A-Vorgang wurde wegen eines Threadendes oder einer Anwendungsanforderung abgebrochen."},
    {kErrIoPending, "ERROR_IO_PENDING", "Überlappender E/A-Vorgang wird verarbeitet."},
    {kErrNoAccess, "ERROR_NOACCESS", "Ungültiger Zugriff auf den Speicherbereich."},
    {kErrCancelled, "ERROR_CANCELLED", "Der Vorgang wurde vom Benutzer abgebrochen."},
    {kErrTimeout, "ERROR_TIMEOUT", "Der Vorgang wurde wegen Zeitüberschreitung nicht beendet."},
    {kWsaEintr, "WSAEINTR", "Ein blockierender Vorgang wurde unterbrochen."},
    {kWsaEbadf, "WSAEBADF", "Das angegebene Dateihandle ist ungültig."},
    {kWsaEacces, "WSAEACCES", "Der Zugriff auf einen Socket war aufgrund der Zugriffsrechte des Sockets unzulässig."},
    {kWsaEfault, "WSAEFAULT",
     "Das System hat beim Versuch, ein Zeigerargument in einem Aufruf zu verwenden, eine ungültige Zeigeradresse "
     "erkannt."},
    {kWsaEinval, "WSAEINVAL", "Ein ungültiges Argument wurde angegeben."},
    {kWsaEmfile, "WSAEMFILE", "Zu viele offene Sockets."},
    {kWsaEwouldblock, "WSAEWOULDBLOCK",
     "Ein Vorgang für einen nicht blockierenden Socket konnte nicht sofort ausgeführt werden."},
    {kWsaEinprogress, "WSAEINPROGRESS", "Ein blockierender Vorgang wird zurzeit ausgeführt."},
    {kWsaEalready, "WSAEALREADY",
     "Ein Vorgang wurde für einen nicht blockierenden Socket ausgeführt, für den bereits ein Vorgang ausgeführt wird."},
    {kWsaEnotsock, "WSAENOTSOCK", "Ein Vorgang bezog sich auf ein Objekt, das kein Socket ist."},
    {kWsaEdestaddrreq, "WSAEDESTADDRREQ",
     "Eine erforderliche Adresse wurde in einem Vorgang auf einem Socket ausgelassen."},
    {kWsaEmsgsize, "WSAEMSGSIZE",
     "Eine Nachricht, die über einen Datagrammsocket gesendet wurde, war größer als der interne Nachrichtenpuffer."},
    {kWsaEprotonosupport, "WSAEPROTONOSUPPORT",
     "Das angeforderte Protokoll wurde nicht konfiguriert oder wird nicht unterstützt."},
    {kWsaEopnotsupp, "WSAEOPNOTSUPP",
     "Der versuchte Vorgang wird für den Typ des Objekts, auf das verwiesen wird, nicht unterstützt."},
    {kWsaEafnosupport, "WSAEAFNOSUPPORT",
     "Es wurde eine Adresse verwendet, die mit dem angeforderten Protokoll nicht kompatibel ist."},
    {kWsaEaddrinuse, "WSAEADDRINUSE", "Normalerweise darf jede Socketadresse nur jeweils einmal verwendet werden."},
    {kWsaEaddrnotavail, "WSAEADDRNOTAVAIL", "Die angeforderte Adresse ist in diesem Kontext ungültig."},
    {kWsaEnetdown, "WSAENETDOWN", "Ein Socketvorgang hat ein inaktives Netzwerk festgestellt."},
    {kWsaEnetunreach, "WSAENETUNREACH", "Ein Socketvorgang bezog sich auf ein nicht verfügbares Netzwerk."},
    {kWsaEnetreset, "WSAENETRESET",
     "Die Verbindung wurde wegen eines Keepalive-Fehlers während des Vorgangs unterbrochen."},
    {kWsaEconnaborted, "WSAECONNABORTED",
     "Eine bestehende Verbindung wurde softwaregesteuert durch den Hostcomputer abgebrochen."},
    {kWsaEconnreset, "WSAECONNRESET", "Eine vorhandene Verbindung wurde vom Remotehost geschlossen."},
    {kWsaEnobufs, "WSAENOBUFS",
     "Ein Vorgang für einen Socket konnte nicht ausgeführt werden, da dem System Pufferspeicher fehlte oder eine "
     "Warteschlange voll war."},
    {kWsaEisconn, "WSAEISCONN", "Für einen bereits verbundenen Socket wurde eine Verbindungsanforderung gesendet."},
    {kWsaEnotconn, "WSAENOTCONN", "Der Socket ist nicht verbunden."},
    {kWsaEshutdown, "WSAESHUTDOWN",
     "Das Senden oder Empfangen von Daten wurde verhindert, da der Socket bereits heruntergefahren wurde."},
    {kWsaEtimedout, "WSAETIMEDOUT",
     "Ein Verbindungsversuch ist fehlgeschlagen, da die Gegenstelle nach einer bestimmten Zeitspanne nicht richtig "
     "reagiert hat."},
    {kWsaEconnrefused, "WSAECONNREFUSED",
     "Es konnte keine Verbindung hergestellt werden, da der Zielcomputer die Verbindung verweigerte."},
    {kWsaEhostdown, "WSAEHOSTDOWN", "Ein Socketvorgang ist fehlgeschlagen, da der Zielhost nicht verfügbar war."},
    {kWsaEhostunreach, "WSAEHOSTUNREACH", "Ein Socketvorgang bezog sich auf einen nicht verfügbaren Host."},
    {kWsaNotInitialised, "WSANOTINITIALISED", "Die Socketschnittstelle wurde nicht gestartet."},
    {kWsaHostNotFound, "WSAHOST_NOT_FOUND", "Der angegebene Host ist unbekannt."},
    {kWsaTryAgain, "WSATRY_AGAIN", "Dies ist normalerweise ein temporärer Fehler bei der Auflösung von Hostnamen."},
    {kWsaNoRecovery, "WSANO_RECOVERY", "Bei einer Datenbanksuche trat ein nicht behebbarer Fehler auf."},
    {kWsaNoData, "WSANO_DATA",
     "Der angeforderte Name ist gültig, es wurden jedoch keine Daten des angeforderten Typs gefunden."},
    {kErrInternetTimeout, "ERROR_INTERNET_TIMEOUT", "Das Zeitlimit für den Vorgang wurde erreicht."},
    {kErrInternetInternalError, "ERROR_INTERNET_INTERNAL_ERROR", "Interner Fehler."},
    {kErrInternetInvalidUrl, "ERROR_INTERNET_INVALID_URL", "Die URL ist ungültig."},
    {kErrInternetNameNotResolved, "ERROR_INTERNET_NAME_NOT_RESOLVED",
     "Der Servername oder die Serveradresse konnte nicht verarbeitet werden."},
    {kErrInternetCannotConnect, "ERROR_INTERNET_CANNOT_CONNECT",
     "Es konnte keine Verbindung mit dem Server hergestellt werden."},
    {kErrInternetConnectionAborted, "ERROR_INTERNET_CONNECTION_ABORTED",
     "Die Verbindung mit dem Server wurde beendet."},
    {kErrInternetSecurityFailure, "ERROR_INTERNET_SEC_CERT_ERRORS", "Das Zertifikat des Servers ist ungültig."},
    {kErrNotSameDevice, "ERROR_NOT_SAME_DEVICE", "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden."},
    {kErrBadFormat, "ERROR_BAD_FORMAT", "Es wurde versucht, ein Programm mit einem falschen Format zu laden."},
    {kErrNotOwner, "ERROR_NOT_OWNER", "Es wurde versucht, einen Mutex freizugeben, der nicht dem Aufrufer gehört."},
    {kErrIoIncomplete, "ERROR_IO_INCOMPLETE",
     "Überlappendes E/A-Ereignis befindet sich nicht in einem signalisierten Zustand."},
    {kErrHttpInvalidServerResponse, "ERROR_HTTP_INVALID_SERVER_RESPONSE",
     "Die Serverantwort konnte nicht analysiert werden."},
    {kErrInternetSecurityChannelError, "ERROR_INTERNET_SECURITY_CHANNEL_ERROR",
     "Die Anwendung hat bei der Arbeit mit dem sicheren Kanal einen internen Fehler festgestellt."},
};

// Linear scan in table order, where the first row with a matching code wins; it returns null for
// an unknown code, which the callers turn into an empty string.
const ErrorEntry* FindError(uint32_t code)
{
    for (const ErrorEntry& e : kErrors)
        if (e.code == code)
            return &e;
    return nullptr;
}

}  // namespace

// Reads only the calling thread's slot.
uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

// The mapping for file and general calls; every errno value not listed becomes
// kErrInvalidFunction, so different unknown errors cannot be told apart afterwards.
uint32_t ErrorFromErrno(int err)
{
    switch (err) {
        // Zero maps to success, so errno can be passed in without first checking whether it is
        // set.
        case 0:
            return kErrSuccess;
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
            return kErrPathNotFound;
        // The per-process and the system-wide descriptor limits map to the same code.
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        // Permission errors and opening a directory as a file all report access denied.
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrAccessDenied;
        case EBADF:
            return kErrInvalidHandle;
        case ENOMEM:
            return kErrNotEnoughMemory;
        case EROFS:
            return kErrWriteProtect;
        // EAGAIN is reported as a lock violation rather than as a busy or retry code.
        case EAGAIN:
            return kErrLockViolation;
        // A busy device and an executable file that is being written both count as a sharing
        // violation.
        case EBUSY:
        case ETXTBSY:
            return kErrSharingViolation;
        case EEXIST:
            return kErrFileExists;
        case EINVAL:
            return kErrInvalidParameter;
        case EPIPE:
            return kErrBrokenPipe;
        // Out of space, over quota and a file grown past its size limit all report a full disk.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskFull;
        case ENAMETOOLONG:
            return kErrFilenameExcedRange;
        case ENOTEMPTY:
            return kErrDirNotEmpty;
        case ENOEXEC:
            return kErrBadExeFormat;
        case ETIMEDOUT:
            return kErrTimeout;
        // Cancelled and interrupted operations share the aborted code, so the result cannot tell
        // them apart.
        case ECANCELED:
            return kErrOperationAborted;
        case EINTR:
            return kErrOperationAborted;
        // Too many symbolic links in a path is reported as a bad path name.
        case ELOOP:
            return kErrBadPathname;
        case ENOTSUP:
            return kErrNotSupported;
        // Anything unlisted, including codes a later caller might recognise, ends up here.
        default:
            return kErrInvalidFunction;
    }
}

// The socket mapping: its catch-all is kWsaEinval, and several values differ from the file
// mapping, e.g. EINTR becomes kWsaEintr instead of the aborted code, and EPIPE becomes a
// connection reset instead of a broken pipe.
uint32_t SocketErrorFromErrno(int err)
{
    switch (err) {
        case 0:
            return kErrSuccess;
        case EINTR:
            return kWsaEintr;
        case EBADF:
            return kWsaEbadf;
        // As in the file mapping, EPERM folds into the access code.
        case EACCES:
        case EPERM:
            return kWsaEacces;
        case EFAULT:
            return kWsaEfault;
        case EINVAL:
            return kWsaEinval;
        case EMFILE:
        case ENFILE:
            return kWsaEmfile;
        // A would-block result and an in-progress connect both give kWsaEwouldblock, while
        // EALREADY keeps its own code.
        case EAGAIN:
            return kWsaEwouldblock;
        case EINPROGRESS:
            return kWsaEwouldblock;  // a non-blocking connect under way
        case EALREADY:
            return kWsaEalready;
        case ENOTSOCK:
            return kWsaEnotsock;
        case EDESTADDRREQ:
            return kWsaEdestaddrreq;
        case EMSGSIZE:
            return kWsaEmsgsize;
        case EPROTONOSUPPORT:
            return kWsaEprotonosupport;
        case EOPNOTSUPP:
            return kWsaEopnotsupp;
        case EAFNOSUPPORT:
            return kWsaEafnosupport;
        case EADDRINUSE:
            return kWsaEaddrinuse;
        case EADDRNOTAVAIL:
            return kWsaEaddrnotavail;
        case ENETDOWN:
            return kWsaEnetdown;
        case ENETUNREACH:
            return kWsaEnetunreach;
        case ENETRESET:
            return kWsaEnetreset;
        case ECONNABORTED:
            return kWsaEconnaborted;
        // A write to a peer that has closed is reported like an explicit reset.
        case ECONNRESET:
        case EPIPE:
            return kWsaEconnreset;
        // A lack of buffers and a lack of memory both report as no buffer space.
        case ENOBUFS:
        case ENOMEM:
            return kWsaEnobufs;
        case EISCONN:
            return kWsaEisconn;
        case ENOTCONN:
            return kWsaEnotconn;
        case ESHUTDOWN:
            return kWsaEshutdown;
        case ETIMEDOUT:
            return kWsaEtimedout;
        case ECONNREFUSED:
            return kWsaEconnrefused;
        case EHOSTDOWN:
            return kWsaEhostdown;
        case EHOSTUNREACH:
            return kWsaEhostunreach;
        // Anything else, including values with a file-level code such as ENOENT, becomes
        // kWsaEinval.
        default:
            return kWsaEinval;
    }
}

// Uses the file mapping, not the socket one, and stores the result for this thread only; the same
// code is returned so the caller can use it directly.
uint32_t SetLastErrorFromErrno(int err)
{
    uint32_t code = ErrorFromErrno(err);
    t_lastError = code;
    return code;
}

// errno is read as the argument before any other call can change it.
uint32_t SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

// The symbol, e.g. "ERROR_FILE_NOT_FOUND" for kErrFileNotFound, or empty when the table has no row
// for the code.
std::string ErrorSymbol(uint32_t code)
{
    const ErrorEntry* e = FindError(code);
    return e ? e->symbol : std::string();
}

// The German message text from the table, or empty for an unknown code.
std::string ErrorSystemText(uint32_t code)
{
    const ErrorEntry* e = FindError(code);
    return e ? e->text : std::string();
}

}  // namespace platform
