// The serial capture frame (see SerialCapture.h).
#include "plugins/tonemap/SerialCapture.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/support/TextParameters.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/HostFields.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/InteracousticsAC40.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/PureToneWriter.h"

namespace tonemap {

namespace serial_capture {

// Collects the characters an instrument sends in the options record's buffer and passes them to
// the interpreter of the selected device. The capture command appends each chunk and dispatches at
// once; an empty chunk is dispatched only while a requested set is pending. Pure-tone values are
// stored through two routes that end in the same helper and go to the first linked audiogram area.
// Answers to the instrument leave through a host variable and a host method, which must be bound
// beforehand. Count, scan position, capacity and device choice all live in the options record, so
// capture, dispatch and download requests work on one state.
constexpr const char* kSelectADevice = "You need to select a serial device from the Special menu";
constexpr const char* kSelectAValidDevice = "You need to select a valid serial device from the Special menu";
constexpr const char* kChunkRefused = "The received characters could not be kept: not enough memory.";
constexpr const char* kBadFrequency = "Frequency is invalid for the selected audiogram type.";
constexpr const char* kTinnitusSelected = "Sound field values cannot be entered with a tinnitus type selected.";
constexpr int32_t kNoiseComment = 4;
// MakeRoom keeps the margin free behind the text and adds the step to each growth, so a run of
// small chunks does not resize the block every time.
constexpr size_t kResizeMargin = 10;
constexpr size_t kResizeStep = 512;
// Valid types run from 0 to 38 and slots from 0 to 11. Both stores test these bounds before type
// and slot are combined into a position.
constexpr int16_t kLastPureToneType = 38;
constexpr int16_t kLastSlot = 11;

// The answer path's two names; both set or both empty.
struct SendBinding {
    std::string method, variable;
};
SendBinding& Binding() {
    static SendBinding binding;
    return binding;
}

// The select-a-device message, once until a device is chosen again.
void ReportDeviceOnce(AudioMenuData& m, const char* message) {
    if (m.deviceErrorShown != 0) return;
    m.deviceErrorShown = 1;
    SerialDeviceError_Add(message);
}

// Room for n more characters; false (and the buffer as it was) when the
// block cannot grow.
bool MakeRoom(AudioMenuData& m, size_t n) {
    // The limit is tested by subtraction before any sum is formed, and it keeps the capacity
    // within int32_t, the type in which the room is later passed on. The capture command drops a
    // long buffer first, so the right side does not run below zero.
    if (n > std::numeric_limits<int32_t>::max() - m.receiveCount - kResizeMargin - kResizeStep) return false;
    const size_t needed = m.receiveCount + n + kResizeMargin;
    if (needed <= m.receiveCapacity) return true;
    // With 100 characters held, 50 to come and a capacity of 128, 160 are needed and the block
    // grows to 672. The new capacity is recorded only once the resize has succeeded.
    const size_t capacity = needed + kResizeStep;
    if (!ResizeReceiveBuffer(m, capacity)) return false;
    m.receiveCapacity = capacity;
    return true;
}

// The first linked audiogram area, 0 when there is none.
int32_t FirstLinkedAudiogram(const AudioMenuData& m) {
    return m.linkedAudiogramCount >= 1 ? m.linkedAudiogramAreas[0] : 0;
}

// Steps the two stores share: the pending marks, the write with click
// erasure held off, and the masking level of a masked position.
void StoreOne(AudioAreaData& area, int32_t package, int16_t position, int16_t maskingLevel) {
    // The position must be the one packed into the package; both callers build the package from
    // the same position they pass here.
    area.pendingPosition = uint16_t(position);
    area.pendingAction = uint8_t(AudioValuePkg_IconFilterAction(area, package));
    area.singleIconPending = 1;
    area.redrawReason = 0;
    // The area's own setting is saved, switched off for the write and put back at the end. Left
    // on, a downloaded value could be treated like a click that erases.
    const uint8_t clickErases = area.clickErases;
    area.clickErases = 0;
    UpdateAudioRecordValue(area, package);
    if (IsAPureToneAudioPosition(position, 2)) {
        SetInfoBlobFieldLevel(GetPureToneFieldNum_FromAudioPos(position), maskingLevel, AudiogramTable(),
                              Field(kAudiogram_MaskInfoBlobFldNum), AudiogramTable(),
                              Field(kAudiogram_MaskInfoTextFldNum));
        // An empty masking level removes masking, so the position is noted for whoever looks at
        // the area after the store.
        if (maskingLevel == kEmptyLevel) area.lastErasedMaskedField = position;
    }
    area.clickErases = clickErases;
}

}  // namespace serial_capture

const std::vector<SerialDeviceEntry>& SerialDeviceTable() {
    // Built on the first call and shared from then on, so the returned reference stays valid. Only
    // the last entry is marked for manual download, which matches the one device that the download
    // command can start.
    static const std::vector<SerialDeviceEntry> table = {
        {"GSI 16 \\GSI 61", eGSI_16_61, 0},           {"GSI 38 \\GSI 39 (A)", eGSI_38_39_A, 0},
        {"GSI Arrow", eGSI_Arrow, 0},                 {"GSI 33", eGSI_33, 0},
        {"GSI 38 \\GSI 39 (T)", eGSI_38_39_T, 0},     {"GSI TympStar", eGSI_TympStar, 0},
        {"Interacoustics AC40", eInteracoustics_AC40, 1},
    };
    return table;
}

ReceivedLock::ReceivedLock(AudioMenuData& menu) : menu_(menu), bytes_(menu.receiveBytes) {
    // Without a block the count is forced to 0, so Bytes() gives an empty span and not a null
    // pointer with a length.
    if (bytes_ == nullptr) menu.receiveCount = 0;
    assert(menu.receiveCount <= menu.receiveCapacity);
}

ReceivedLock::~ReceivedLock() = default;

void ReceivedLock::Drop(size_t n) {
    // The scan position moves back with the text: after Drop(30), a search that had reached 40
    // goes on at 10. It stops at 0 when the dropped part reaches past what was searched.
    menu_.receiveScanned = menu_.receiveScanned > n ? menu_.receiveScanned - n : 0;
    if (n >= menu_.receiveCount) {
        menu_.receiveCount = 0;
        return;
    }
    // Source and target may overlap, which memmove allows and memcpy does not.
    std::memmove(bytes_, bytes_ + n, menu_.receiveCount - n);
    menu_.receiveCount -= n;
}

void SerialDeviceError_Add(const char* text) { AccumulatedErrorList_AddError(text, false); }

void Entry_InterpretSerialDevice(PA_PluginParameters params) {
    using namespace serial_capture;
    AccumulatedErrorList_Erase();
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    if (!m) {
        PA_ReturnLong(params, 0);
        return;
    }
    // An empty chunk is how the host says time passed without a reply to
    // a pending request; otherwise it brings nothing to interpret.
    const auto timeOut = [&] {
        // With a request pending, the interpreter runs on the buffer as it stands, so it can
        // notice that a reply is overdue; in other cases the answer is 0.
        PA_ReturnLong(params, m->requestedSetKind != 0 && m->selectedDeviceItem > 0 ? SerialPortDispatcher(*m) : 0);
    };
    const int32_t stated = q7plugin::StatedTextParameterLength(params, 2);
    if (m->selectedDeviceItem == 0 || stated == 0) {
        // The stated length is only a hint, so a copy without a buffer measures the real text. A
        // truly empty chunk thus leaves before the missing device is reported, and text with a
        // stated length of 0 still goes on to the loop.
        if (q7plugin::CopyTextParameter(params, 2, nullptr, 0) <= 0) return timeOut();
        if (m->selectedDeviceItem == 0) {
            m->receiveCount = 0;
            ReportDeviceOnce(*m, kSelectADevice);
            PA_ReturnLong(params, 0);
            return;
        }
    }
    // The limit is tested before the new chunk is added, so one chunk may take the buffer past
    // 3071 characters and still be interpreted; the next call then starts afresh.
    if (m->receiveCount > kMaxBufferedCharacters) m->receiveCount = 0;
    // Whatever emptied the buffer since the last chunk emptied its search.
    if (m->receiveScanned > m->receiveCount) m->receiveScanned = 0;
    // The chunk is copied straight behind what the buffer holds, in one
    // request when the room its slot states is enough; a longer one is
    // measured, given room and copied again.
    int32_t length = 0;
    // Suppose the buffer is empty with a capacity of 522, the slot states 20 and the text has 700
    // characters. The first copy finds room for 512 and returns 700, so the second pass asks for
    // 700, grows the block to 1222 and fits.
    for (size_t wanted = size_t(stated);;) {
        if (!MakeRoom(*m, wanted)) {
            SerialDeviceError_Add(kChunkRefused);
            PA_ReturnLong(params, 0);
            return;
        }
        // Read again on each pass, because MakeRoom may have moved the block.
        char* to = reinterpret_cast<char*>(m->receiveBytes);
        if (to == nullptr) break;
        const size_t room = m->receiveCapacity - m->receiveCount - kResizeMargin;
        length = q7plugin::CopyTextParameter(params, 2, to + m->receiveCount, int32_t(room));
        if (length <= 0) return timeOut();
        if (size_t(length) <= room) {
            // The count grows only after a complete copy, so a cut-off first attempt is never seen
            // as received text.
            m->receiveCount += size_t(length);
            break;
        }
        if (wanted >= size_t(length)) {
            // The text grew between two reads of one call: nothing sane to keep.
            SerialDeviceError_Add(kChunkRefused);
            PA_ReturnLong(params, 0);
            return;
        }
        wanted = size_t(length);
    }
    Tonemap_Yield();
    PA_ReturnLong(params, SerialPortDispatcher(*m));
}

uint8_t SerialPortDispatcher(AudioMenuData& m) {
    using namespace serial_capture;
    // Items count from 1 and index deviceCodes directly, so the range has to be tested before the
    // lookup. This message is added on every call, unlike the one for an unknown code below.
    if (m.selectedDeviceItem <= 0 || m.selectedDeviceItem > kMaxSerialDeviceItems) {
        SerialDeviceError_Add(kSelectAValidDevice);
        return 0;
    }
    switch (m.deviceCodes[m.selectedDeviceItem]) {
        case eGSI_16_61: return GSI_16_61_CheckAndDispatchRecord(m);
        case eGSI_38_39_A:
        case eGSI_38_39_T: return GSI_38_39_CheckAndDispatchRecord(m);
        case eGSI_Arrow: return GSI_Arrow_CheckAndDispatchRecord(m);
        // These two instruments share one interpreter, which is told by the character which of
        // them is connected.
        case eGSI_33: return GSI_33_TympStar_CheckAndDispatchRecord(m, '3');
        case eGSI_TympStar: return GSI_33_TympStar_CheckAndDispatchRecord(m, 'T');
        case eInteracoustics_AC40: return IntAcous_AC40_CheckAndDispatchRecord(m);
        default:
            // Nothing can interpret the text of an unknown code, so it is dropped and does not
            // pile up from chunk to chunk.
            m.receiveCount = 0;
            ReportDeviceOnce(m, kSelectAValidDevice);
            return 0;
    }
}

void Entry_InitSerialPortDataCapture(PA_PluginParameters params) {
    using namespace serial_capture;
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    if (!m) return;
    if (m->selectedDeviceItem <= 0 || m->selectedDeviceItem > kMaxSerialDeviceItems) {
        SerialDeviceError_Add(kSelectAValidDevice);
        return;
    }
    // Only this device is asked for its data from here; the second parameter goes to its request
    // unchanged. For other codes the buffer is emptied and the user is told once.
    if (m->deviceCodes[m->selectedDeviceItem] == eInteracoustics_AC40) {
        IntAcous_AC40_InitiateFullSetRequest(*m, PA_GetLongParameter(params, 2));
        return;
    }
    m->receiveCount = 0;
    ReportDeviceOnce(*m, kSelectAValidDevice);
}

void BindSendPacketMethod(const char* method, const char* variable) {
    serial_capture::SendBinding& b = serial_capture::Binding();
    // The old binding goes first, so each refusal below leaves the sender unbound and not tied to
    // earlier names.
    b = {};
    if (method == nullptr || variable == nullptr || method[0] == 0 || variable[0] == 0) return;
    // Reading the variable shows whether it exists and has a kind that can carry a packet; its
    // value is not used.
    PA_Variable v = PA_GetVariable(variable);
    if (PA_GetLastError() != 0) return;
    const int32_t kind = PA_GetVariableKind(v);
    PA_ClearVariable(&v);  // the copy's text is ours
    if (kind != q7plugin::eVK_Text && kind != q7plugin::eVK_String) return;
    b.method = method;
    b.variable = variable;
}

void ReleaseSendPacketBinding() { serial_capture::Binding() = {}; }

void Entry_BindSendPacketMethod(PA_PluginParameters params) {
    const std::string method = q7plugin::TextParameterString(params, 1);
    const std::string variable = q7plugin::TextParameterString(params, 2);
    BindSendPacketMethod(method.c_str(), variable.c_str());
}

void SendPacket_ViaSerialPortCallback(std::span<const uint8_t> bytes) {
    // A copy is taken because the method run at the end is host code and may bind other names or
    // release the binding while these are still in use.
    const serial_capture::SendBinding b = serial_capture::Binding();
    if (b.method.empty() || b.variable.empty()) return;
    PA_Variable v = PA_GetVariable(b.variable.c_str());
    if (PA_GetLastError() != 0) return;
    // The kind is looked at on every send, since the host may have changed the variable after it
    // was bound.
    switch (PA_GetVariableKind(v)) {
        case q7plugin::eVK_Text:
            if (bytes.data() == nullptr) {
                PA_ClearVariable(&v);
                return;
            }
            PA_SetTextVariable(&v, reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()));
            break;
        case q7plugin::eVK_String: {
            // The span has no terminating zero, so a string copy supplies the one that c_str()
            // needs.
            const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            PA_SetStringVariable(&v, text.c_str());
            break;
        }
        default: PA_ClearVariable(&v); return;
    }
    // The variable's earlier packet is freed as the new one replaces it.
    PA_SetVariable(b.variable.c_str(), v, 1);
    PA_ClearVariable(&v);  // the engine took its own copy
    // The variable must hold the packet before this call, as the method fetches it from there.
    PA_ExecuteMethod(b.method.c_str(), int32_t(b.method.size()));
}

