// Environment variables set for one scope and put back as they were at its end
// (also when an assertion leaves the test early).
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kvtest {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is null.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the value again within the scope; the end still restores the first one.
    void Set(const char* value)
    {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The time zone of the C library for one scope ("UTC", "CET-1CEST,M3.5.0,M10.5.0/3").
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) : env_("TZ", tz) { ::tzset(); }

private:
    // Members end in reverse order: TZ is put back first, then read again.
    struct TzsetAtEnd {
        ~TzsetAtEnd() { ::tzset(); }
    } tzsetAtEnd_;
    ScopedEnv env_;
};

}  // namespace kvtest
