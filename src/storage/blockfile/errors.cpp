/*
 * Turns the layer's error numbers into error boxes. BlockFileError drops a box that obeys the
 * silent flag while that flag is set; the rest are shown as internal below 500 and as numbered
 * from 500 on. The other helpers only build insert text.
 */
#include "storage/blockfile/errors.h"

#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "storage/blockfile/state.h"

void storage::BlockFileError(int n, bool obeysSilent, const CallCodeRec& ctx,
                             std::initializer_list<std::string> inserts)
{
    if (obeysSilent && storage::BlockFiles().silent)
        return;
    // At most five inserts are passed on: missing ones stay null and any beyond the fifth are
    // dropped. The pointers stay valid because the inserts live until the call returns.
    const char* i[5] = {};
    int k = 0;
    for (const std::string& s : inserts) {
        if (k == 5)
            break;
        i[k++] = s.c_str();
    }
    ShowErrorNumber(n, n < 500 ? base::kErrorKindInternal : base::kErrorKindNumbered, ctx, i[0], i[1], i[2], i[3],
                    i[4]);
}

std::string storage::Dec(uint64_t v) { return std::to_string(v); }

std::string storage::PoolText(uint32_t handle)
{
    const char* t = DBI_StringBufferText(handle);
    return t ? std::string(t) : std::string();
}

std::string storage::OSText(const std::string& fileName) { return GetOSErrorText(0, fileName.c_str(), 0); }

void storage::BlockFileFatal(int32_t code, int32_t a, int32_t b, const std::string& text, const CallCodeRec& ctx)
{
    DB_InternerFehlerText(code, a, b, text.c_str(), ctx);
    FatalSystemErrorExit();
}
