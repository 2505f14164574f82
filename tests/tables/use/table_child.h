// Starts the child program kv_table_lock of the table layer's lock-conflict
// tests with pipes for its standard input and output.
#pragma once

#include <string>
#include <vector>

#include "support/child.h"

namespace tabletest {

class TableChild : public kvtest::PipedChild {
public:
    explicit TableChild(std::vector<std::string> args) : PipedChild(WithProgram(std::move(args))) {}

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(KV_HELPER_DIR) + "/kv_table_lock");
        return args;
    }
};

}  // namespace tabletest
