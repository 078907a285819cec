// ISAPI extensions of the web folder's "/cgi-bin/" (see Gateways.h): the
// library loaded once and kept, its control block filled from the
// request's variables, its callbacks served, its asynchronous orders run
// between yields until it is done or the gateway time-out passes.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/process/Scheduler.h"
#include "toolbox/system/VLibrary.h"
#include "web/Gateways.h"
#include "web/IsapiInterface.h"
#include "web/WebFiles.h"

namespace web {

namespace {

// Runs a gateway library inside the server process and collects what it writes into one string.
// CallIsapiExtension finds or loads the library, builds a GatewayConnection on its own stack and
// hands it over as ConnID, through which the callbacks reach it. WriteClientOf and SupportOf
// append to the connection's output, while asynchronous requests are only noted in its pending
// slot. When the library answers that it is still working, ServeOrder carries out those orders
// between yields until the done flag is set or time runs out. The list of loaded libraries
// outlives the requests until FreeIsapiCache closes it.
constexpr DWORD kTransmitBlock = 16384;
// Characters without the terminating zero, so a mapped path fills at most 260 bytes.
constexpr size_t kMostMappedPath = 259;
// HTTP statuses that CallIsapiExtension returns instead of 0 when there is no output to pass on.
constexpr int32_t kIsapiMissing = 404;
constexpr int32_t kIsapiNoBlock = 500;
constexpr int32_t kIsapiRefused = 502;
constexpr int32_t kIsapiTimedOut = 504;

// Copies share one dlopen handle; the record in the list is the one FreeIsapiCache closes.
// terminate stays null when the library does not export it.
struct ExtensionRecord {
    std::string path;
    void* module = nullptr;
    PFN_GETEXTENSIONVERSION getVersion = nullptr;
    PFN_HTTPEXTENSIONPROC proc = nullptr;
    PFN_TERMINATEEXTENSION terminate = nullptr;
};

std::vector<ExtensionRecord>& LoadedExtensions() {
    static std::vector<ExtensionRecord> loaded;
    return loaded;
}
// Counts successful loads, not requests; a library loaded again after FreeIsapiCache counts again.
int32_t gIsapiLoads = 0;

enum class OrderKind { kWrite = 1, kRead = 2, kTransmit = 3 };

// An asynchronous request, kept until ServeOrder runs it. buffer and file still belong to the
// library and must stay valid until the completion is called; head and tail are copies.
struct AsyncOrder {
    OrderKind kind = OrderKind::kWrite;
    void* buffer = nullptr;
    DWORD size = 0;
    PFN_HSE_IO_COMPLETION completion = nullptr;
    void* context = nullptr;
    int file = -1;
    DWORD offset = 0;
    std::string head;
    std::string tail;
};

// The state of one request. ConnID points here, so a library must not use that handle after
// CallIsapiExtension has returned.
struct GatewayConnection {
    std::string input;
    // Bytes of input already handed out; never above input.size(), which keeps the subtraction in
    // ReadBody from wrapping.
    size_t readAt = 0;
    bool posted = false;
    std::string output;
    bool done = false;
    PFN_HSE_IO_COMPLETION completion = nullptr;
    void* completionContext = nullptr;
    const ScriptEnvironment* env = nullptr;
    // Room for a single order: posting another one before this is served replaces it.
    std::unique_ptr<AsyncOrder> pending;
};

GatewayConnection* ConnectionOf(HCONN c) { return static_cast<GatewayConnection*>(c); }

BOOL Fail(int error) {
    errno = error;
    return 0;
}

BOOL Succeed() {
    errno = 0;
    return 1;
}

// Only a library of the web folder's own "/cgi-bin/", and only while the
// administrator allows code of the database's folders.
bool MayLoad(const std::string& path) {
    if (!VLibrary::GetLoadFromDatabaseFolders()) return false;
    std::error_code e;
    // canonical resolves symbolic links and ".." on both sides, so the comparison below sees real
    // locations. It reports an error for a path that does not exist, which refuses the load.
    const std::filesystem::path bin = std::filesystem::canonical(WebFolder() / "cgi-bin", e);
    if (e) return false;
    const std::filesystem::path file = std::filesystem::canonical(path, e);
    if (e) return false;
    // The slash keeps a sibling folder such as "cgi-bin2" from matching the prefix.
    const std::string b = bin.string() + "/";
    return file.string().compare(0, b.size(), b) == 0;
}

bool LoadExtension(const std::string& path, ExtensionRecord* out) {
    for (const ExtensionRecord& r : LoadedExtensions()) {
        if (r.path == path) {
            *out = r;
            return true;
        }
    }
    if (!MayLoad(path)) return false;
    // RTLD_NOW makes a library with unresolved symbols fail here instead of in the middle of a
    // request; RTLD_LOCAL keeps its symbols from satisfying those of libraries loaded later.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    ExtensionRecord r;
    r.path = path;
    r.module = module;
    r.getVersion = reinterpret_cast<PFN_GETEXTENSIONVERSION>(::dlsym(module, "GetExtensionVersion"));
    r.proc = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(::dlsym(module, "HttpExtensionProc"));
    r.terminate = reinterpret_cast<PFN_TERMINATEEXTENSION>(::dlsym(module, "TerminateExtension"));
    if (r.getVersion == nullptr || r.proc == nullptr) {
        ::dlclose(module);
        return false;
    }
    ++gIsapiLoads;
    LoadedExtensions().push_back(r);
    *out = r;
    return true;
}

BOOL GetServerVariableOf(HCONN c, char* name, void* buffer, DWORD* size) {
    GatewayConnection* g = ConnectionOf(c);
    if (g == nullptr || name == nullptr || size == nullptr) return Fail(kIsapiBadParameter);
    const std::string* value = g->env->GetValue(name);
    if (value == nullptr) return Fail(kIsapiNoData);
    // Sizes count the terminating zero: for "GET" a null buffer or a size of 3 fails and leaves 4
    // in *size, so the caller can ask again with enough room.
    if (buffer == nullptr || value->size() + 1 > *size) {
        *size = DWORD(value->size() + 1);
        return Fail(kIsapiBufferTooSmall);
    }
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    *size = DWORD(value->size() + 1);
    return Succeed();
}

// Never past the body's end.
BOOL ReadBody(GatewayConnection* g, void* buffer, DWORD* size) {
    if (!g->posted) return Fail(kIsapiNoData);
    const size_t left = g->input.size() - g->readAt;
    const size_t n = std::min<size_t>(*size, left);
    if (n == 0) {
        *size = 0;
        return Fail(kIsapiBufferTooSmall);
    }
    if (buffer == nullptr) return Fail(kIsapiReadFault);
    std::memcpy(buffer, g->input.data() + g->readAt, n);
    g->readAt += n;
    *size = DWORD(n);
    return Succeed();
}

BOOL ReadClientOf(HCONN c, void* buffer, DWORD* size) {
    GatewayConnection* g = ConnectionOf(c);
    if (g == nullptr || size == nullptr) return Fail(kIsapiBadParameter);
    return ReadBody(g, buffer, size);
}

BOOL WriteClientOf(HCONN c, void* buffer, DWORD* bytes, DWORD flags) {
    GatewayConnection* g = ConnectionOf(c);
    if (g == nullptr || bytes == nullptr) return Fail(kIsapiBadParameter);
    // Nothing is written yet: the order keeps the pointer, not the bytes. The completion is taken
    // as registered at this moment, so a later HSE_REQ_IO_COMPLETION does not change this order.
    if ((flags & HSE_IO_ASYNC) != 0) {
        auto order = std::make_unique<AsyncOrder>();
        order->kind = OrderKind::kWrite;
        order->buffer = buffer;
        order->size = *bytes;
        order->completion = g->completion;
        order->context = g->completionContext;
        g->pending = std::move(order);
        return Succeed();
    }
    if (*bytes > 0 && buffer == nullptr) {
        *bytes = 0;
        return Fail(kIsapiWriteFault);
    }
    g->output.append(static_cast<const char*>(buffer), *bytes);
    return Succeed();
}

BOOL SupportOf(HCONN c, DWORD request, void* buffer, DWORD* size, DWORD* dataType) {
    // Cleared first, so that a request number not handled below answers 0 without an error left
    // from earlier calls.
    errno = 0;
    GatewayConnection* g = ConnectionOf(c);
    if (g == nullptr) return Fail(kIsapiBadParameter);
    switch (request) {
        case HSE_REQ_SEND_URL_REDIRECT_RESP:
        case HSE_REQ_SEND_URL: {
            if (buffer == nullptr || size == nullptr) return Fail(kIsapiBadParameter);
            std::string url(static_cast<const char*>(buffer), *size);
            // The size given may include the terminating zero: "/new" with size 5 is cut back to
            // four characters.
            if (const size_t nul = url.find('\0'); nul != std::string::npos) url.resize(nul);
            // A line break in the URL would start a header of the library's choosing.
            if (url.find_first_of("\r\n") != std::string::npos) return Fail(kIsapiBadParameter);
            g->output.append("HTTP/1.0 302 Moved Temporarily\r\nLocation: ").append(url).append("\r\n\r\n");
            return Succeed();
        }
        case HSE_REQ_SEND_RESPONSE_HEADER: {
            const char* status = buffer ? static_cast<const char*>(buffer) : "200 OK";
            // The interface passes the header text through the dataType pointer, whatever its
            // declared type. No empty line is added here, so the text has to bring the one that
            // ends the header.
            const char* header = dataType ? reinterpret_cast<const char*>(dataType) : "";
            g->output.append("HTTP/1.0 ").append(status).append("\r\n").append(header);
            return Succeed();
        }
        case HSE_REQ_DONE_WITH_SESSION: g->done = true; return Succeed();
        case HSE_REQ_MAP_URL_TO_PATH: {
            if (buffer == nullptr || size == nullptr) return Fail(kIsapiBadParameter);
            // strnlen stops at *size, so a buffer without a terminating zero is not read past its
            // end.
            std::string url(static_cast<const char*>(buffer), strnlen(static_cast<const char*>(buffer), *size));
            std::filesystem::path file;
            std::string mapped;
            while (!url.empty() && url.front() == '/') url.erase(0, 1);
            if (ResolveWebFile(url, &file) == 0) mapped = file.string();
            // Cut to the caller's buffer with one byte kept for the zero: a size of 100 leaves 99
            // characters, a size of 300 leaves 259. A URL that does not resolve gives an empty
            // path and still succeeds.
            mapped = mapped.substr(0, std::min<size_t>(kMostMappedPath, *size > 0 ? *size - 1 : 0));
            std::memcpy(buffer, mapped.c_str(), mapped.size() + 1);
            *size = DWORD(mapped.size());
            return Succeed();
        }
        case HSE_REQ_IO_COMPLETION:
            // buffer is the function itself here, not a pointer to data, and dataType is the
            // context handed back to it.
            g->completion = reinterpret_cast<PFN_HSE_IO_COMPLETION>(buffer);
            g->completionContext = dataType;
            return Succeed();
        case HSE_REQ_TRANSMIT_FILE: {
            const HSE_TF_INFO* info = static_cast<const HSE_TF_INFO*>(buffer);
            if (info == nullptr || (info->dwFlags & HSE_IO_ASYNC) == 0) return Fail(kIsapiBadParameter);
            // The order's own completion goes before the one registered for the connection; with
            // neither, the library could not learn when the file has been taken, so the order is
            // refused.
            PFN_HSE_IO_COMPLETION completion = info->pfnHseIO ? info->pfnHseIO : g->completion;
            if (completion == nullptr) return Fail(kIsapiBadParameter);
            auto order = std::make_unique<AsyncOrder>();
            order->kind = OrderKind::kTransmit;
            order->file = info->hFile;
            order->offset = info->Offset;
            order->size = info->BytesToWrite;
            // A length of 0 means the rest of the file: 1000 bytes from offset 200 give 800, and
            // an offset at or past the end gives 0. Moving the file position does no harm to the
            // sending, because ServeOrder reads with pread at explicit offsets.
            if (order->size == 0 && info->hFile >= 0) {
                const off_t end = ::lseek(info->hFile, 0, SEEK_END);
                order->size = end > off_t(info->Offset) ? DWORD(end - off_t(info->Offset)) : 0;
            }
            // Copied now, so the library may release its HSE_TF_INFO and both texts as soon as
            // this call returns.
            if (info->pHead) order->head.assign(static_cast<const char*>(info->pHead), info->HeadLength);
            if (info->pTail) order->tail.assign(static_cast<const char*>(info->pTail), info->TailLength);
            order->completion = completion;
            order->context = info->pContext ? info->pContext : g->completionContext;
            g->pending = std::move(order);
            return Succeed();
        }
        case HSE_REQ_IS_KEEP_CONN:
            // The answer is always no: the connection is not offered as kept alive.
            if (buffer) *static_cast<BOOL*>(buffer) = 0;
            return Succeed();
        case HSE_REQ_ASYNC_READ_CLIENT: {
            // Unlike an asynchronous write, a read needs a registered completion, since that is
            // how the byte count gets back to the library.
            if (g->completion == nullptr || size == nullptr) return Fail(kIsapiBadParameter);
            auto order = std::make_unique<AsyncOrder>();
            order->kind = OrderKind::kRead;
            order->buffer = buffer;
            order->size = *size;
            order->completion = g->completion;
            order->context = g->completionContext;
            g->pending = std::move(order);
            return Succeed();
        }
        case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
            const HSE_SEND_HEADER_EX_INFO* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
            if (info == nullptr) return Fail(kIsapiBadParameter);
            g->output.append("HTTP/1.0 ").append(info->pszStatus ? info->pszStatus : "200 OK").append("\r\n");
            g->output.append(info->pszHeader ? info->pszHeader : "");
            return Succeed();
        }
        default: return 0;
    }
}

void ServeOrder(GatewayConnection& g, EXTENSION_CONTROL_BLOCK& ecb) {
    // Taken out of the slot before it runs, because the completion may post the next order from
    // inside its call; that one then waits for the next round.
    std::unique_ptr<AsyncOrder> order = std::move(g.pending);
    switch (order->kind) {
        case OrderKind::kWrite: {
            DWORD bytes = order->size;
            // Flags 0 select the direct path of WriteClientOf; passing HSE_IO_ASYNC would queue
            // the order again without end.
            const BOOL ok = WriteClientOf(&g, order->buffer, &bytes, 0);
            if (order->completion) order->completion(&ecb, order->context, bytes, ok ? 0 : kIsapiWriteFault);
            break;
        }
        case OrderKind::kRead: {
            DWORD bytes = order->size;
            const BOOL ok = ReadBody(&g, order->buffer, &bytes);
            if (order->completion) order->completion(&ecb, order->context, ok ? bytes : 0, ok ? 0 : kIsapiReadFault);
            break;
        }
        case OrderKind::kTransmit: {
            g.output.append(order->head);
            DWORD sent = 0;
            bool failed = false;
            std::vector<char> block(kTransmitBlock);
            // An order of 40000 bytes is read as 16384, 16384 and 7232. The end of the file before
            // that is no failure: the completion simply gets the smaller count.
            while (sent < order->size) {
                const size_t want = std::min<size_t>(kTransmitBlock, order->size - sent);
                // Added as off_t, since a DWORD sum would wrap at 4 GB.
                const ssize_t n = ::pread(order->file, block.data(), want, off_t(order->offset) + off_t(sent));
                if (n <= 0) {
                    failed = n < 0;
                    break;
                }
                g.output.append(block.data(), size_t(n));
                sent += DWORD(n);
            }
            g.output.append(order->tail);
            if (order->completion)
                order->completion(&ecb, order->context, DWORD(order->head.size()) + sent + DWORD(order->tail.size()),
                                  failed ? kIsapiWriteFault : 0);
            break;
        }
    }
}

}  // namespace

