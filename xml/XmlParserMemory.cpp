// The parser library's memory manager and input sources (see XmlParserMemory.h).
#include "xml/XmlParserMemory.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLURL.hpp>

#include <memory>
#include <new>
#include <string>

#include "toolbox/objects/VObject.h"

namespace xml {

namespace {

// Gives Xerces a memory manager over the VObject allocator and wraps handles, URLs and file paths
// as input sources. The manager sits in a static slot and is made on the first call. Both Make
// functions catch every exception and answer null, so a caller has to test for null before it
// parses.
XMemMgrQ7*& MemoryManagerSlot() {
    static XMemMgrQ7* manager = nullptr;
    return manager;
}

constexpr char kBlobBufferId[] = "Blob";

}  // namespace

void* XMemMgrQ7::allocate(XMLSize_t size) {
    // Zero bytes are asked for as 1, so an empty request still gets a block.
    void* block = VObject::operator new(size == 0 ? 1 : size);
    if (block == nullptr) throw xc::OutOfMemoryException();
    return block;
}

void XMemMgrQ7::deallocate(void* p) {
    if (p != nullptr) VObject::operator delete(p);
}

XMemMgrQ7* GetXMemMgrQ7() {
    XMemMgrQ7*& slot = MemoryManagerSlot();
    if (slot == nullptr) slot = new (std::nothrow) XMemMgrQ7();
    return slot;
}

xc::Wrapper4InputSource* MakeBlobInputSource(Handle bytes) {
    const mac::HandleBytes block = mac::BytesOfHandle(bytes);
    // A handle without data becomes an empty source over this byte, not over a null pointer.
    static const XMLByte kNothing[1] = {0};
    const XMLByte* data = block.data ? block.data : kNothing;
    const XMLSize_t size = block.data ? XMLSize_t(block.size) : 0;
    try {
        // The false leaves the bytes with their handle; the true below makes the wrapper own
        // inner.
        auto* inner = new xc::MemBufInputSource(data, size, kBlobBufferId, false);
        return new xc::Wrapper4InputSource(inner, true);
    } catch (...) {
        return nullptr;
    }
}

// "http:/" is not contained in "https:/", hence the two searches.
bool IsURLText(std::u16string_view text) { return text.find(u"http:/") != std::u16string_view::npos ||
                                                  text.find(u"https:/") != std::u16string_view::npos; }

xc::Wrapper4InputSource* MakeInputSource(std::u16string_view systemId) {
    // The copy ends in a zero, which the view need not have.
    const std::u16string id(systemId);
    try {
        xc::InputSource* inner = nullptr;
        if (IsURLText(id)) {
            const xc::XMLURL url(id.c_str());
            inner = new xc::URLInputSource(url);
        } else {
            inner = new xc::LocalFileInputSource(id.c_str());
        }
        return new xc::Wrapper4InputSource(inner, true);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace xml
