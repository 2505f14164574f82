// Starts the child program kv_filelock of the file-layer tests.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/child.h"

namespace kvtest {

inline std::string ToHex(uint64_t v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

// kv_filelock with the arguments; stdin and stdout are pipes.
class FileChild : public PipedChild {
public:
    explicit FileChild(std::vector<std::string> args) : PipedChild(WithProgram(std::move(args))) {}

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(KV_HELPER_DIR) + "/kv_filelock");
        return args;
    }
};

// Runs the child to its end and returns its exit code.
inline int RunFileChild(std::vector<std::string> args)
{
    FileChild c(std::move(args));
    return c.Finish();
}

}  // namespace kvtest
