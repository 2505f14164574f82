// Names and descriptions of the smart-card results.
#include "platform/error.h"
#include "readers/rfid/rfidserver.h"

namespace {

// One row of the lookup table, pairing a smart-card result code with its constant name and an
// English description; ScardErrorText matches rows only on exact equality of the code.
struct ScardText {
    // The result as an unsigned 32-bit value; most rows use the 0x8010xxxx range, but the last two
    // rows use platform::kErrBrokenPipe and 0x7B, so the table is not limited to that range.
    uint32_t code;
    // Both texts point at string literals, so they stay valid for the whole run of the program and
    // need no owner.
    const char* name;
    const char* description;
};

// The table is built at compile time and searched from its first row, so if two rows ever had the
// same code, only the earlier row's texts would be returned. The codes 0x80100035 to 0x80100064
// have no rows and get the fallback texts.
constexpr ScardText kTexts[] = {
    {0x80100001, "SCARD_F_INTERNAL_ERROR", "An internal consistency check failed."},
    {0x80100002, "SCARD_E_CANCELLED", "The action was cancelled by a cancel request."},
    {0x80100003, "SCARD_E_INVALID_HANDLE", "The handle given was not valid."},
    {0x80100004, "SCARD_E_INVALID_PARAMETER", "One or more of the parameters given could not be interpreted."},
    {0x80100005, "SCARD_E_INVALID_TARGET", "The start-up information of the registry is missing or not valid."},
    {0x80100006, "SCARD_E_NO_MEMORY", "There is not enough memory to complete the command."},
    {0x80100007, "SCARD_F_WAITED_TOO_LONG", "An internal consistency timer ran out."},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER", "The buffer for the answer is too small for the data returned."},
    {0x80100009, "SCARD_E_UNKNOWN_READER", "The reader name given is not known."},
    {0x8010000A, "SCARD_E_TIMEOUT", "The time-out given by the user ran out."},
    {0x8010000B, "SCARD_E_SHARING_VIOLATION", "The card cannot be reached because other connections are open."},
    {0x8010000C, "SCARD_E_NO_SMARTCARD", "The operation needs a smart card, but there is none in the reader."},
    {0x8010000D, "SCARD_E_UNKNOWN_CARD", "The smart card name given is not known."},
    {0x8010000E, "SCARD_E_CANT_DISPOSE", "The system could not dispose of the card in the way asked."},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH", "The protocols asked for do not fit the protocol the card is using now."},
    {0x80100010, "SCARD_E_NOT_READY", "The reader or the card is not ready to take commands."},
    {0x80100011, "SCARD_E_INVALID_VALUE", "One or more of the parameter values given could not be interpreted."},
    {0x80100012, "SCARD_E_SYSTEM_CANCELLED", "The system cancelled the action, probably to log off or shut down."},
    {0x80100013, "SCARD_F_COMM_ERROR", "An internal communications error was found."},
    {0x80100014, "SCARD_F_UNKNOWN_ERROR", "An internal error of unknown cause was found."},
    {0x80100015, "SCARD_E_INVALID_ATR", "An ATR taken from the registry is not a valid ATR."},
    {0x80100016, "SCARD_E_NOT_TRANSACTED", "An attempt was made to end a transaction that does not exist."},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE", "The reader given is not available now."},
    {0x80100018, "SCARD_P_SHUTDOWN", "The operation was aborted so that the server application could end."},
    {0x80100019, "SCARD_E_PCI_TOO_SMALL", "The protocol control information buffer is too small."},
    {0x8010001A, "SCARD_E_READER_UNSUPPORTED", "The reader driver does not meet the least requirements for support."},
    {0x8010001B, "SCARD_E_DUPLICATE_READER", "The reader driver did not give a unique reader name."},
    {0x8010001C, "SCARD_E_CARD_UNSUPPORTED", "The smart card does not meet the least requirements for support."},
    {0x8010001D, "SCARD_E_NO_SERVICE", "The smart card resource manager is not running."},
    {0x8010001E, "SCARD_E_SERVICE_STOPPED", "The smart card resource manager has shut down."},
    {0x8010001F, "SCARD_E_UNEXPECTED", "An unexpected card error occurred."},
    {0x80100020, "SCARD_E_ICC_INSTALLATION", "No primary provider can be found for the smart card."},
    {0x80100021, "SCARD_E_ICC_CREATEORDER", "The order of object creation asked for is not supported."},
    {0x80100022, "SCARD_E_UNSUPPORTED_FEATURE", "This smart card does not support the function asked for."},
    {0x80100023, "SCARD_E_DIR_NOT_FOUND", "The directory given does not exist on the smart card."},
    {0x80100024, "SCARD_E_FILE_NOT_FOUND", "The file given does not exist on the smart card."},
    {0x80100025, "SCARD_E_NO_DIR", "The path given does not name a smart card directory."},
    {0x80100026, "SCARD_E_NO_FILE", "The path given does not name a smart card file."},
    {0x80100027, "SCARD_E_NO_ACCESS", "Access to the file is denied."},
    {0x80100028, "SCARD_E_WRITE_TOO_MANY", "The smart card has no room left for further data."},
    {0x80100029, "SCARD_E_BAD_SEEK", "Setting the file pointer of the smart card failed."},
    {0x8010002A, "SCARD_E_INVALID_CHV", "The PIN given is wrong."},
    {0x8010002B, "SCARD_E_UNKNOWN_RES_MNG", "A layered component answered with an error code it does not know."},
    {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE", "The certificate asked for does not exist."},
    {0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE", "The certificate asked for could not be obtained."},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", "No smart card reader can be found."},
    {0x8010002F, "SCARD_E_COMM_DATA_LOST", "A communications error with the smart card was found."},
    {0x80100030, "SCARD_E_NO_KEY_CONTAINER", "The key container asked for does not exist on the smart card."},
    {0x80100031, "SCARD_E_SERVER_TOO_BUSY", "The smart card resource manager is too busy to finish the operation."},
    {0x80100032, "SCARD_E_PIN_CACHE_EXPIRED", "The PIN cache of the smart card has expired."},
    {0x80100033, "SCARD_E_NO_PIN_CACHE", "The PIN of the smart card cannot be cached."},
    {0x80100034, "SCARD_E_READ_ONLY_CARD", "The smart card is read-only and cannot be written."},
    {0x80100065, "SCARD_W_UNSUPPORTED_CARD", "The reader cannot talk to the card: its configuration is unsupported."},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD", "The smart card does not answer a reset."},
    {0x80100067, "SCARD_W_UNPOWERED_CARD", "Power has been taken from the smart card; it cannot be talked to."},
    {0x80100068, "SCARD_W_RESET_CARD", "The smart card was reset; shared state is no longer valid."},
    {0x80100069, "SCARD_W_REMOVED_CARD", "The smart card was removed; it cannot be talked to any longer."},
    {0x8010006A, "SCARD_W_SECURITY_VIOLATION", "Access was denied because of a security violation."},
    {0x8010006B, "SCARD_W_WRONG_CHV", "The card cannot be accessed because the wrong PIN was given."},
    {0x8010006C, "SCARD_W_CHV_BLOCKED", "The card cannot be accessed because the most PIN tries have been used up."},
    {0x8010006D, "SCARD_W_EOF", "The end of the smart card file was reached."},
    {0x8010006E, "SCARD_W_CANCELLED_BY_USER", "The action was cancelled by the user."},
    {0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED", "No PIN was given to the smart card."},
    {0x80100070, "SCARD_W_CACHE_ITEM_NOT_FOUND", "The item asked for was not found in the cache."},
    {0x80100071, "SCARD_W_CACHE_ITEM_STALE", "The item asked for in the cache is out of date."},
    {0x80100072, "SCARD_W_CACHE_ITEM_TOO_BIG", "The new cache item is larger than the cache allows."},
    {platform::kErrBrokenPipe, "ERROR_BROKEN_PIPE",
     "A smart card operation was tried in a remote session whose system does not pass smart cards on."},
    {0x7B, "SCARD_INACCESSIBLE_BOOT_DEVICE", "The device of the smart card service cannot be reached."},
};

}  // namespace

// Scans the table from the first row to the last and stops at the first matching code. Every path
// writes both name and description, so text from an earlier call never stays behind. For example,
// 0x8010000C returns true with "SCARD_E_NO_SMARTCARD", while 0 (no error) has no row and returns
// false with the fallback texts.
bool CRFIDServer::ScardErrorText(uint32_t code, CStr200& name, CStr1000& description)
{
    // The search is linear and needs no sort order, so rows may be added anywhere; a new row only
    // needs a code that no earlier row already uses.
    for (const ScardText& t : kTexts) {
        if (t.code == code) {
            // Name and description are both set before returning true, so a caller may use either
            // one without checking the other.
            name.Assign(t.name);
            description.Assign(t.description);
            return true;
        }
    }
    // An unknown code still gets displayable texts rather than empty ones, so a caller can show
    // them whatever the return value is.
    name.Assign("SCARD_Invalid-Error-Code");
    // The fallback description is German ("there is no entry for this error code"), unlike the
    // English table texts, so the language of the description tells apart known and unknown codes
    // when only the text is shown.
    description.Assign("Zu diesem Fehlercode gibt es keinen Eintrag.");
    // False lets a caller tell an unlisted code from a listed one, even though both outputs now
    // hold texts to show.
    return false;
}
