// The ISAPI 6.0 interface between the web server and an extension, in the
// form a Linux shared object exports it: GetExtensionVersion,
// HttpExtensionProc and, optionally, TerminateExtension, with C linkage.
// Where the interface reports an error through the caller's last error,
// the server leaves it in errno.
#pragma once

#include <cstdint>

extern "C" {

// Declares the binary contract between the server and a gateway library. The server fills an
// EXTENSION_CONTROL_BLOCK and passes it to the library's HttpExtensionProc, which calls back
// through the function pointers in it, giving ConnID each time. The order and width of the fields
// are part of that contract: a change breaks libraries already built. DWORD is therefore a fixed
// 32-bit type, as unsigned long has 64 bits on 64-bit Linux.
typedef uint32_t DWORD;
typedef int BOOL;
typedef void* HCONN;

inline constexpr DWORD kIsapiMajorVersion = 6;
inline constexpr DWORD HSE_STATUS_SUCCESS = 1;
inline constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
// The library goes on after returning; the server then waits for HSE_REQ_DONE_WITH_SESSION.
inline constexpr DWORD HSE_STATUS_PENDING = 3;
inline constexpr DWORD HSE_STATUS_ERROR = 4;
// A flag bit, tested with & in the flags of WriteClient and in dwFlags of HSE_TF_INFO.
inline constexpr DWORD HSE_IO_ASYNC = 2;
inline constexpr DWORD HSE_TERM_MUST_UNLOAD = 2;

inline constexpr DWORD HSE_REQ_SEND_URL_REDIRECT_RESP = 1;
inline constexpr DWORD HSE_REQ_SEND_URL = 2;
inline constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
inline constexpr DWORD HSE_REQ_DONE_WITH_SESSION = 4;
inline constexpr DWORD HSE_REQ_MAP_URL_TO_PATH = 1001;
inline constexpr DWORD HSE_REQ_IO_COMPLETION = 1005;
inline constexpr DWORD HSE_REQ_TRANSMIT_FILE = 1006;
inline constexpr DWORD HSE_REQ_IS_KEEP_CONN = 1008;
inline constexpr DWORD HSE_REQ_ASYNC_READ_CLIENT = 1010;
inline constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016;

// Last errors.
inline constexpr int kIsapiNoData = 232;
// Also the answer of ReadClient once the body is used up.
inline constexpr int kIsapiBufferTooSmall = 122;
inline constexpr int kIsapiBadParameter = 87;
inline constexpr int kIsapiWriteFault = 29;
inline constexpr int kIsapiReadFault = 30;

inline constexpr int kIsapiDescriptionSize = 256;
struct HSE_VERSION_INFO {
    DWORD dwExtensionVersion;
    char lpszExtensionDesc[kIsapiDescriptionSize];
};

// Declared ahead because the completion type names the block before its definition.
struct EXTENSION_CONTROL_BLOCK;
// error is 0 on success.
typedef void (*PFN_HSE_IO_COMPLETION)(EXTENSION_CONTROL_BLOCK* ecb, void* context, DWORD bytes, DWORD error);

struct EXTENSION_CONTROL_BLOCK {
    DWORD cbSize;
    DWORD dwVersion;
    HCONN ConnID;
    DWORD dwHttpStatusCode;
    char lpszLogData[80];
    // The strings belong to the server and last only as long as the request.
    char* lpszMethod;
    char* lpszQueryString;
    char* lpszPathInfo;
    char* lpszPathTranslated;
    DWORD cbTotalBytes;
    DWORD cbAvailable;
    unsigned char* lpbData;
    char* lpszContentType;
    BOOL (*GetServerVariable)(HCONN connection, char* name, void* buffer, DWORD* size);
    BOOL (*WriteClient)(HCONN connection, void* buffer, DWORD* bytes, DWORD flags);
    BOOL (*ReadClient)(HCONN connection, void* buffer, DWORD* size);
    // The meaning of buffer, size and dataType depends on the request number.
    BOOL (*ServerSupportFunction)(HCONN connection, DWORD request, void* buffer, DWORD* size, DWORD* dataType);
};

struct HSE_TF_INFO {
    PFN_HSE_IO_COMPLETION pfnHseIO;
    // Null selects the context registered with HSE_REQ_IO_COMPLETION.
    void* pContext;
    int hFile;  // an open file descriptor
    const char* pszStatusCode;
    // 0 stands for everything from Offset to the end of the file.
    DWORD BytesToWrite;
    DWORD Offset;
    void* pHead;
    DWORD HeadLength;
    void* pTail;
    DWORD TailLength;
    DWORD dwFlags;
};

struct HSE_SEND_HEADER_EX_INFO {
    // Both texts are read up to their terminating zero; a null status becomes "200 OK".
    const char* pszStatus;
    const char* pszHeader;
    DWORD cchStatus;
    DWORD cchHeader;
    BOOL fKeepConn;
};

typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef BOOL (*PFN_TERMINATEEXTENSION)(DWORD flags);

}  // extern "C"
