// The SOAP wizard's code generator: it builds a proxy method's text in a
// growing block of its own and closes it, when the text is complete, with
// one NUL byte and a block cut to the text's length.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

class CodeGenerator {
public:
    CodeGenerator();
    ~CodeGenerator();
    CodeGenerator(const CodeGenerator&) = delete;
    CodeGenerator& operator=(const CodeGenerator&) = delete;

    // Appends count bytes; false, with the failure remembered, when the
    // block cannot grow.
    bool PutBytes(const void* bytes, int32_t count);
    // Appends the closing NUL (not after a failed allocation, nor without a
    // block) and cuts the block to the used length. The name and the value
    // are the wizard's and are not used.
    void TerminateText(const char* methodName, int32_t value);

    // The block, still owned by the generator; 0 when it could not be had.
    Handle GetHandle() const { return fBlock; }
    int32_t GetLength() const { return fUsed; }
    bool AllocationFailed() const { return fFailed; }

private:
    Handle fBlock = 0;
    int32_t fUsed = 0;
    bool fFailed = false;
};
