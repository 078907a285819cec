// What every part built on the XML parser library shares: the memory
// manager through which the library allocates from the engine's object
// allocator, an input source over the bytes of a handle, and an input
// source for a system identifier that is a URL or a file path.
#pragma once

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

#include <string_view>

#include "platform/toolbox/Memory.h"

namespace xml {

namespace xc = XERCES_CPP_NAMESPACE;

class XMemMgrQ7 : public xc::MemoryManager {
public:
    ~XMemMgrQ7() override = default;
    xc::MemoryManager* getExceptionMemoryManager() override { return this; }
    // Never answers null: the library cannot take it, so a shortage throws
    // the library's out-of-memory exception instead.
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;
};

// The program's one manager, made on the first call.
XMemMgrQ7* GetXMemMgrQ7();

// A source over the bytes the handle holds, identified "Blob"; the handle
// stays the caller's and must stay in place until the parse is over.
xc::Wrapper4InputSource* MakeBlobInputSource(Handle bytes);
// A URL source when IsURLText holds, else a local file source.
xc::Wrapper4InputSource* MakeInputSource(std::u16string_view systemId);
// The text names a URL ("http:/" anywhere, "https:/" included).
bool IsURLText(std::u16string_view text);

}  // namespace xml
