// Arguments that hold a block of bytes (see HandleArguments.h).
#include "language/commands/HandleArguments.h"

#include <algorithm>
#include <cstring>

#include "language/commands/OperatorCommands.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/Memory.h"

namespace lang {

bool DesignatesVariable(const LangValue& a) {
    if (CompiledCodeLoaded()) return a.Kind() == kKindLongint && a.Flags() == 1;
    return a.Flags() != 0 && a.Kind() != kKindAlpha && a.Kind() != kKindReference;
}

namespace {

void CopyBlock(const LangValue& value, std::vector<uint8_t>& bytes) {
    const Handle block = value.HandleAt(kOffBlockHandle);
    if (!block || !mac::IsValidHandle(block)) return;
    // The size word is trusted only as far as the block reaches.
    const int64_t size = std::min<int64_t>(value.U32(kOffBlockSize), mac::GetHandleSize(block));
    const uint8_t* data = mac::HandleData(block);
    if (size > 0) bytes.assign(data, data + size);
}

}  // namespace

HandleArgument::HandleArgument(const CommandCall& call, int32_t n, uint8_t kind) : fKind(kind) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return;
    if (a->Kind() == kKindReference) {
        ReadField(*a);
        return;
    }
    if (!DesignatesVariable(*a)) {
        // A value given as it is can be read, never written.
        if (a->Kind() == fKind) {
            CopyBlock(*a, fBytes);
            fHasData = true;
        }
        return;
    }
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(a->bytes, kPointerRecordSize), fRef);
    SetPendingFromRef(fRef);
    ReadVariableByRef(fRef, fValue, fRef.frameKey);
    // A variable of another kind owns what it holds: it is not replaced.
    if (fValue.Kind() != fKind && fValue.Kind() != kKindUndefined) {
        ReleaseValueFromRef(fRef, fValue);
        return;
    }
    fRead = true;
    if (fValue.Kind() != fKind) return;
    CopyBlock(fValue, fBytes);
    fHasData = true;
}

HandleArgument::~HandleArgument() {
    if (fRead && !fIsField) ReleaseValueFromRef(fRef, fValue);
}

bool HandleArgument::Store() {
    if (fIsField) {
        const FieldDataAccess& access = GetFieldDataAccess();
        return access.write && access.write(fField, fBytes);
    }
    if (!fRead) return false;
    const int32_t size = int32_t(fBytes.size());
    const Handle own = fValue.Kind() == fKind ? fValue.HandleAt(kOffBlockHandle) : 0;
    if (fRef.index == kWholeVariable && own && mac::IsValidHandle(own)) {
        // The variable's own block, resized: nothing to free afterwards.
        mac::SetHandleSize(own, size);
        if (mac::GetHandleSize(own) != size) return false;
        if (size > 0) std::memcpy(mac::HandleData(own), fBytes.data(), size_t(size));
        fValue.SetU32(kOffBlockSize, uint32_t(size));
        return WriteVariableByRef(fRef, fValue, fRef.frameKey);
    }
    LangValue value = UndefinedValue();
    value.SetKind(fKind);
    value.SetU32(kOffBlockSize, uint32_t(size));
    Handle block = 0;
    if (size > 0) {
        block = mac::NewHandle(size);
        if (!block) return false;
        std::memcpy(mac::HandleData(block), fBytes.data(), size_t(size));
    }
    value.SetHandleAt(kOffBlockHandle, block);
    // A whole variable takes the new block; an element takes a copy of it.
    const bool written = WriteVariableByRef(fRef, value, fRef.frameKey);
    if (!written || fRef.index != kWholeVariable) ClearValue(value);
    return written;
}

void HandleArgument::ReadField(const LangValue& reference) {
    const FieldDataAccess& access = GetFieldDataAccess();
    uint8_t type = 0;
    if (!access.read || !access.read(reference, fBytes, type) || type != fKind) {
        fBytes.clear();
        return;
    }
    fField = reference;
    fIsField = fRead = fHasData = true;
}

}  // namespace lang
