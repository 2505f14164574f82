// The table behind each kind of handle the layer hands out (files, searches,
// serial ports, sockets): a handle number per open object, looked up and removed
// under one lock, safe to use from any thread.
//
// How the numbers run is the table's Numbering: the first handle, the step, the
// limit and what happens there. A table that wraps hands out numbers below the
// limit minus one step, starts again at the first handle after the last of them,
// and skips the numbers still in use; a table that does not wrap hands out every
// number below the limit once and refuses further objects there (Add answers no
// handle).
//
// The table sets no last error: each caller reports a missing handle or a full
// table with the code of its kind of handle.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace platform {

template <typename Handle, typename Value>
class HandleTable {
public:
    struct Numbering {
        Handle first;
        Handle step;
        Handle limit;
        bool wraps;
    };

    explicit HandleTable(Numbering numbering) : numbering_(numbering), next_(numbering.first) {}

    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Keeps the value under a new handle; no handle when the table is full.
    std::optional<Handle> Add(Value value)
    {
        std::lock_guard lock(mutex_);
        Handle h;
        if (numbering_.wraps) {
            do {
                h = next_;
                next_ += numbering_.step;
                if (next_ < numbering_.first || next_ >= numbering_.limit - numbering_.step)
                    next_ = numbering_.first;
            } while (values_.count(h));
        } else {
            if (next_ >= numbering_.limit)
                return std::nullopt;
            h = next_;
            next_ += numbering_.step;
        }
        values_.emplace(h, std::move(value));
        return h;
    }

    // A copy of the value of a handle; none when the handle is not open.
    std::optional<Value> Find(Handle h) const
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(h);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }

    // Runs `f` on the value of a handle while the table is locked, so that no other
    // thread closes or changes it meanwhile; false when the handle is not open.
    template <typename F>
    bool With(Handle h, F&& f)
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(h);
        if (it == values_.end())
            return false;
        std::forward<F>(f)(it->second);
        return true;
    }

    // Takes the value out of the table; none when the handle is not open.
    std::optional<Value> Remove(Handle h)
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(h);
        if (it == values_.end())
            return std::nullopt;
        std::optional<Value> value(std::move(it->second));
        values_.erase(it);
        return value;
    }

    std::size_t Size() const
    {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

private:
    const Numbering numbering_;
    mutable std::mutex mutex_;
    std::unordered_map<Handle, Value> values_;
    Handle next_;
};

}  // namespace platform
