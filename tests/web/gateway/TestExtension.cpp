// An ISAPI extension for the server's tests: by the query it reads the body
// in blocks of 4,096 bytes, asks server variables, redirects, or tries a
// file transmission without the asynchronous flag; it counts the requests
// it served since it was loaded. Built without HttpExtensionProc when
// Q7_NO_PROC is defined. Loading it writes the file Q7_TEST_ISAPI_MARK names.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "web/IsapiInterface.h"

namespace {

[[maybe_unused]] int gServed = 0;

__attribute__((constructor)) void MarkLoaded() {
    if (const char* mark = std::getenv("Q7_TEST_ISAPI_MARK")) {
        if (FILE* f = std::fopen(mark, "a")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
}

[[maybe_unused]] void Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
    DWORD n = DWORD(text.size());
    ecb->WriteClient(ecb->ConnID, const_cast<char*>(text.data()), &n, 0);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
    version->dwExtensionVersion = kIsapiMajorVersion << 16;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "test extension");
    return 1;
}

#ifndef Q7_NO_PROC
__attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    ++gServed;
    const std::string query = ecb->lpszQueryString;
    if (query == "redirect") {
        char url[] = "/elsewhere.html";
        DWORD size = DWORD(std::strlen(url));
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, url, &size, nullptr);
        return HSE_STATUS_SUCCESS;
    }
    char header[] = "Content-Type: text/plain\r\n\r\n";
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr, nullptr,
                               reinterpret_cast<DWORD*>(header));
    std::string out = "served=" + std::to_string(gServed) + ";method=" + ecb->lpszMethod +
                      ";total=" + std::to_string(ecb->cbTotalBytes);
    if (query == "read") {
        char block[4096];
        for (int i = 0; i < 4; ++i) {
            DWORD size = sizeof block;
            const BOOL ok = ecb->ReadClient(ecb->ConnID, block, &size);
            out += ok ? ";" + std::to_string(size) : ";error=" + std::to_string(errno);
        }
    } else if (query == "variables") {
        char value[64];
        DWORD size = sizeof value;
        char known[] = "REQUEST_METHOD";
        if (ecb->GetServerVariable(ecb->ConnID, known, value, &size)) out += ";REQUEST_METHOD=" + std::string(value);
        size = 2;
        const BOOL shortOk = ecb->GetServerVariable(ecb->ConnID, known, value, &size);
        out += ";short=" + std::to_string(shortOk) + "/" + std::to_string(errno) + "/" + std::to_string(size);
        char unknown[] = "NO_SUCH_VARIABLE";
        size = sizeof value;
        const BOOL unknownOk = ecb->GetServerVariable(ecb->ConnID, unknown, value, &size);
        out += ";unknown=" + std::to_string(unknownOk) + "/" + std::to_string(errno);
        char all[] = "ALL_RAW";
        size = sizeof value;
        ecb->GetServerVariable(ecb->ConnID, all, value, &size);
        out += ";raw=" + std::to_string(errno == 0 || errno == 122);
    } else if (query == "transmit") {
        HSE_TF_INFO info{};
        info.hFile = -1;
        const BOOL ok = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_TRANSMIT_FILE, &info, nullptr, nullptr);
        out += ";transmit=" + std::to_string(ok) + "/" + std::to_string(errno);
    }
    Write(ecb, out);
    return HSE_STATUS_SUCCESS;
}
#endif

}  // extern "C"
