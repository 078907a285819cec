// Language values as the toolbox-level tests handle them: on the record's
// byte layout alone, without the language runtime. Blocks they own are
// made from bytes and freed here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "tests/support/HandleBytes.h"
#include "toolbox/values/LangValueLayout.h"

namespace test_support {

// A handle holding the bytes; no handle at all for none.
inline Handle HandleOrNone(const std::vector<uint8_t>& bytes) { return bytes.empty() ? 0 : MakeHandle(bytes); }

// Frees what the value owns (its text, picture or blob, an array's block
// and the texts or pictures of its elements) and leaves it undefined.
inline void FreeRawValue(lang::LangValue& v) {
    using namespace lang;
    switch (v.Kind()) {
        case kKindText: mac::DisposeHandle(v.HandleAt(kOffTextHandle)); break;
        case kKindPicture:
        case kKindBlob: mac::DisposeHandle(v.HandleAt(kOffBlockHandle)); break;
        default:
            if (IsArrayKind(v.Kind()) && v.HandleAt(kOffArrayBlock) != 0) {
                const Handle block = v.HandleAt(kOffArrayBlock);
                const int32_t count = v.I32(kOffArrayCount) + 1;
                for (int32_t i = 0; i < count; ++i) {
                    if (v.Kind() == kKindTextArray)
                        mac::DisposeHandle(mac::LoadLE32(mac::HandleData(block) + 6 * i + 2));
                    if (v.Kind() == kKindPictureArray)
                        mac::DisposeHandle(mac::LoadLE32(mac::HandleData(block) + 4 * i));
                }
                mac::DisposeHandle(block);
            }
    }
    v.MakeUndefined();
}

}  // namespace test_support