void Downloaded_ItemUpdate_PureTone(AudioMenuData& m, int16_t type, int16_t slot, int16_t level,
                                    int16_t maskingLevel, int16_t noResponse) {
    using namespace serial_capture;
    // Values out of range are skipped without a message, and the area is not redrawn here, unlike
    // in DoSerialPort_SingleTone.
    if (type < 0 || type > kLastPureToneType || !dBValue_IsInNormalRange(level) || slot < 0 || slot > kLastSlot)
        return;
    AudioAreaLock area(FirstLinkedAudiogram(m));
    if (!area) return;
    const int16_t position = int16_t(type * kSlots + slot);
    AudioValue value;
    value.position = position;
    value.level = level;
    value.noResponse = noResponse;
    if (m.substituteBone != 0 && area->iconSelectArea != 0) value.bone = IconSelect_BoneValue(area->iconSelectArea);
    const int32_t package = PackAudioValue(value);
    // A negative package means the value could not be packed, and nothing is stored.
    if (package < 0) return;
    StoreOne(*area, package, position, maskingLevel);
}

void DoSerialPort_SingleTone(AudioMenuData& m, int16_t type, int16_t slot, int16_t level, int16_t maskingLevel,
                             bool noise) {
    using namespace serial_capture;
    if (type < 0 || type > kLastPureToneType || !dBValue_IsInNormalRange(level)) return;
    AudioAreaLock area(FirstLinkedAudiogram(m));
    if (!area) return;
    // These marks are cleared before the slot is checked, so a refused frequency does not leave
    // those of an earlier tone. -1 stands for none because 0 is a valid position.
    area->lastErasedMaskedField = -1;
    area->lastPTAverageModified = 0;
    area->lastUpdatedField = 0;
    if (slot < 0 || slot > kLastSlot) {
        SerialDeviceError_Add(kBadFrequency);
        return;
    }
    AudioValue value;
    const int32_t icons = area->iconSelectArea;
    // This lock lasts only for the test and is gone before the block runs. The substitute type is
    // therefore looked up without it, and the choices are locked again further down.
    if (IconSelectLock(icons)) {
        if (IsASndFld_PureToneType_1(type, eEitherMasking) && m.substituteSoundField != 0) {
            type = IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons, type, 1, 0);
            if (IsATinnitus_PureToneType(type, eEitherMasking)) {
                SerialDeviceError_Add(kTinnitusSelected);
                return;
            }
        }
        // The type was within range on entry, so only the substitution can bring it here. The
        // host's tokens are run if it supplied them, and the tone is not stored.
        if (type > kLastPureToneType) {
            const TonemapPackage& p = Package();
            if (p.gDisabledIconToken != nullptr) PA_ExecuteTokens(p.gDisabledIconToken, p.gDisabledIconToken_length);
            return;
        }
        IconSelectLock choices(icons);
        value.noResponse = choices->noResponseToggle;
        // A comment chosen by the user wins over the noise mark: with the toggle on and type 2
        // chosen, a noisy tone gets 2, and with the toggle off it gets 4.
        value.comment = choices->commentToggle != 0 ? choices->commentType : noise ? kNoiseComment : 0;
        // The choice counts from 1 and the packed value from 0, so transducer 1 is packed as 0.
        value.bone = m.substituteBone != 0 ? int16_t(choices->boneTransducer - 1) : 0;
    }
    const int16_t position = int16_t(type * kSlots + slot);
    value.position = position;
    value.level = level;
    const int32_t package = PackAudioValue(value);
    if (package < 0) return;
    StoreOne(*area, package, position, maskingLevel);
    UpdateAudioAreaDrawing(*area);
}

}  // namespace tonemap
