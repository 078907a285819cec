// The XSLT transformations of the language: one transformer for each engine
// process that asks for one, the first error of a transformation kept for
// the get-error command, style-sheet parameters kept between
// transformations, and the commands that apply a style sheet to files or
// BLOBs, set a parameter and read the last error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "platform/toolbox/Memory.h"

struct taskuser;

namespace xmlcmd {

inline constexpr int16_t kXsltApplyCommand = 882;
inline constexpr int16_t kXsltSetParameterCommand = 883;
inline constexpr int16_t kXsltGetErrorCommand = 884;

class XSLTCommands {
public:
    XSLTCommands();
    ~XSLTCommands();
    XSLTCommands(const XSLTCommands&) = delete;
    XSLTCommands& operator=(const XSLTCommands&) = delete;

    // The current process's object, made on first use; null when no
    // transformer can be had.
    static XSLTCommands* GetForProcess();
    // The object of an ending process goes with it.
    static void ReleaseForProcess(taskuser& record);
    // Every object, before the libraries are let go.
    static void ReleaseAll();

    // OK 1 and no error.
    void ClearError();
    // The first error since the last ClearError is kept and reported
    // (OK 0); a code of 0 (the parser's own problems) leaves room for a
    // later one.
    void SetError(int32_t code, const std::string& text, int32_t line, int32_t column);
    // 0 on success, else the transformer's answer (1 when it cannot start).
    int32_t TransformBytes(std::span<const uint8_t> xml, std::span<const uint8_t> stylesheet, std::string& result);
    int32_t TransformFiles(const std::string& xml, const std::string& stylesheet, const std::string& result);
    int16_t SetParameter(const std::string& name, const std::string& value);

    int32_t errorCode = 0;
    std::string errorText;
    int32_t errorLine = 0;
    int32_t errorColumn = 0;

private:
    struct Parts;
    std::unique_ptr<Parts> fParts;
    bool fProblem = false;  // a problem was told during the transformation
};

void XsltApplyCommand(lang::CommandCall& call);         // 882
void XsltSetParameterCommand(lang::CommandCall& call);  // 883
void XsltGetErrorCommand(lang::CommandCall& call);      // 884

std::span<const lang::CommandBodyEntry> XsltCommandBodies();

}  // namespace xmlcmd
