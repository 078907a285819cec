// An environment variable set (or unset) for the life of a scope and put
// back as it was afterwards. Header-only, standard library only.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedEnvironment {
public:
    // A null value unsets the variable.
    ScopedEnvironment(const char* name, const char* value) : fName(name) {
        if (const char* old = ::getenv(name)) fSaved = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (fSaved)
            ::setenv(fName.c_str(), fSaved->c_str(), 1);
        else
            ::unsetenv(fName.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string fName;
    std::optional<std::string> fSaved;
};