int32_t IsapiLoadCount() { return gIsapiLoads; }

// Must not run while a request is still inside a library: its copied function pointers could then
// lead to unmapped code. The load count is not reset.
void FreeIsapiCache() {
    for (ExtensionRecord& r : LoadedExtensions())
        if (r.module) ::dlclose(r.module);
    LoadedExtensions().clear();
}

// Answers 0 with the library's raw answer, header included, in output; otherwise an HTTP status,
// with output left empty.
int32_t CallIsapiExtension(const std::string& path, const ScriptEnvironment& env, std::string* output) {
    output->clear();
    // A copy, not a reference into the list: another request may load a library during a yield,
    // and the growing vector would move its records.
    ExtensionRecord extension;
    if (!LoadExtension(path, &extension)) return kIsapiMissing;
    GatewayConnection g;
    g.env = &env;
    // An empty body counts as not posted, so reading it fails with kIsapiNoData.
    g.posted = env.Posted() && !env.Body().empty();
    if (g.posted) g.input = env.Body();
    HSE_VERSION_INFO version{};
    if (!extension.getVersion(&version)) return kIsapiRefused;

    auto copy = [&env](const char* name) {
        const std::string* v = env.GetValue(name);
        return std::string(v ? *v : std::string());
    };
    // The control block wants writable char pointers. These copies keep the library's writes away
    // from env and must live as long as ecb, including the asynchronous phase.
    std::string method = copy("REQUEST_METHOD"), query = copy("QUERY_STRING"), info = copy("PATH_INFO"),
                translated = copy("PATH_TRANSLATED"), type = copy("CONTENT_TYPE");
    unsigned char noData[1] = {0};
    EXTENSION_CONTROL_BLOCK ecb{};
    ecb.cbSize = DWORD(sizeof ecb);
    // The major version sits in the upper 16 bits, the minor version 0 in the lower.
    ecb.dwVersion = kIsapiMajorVersion << 16;
    ecb.ConnID = &g;
    ecb.dwHttpStatusCode = 200;
    ecb.lpszMethod = method.data();
    ecb.lpszQueryString = query.data();
    ecb.lpszPathInfo = info.data();
    ecb.lpszPathTranslated = translated.data();
    ecb.cbTotalBytes = DWORD(std::strtoul(copy("CONTENT_LENGTH").c_str(), nullptr, 10));
    // No body bytes are offered in advance: the library fetches them all through ReadClient, and
    // lpbData is merely a non-null pointer.
    ecb.cbAvailable = 0;
    ecb.lpbData = noData;
    ecb.lpszContentType = type.data();
    ecb.GetServerVariable = GetServerVariableOf;
    ecb.WriteClient = WriteClientOf;
    ecb.ReadClient = ReadClientOf;
    ecb.ServerSupportFunction = SupportOf;

    const DWORD answer = extension.proc(&ecb);
    int32_t status = 0;
    if (answer == HSE_STATUS_PENDING && !g.done) {
        // The steady clock is not affected by changes of the system time. The deadline is looked
        // at between orders, so one that is already running is not interrupted.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(GatewayTimeout());
        while (!g.done) {
            if (std::chrono::steady_clock::now() >= deadline) {
                status = kIsapiTimedOut;
                break;
            }
            if (g.pending) ServeOrder(g, ecb);
            // Yields even without an order, so that other processes run while the library is still
            // working.
            YieldAbsolute();
        }
    }
    // Called after each request that got as far as HttpExtensionProc, as the counterpart of
    // GetExtensionVersion above; the library itself stays loaded.
    if (extension.terminate) extension.terminate(HSE_TERM_MUST_UNLOAD);
    if (answer == HSE_STATUS_ERROR) return kIsapiRefused;
    // After a time-out, whatever was written so far is discarded with the connection.
    if (status != 0) return status;
    if (g.output.empty()) return kIsapiNoBlock;
    *output = std::move(g.output);
    return 0;
}

}  // namespace web
