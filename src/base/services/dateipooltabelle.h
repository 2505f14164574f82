// The framework setting that names the table of the document file pool: the
// application defines that table and sets its number once the table is open;
// the framework's pool reader (the document cache of the server client) takes
// its records from it.
//
// Until the application sets it the setting is base::kNoTable: the file pool
// has no table, and a read from it fails with the table layer's report of a
// wrong table. Tests set it with ScopedDateipoolTabelle.
#pragma once

#include <cstdint>

namespace base {

// The number of the file pool's table; kNoTable while none is set.
uint16_t DateipoolTabelle();

// Sets the number (kNoTable: none) and returns the one set before.
uint16_t SetDateipoolTabelle(uint16_t table);

// Sets the number for a scope and puts the previous one back at its end.
class ScopedDateipoolTabelle {
public:
    explicit ScopedDateipoolTabelle(uint16_t table) : previous_(SetDateipoolTabelle(table)) {}
    ~ScopedDateipoolTabelle() { SetDateipoolTabelle(previous_); }
    ScopedDateipoolTabelle(const ScopedDateipoolTabelle&) = delete;
    ScopedDateipoolTabelle& operator=(const ScopedDateipoolTabelle&) = delete;

private:
    uint16_t previous_;
};

}  // namespace base
