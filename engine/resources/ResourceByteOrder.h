// Byte order of the engine's stored resources. Resource files keep every number
// big-endian; the machine is little-endian. What a resource holds depends on
// its type, so a fixed table gives each type a rule: nothing, a leading 32-bit
// value, 16-bit or 32-bit units, a byte-swap template, or a layout converted
// here. Every conversion works in place, never touches a byte outside the
// data it is given, and reports data shorter than its layout in gSwapFailed.
//
// The templates belong to the language runtime, which sits above the engine:
// it installs them through ByteSwapTemplateInterface at start-up. Until then a
// type whose rule is a template fails as a missing template.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Direction of a conversion (ResourceConversionDirection).
inline constexpr int32_t kToMachineOrder = 1;  // stored -> machine
inline constexpr int32_t kToStoredOrder = 0;   // machine -> stored

// Answers of a template conversion.
inline constexpr int16_t kTemplateOverrun = -193;  // data ended before the template
inline constexpr int16_t kTemplateMissing = -194;  // no template of that number

// Set to 1 when a conversion ran out of data (or met a missing template);
// each dispatcher clears it on entry. Callers that care test it right after
// the call; conversions never yield, so no other process can change it first.
extern uint8_t gSwapFailed;

// The numbered byte-swap templates, as the language runtime provides them.
struct ByteSwapTemplateInterface {
    // Converts `data` by template `number`, never past its end. `form` picks
    // the interpreter: kToMachineOrder takes each count after reversing it,
    // kToStoredOrder before (so counts are always read in machine order); the
    // bytes are reversed alike in both. Answers 0, kTemplateOverrun or
    // kTemplateMissing; *bytesUsed (when not null) is what the template
    // covered.
    int16_t (*convert)(int32_t number, std::span<uint8_t> data, int32_t form, int32_t* bytesUsed);
};

// Installs the templates (null removes them). The table must outlive its use.
void InstallByteSwapTemplateInterface(const ByteSwapTemplateInterface* templates);
const ByteSwapTemplateInterface* GetByteSwapTemplateInterface();

// Converts data by the installed template `number` in `form`; false, with
// gSwapFailed set, when the data ended first or the template is missing.
bool SwapByTemplate(int32_t number, std::span<uint8_t> data, int32_t form, int32_t* used = nullptr);

// The application shell's converter, for the types it describes ('SYNT').
// Until one is installed such a type fails.
using ShellResourceConverter = void (*)(int32_t direction, uint32_t type, std::span<uint8_t> data);
void InstallShellResourceConverter(ShellResourceConverter converter);

// The key that scrambles the password resources ('PAQ7') as a whole. This is
// obfuscation only, kept for the stored format; it protects no secret, which
// is the security manager's work (salted password hashes).
inline constexpr std::string_view kDefaultPasswordScrambleKey = "Q7Scramble";
const std::string& PasswordScrambleKey();
void SetPasswordScrambleKey(std::string_view key);

// Converts one resource's data in place in `direction`. The rules go by type
// only; `id` is the resource's id, for the resource-file layer's call.
// Answers true when the type has a rule (also a rule of doing nothing),
// false when none applies (data untouched). gSwapFailed tells whether it ran
// out of data.
bool ConvertResourceByteOrder(uint32_t type, int16_t id, std::span<uint8_t> data, int32_t direction);

// The two dispatchers. With swapNeeded false they do nothing and answer true.
bool SwapResourceToNative(bool swapNeeded, uint32_t type, std::span<uint8_t> data);
bool SwapResourceToStored(bool swapNeeded, uint32_t type, std::span<uint8_t> data);

// Layouts of their own that other converters (the application shell's) call
// with their own direction. They work in place and report overruns through
// gSwapFailed without clearing it first.
void SwapOldFormResource(int32_t direction, std::span<uint8_t> data);
void SwapStyleSheets(int32_t direction, std::span<uint8_t> data);
