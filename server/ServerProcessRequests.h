// The requests with which a client runs code on the server: a project
// method started in a new server process (as the calling user, within the
// method's access group), a server process found by name, the variables of
// a server process read and written, and a database parameter read or
// changed. A client reaches the variables of its own processes and of those
// it launched; of any other process only the interprocess variables, unless
// its user is a super user.
#pragma once

#include <cstdint>
#include <span>

#include "language/values/VariableRefs.h"

namespace clientserver {

inline constexpr int16_t kExecuteOnServerRequest = 146;
inline constexpr int16_t kFindServerProcessRequest = 147;
inline constexpr int16_t kSetProcessVariablesRequest = 148;
inline constexpr int16_t kGetProcessVariablesRequest = 149;
inline constexpr int16_t kDatabaseParameterRequest = 172;

// A backup holds the process creation.
inline constexpr int16_t kProcessCreationFrozen = -9976;

namespace serverprocess {

// The launch block that opens request 146.
inline constexpr size_t kLaunchBlockSize = 76;
inline constexpr size_t kLaunchProcessName = 32;
inline constexpr size_t kLaunchStackSize = 64;
inline constexpr size_t kLaunchFlag = 68;
inline constexpr size_t kLaunchParameterCount = 72;
inline constexpr size_t kLaunchUnique = 74;
// A variable reference as it travels: a 32-byte name, element index,
// second index, scope word and frame key.
inline constexpr size_t kReferenceSize = 46;

// The highest-numbered live process of that name (a Pascal string), 0 when none.
int16_t FindServerProcess(const uint8_t* name);
// A process running the project method of that name (Pascal) as the
// current user, with copies of the values as its parameters; the process
// number, 0 when no such method may run or the process could not start.
int16_t LaunchMethodProcess(const uint8_t* method, int32_t stack, const uint8_t* name,
                            const lang::LangValue* const* values, int16_t count, int32_t kind);
// A variable reference from its travelling form.
lang::VariableRef ReferenceFromWire(std::span<const uint8_t, kReferenceSize> bytes);

void HandleExecuteOnServer();
void HandleFindServerProcess();
void HandleSetProcessVariables();
void HandleGetProcessVariables();
void HandleDatabaseParameter();

}  // namespace serverprocess
using serverprocess::HandleDatabaseParameter;
using serverprocess::HandleExecuteOnServer;
using serverprocess::HandleFindServerProcess;
using serverprocess::HandleGetProcessVariables;
using serverprocess::HandleSetProcessVariables;

}  // namespace clientserver
