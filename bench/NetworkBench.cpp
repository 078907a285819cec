// The TCP/IP component's transport beside bare sockets on loopback, in one
// run: 6-byte round trips on 1, 16 and 64 links against an epoll echo
// server (trips per second, p50 and p99 per round), 16 MB one way against
// a plain send loop, and 6-byte trips over TLS against an OpenSSL pair.
// The client side is the same code for both, so the difference is the
// server's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "server/NetworkHost.h"
#include "server/SecurityLibrary.h"
#include "tests/support/BuildTree.h"

namespace {

// Times small echo trips and bulk sends over loopback, with client and server in the same process.
// In the trip benchmarks the main thread plays both ends in turn: it writes the requests, lets the
// server side echo them, reads the replies and stores the round's microseconds, which Percentiles
// turns into counters. Connections and handshakes are finished before timing starts. Helper
// threads appear where one blocking call needs the other end to move meanwhile: the TLS handshakes
// and the 16 MB transfers. ComponentServer resets the network host when it goes, and the TLS
// benchmarks share one certificate folder for the life of the process.
constexpr int32_t kTrip = 6;

// Returns a blocking socket that the caller closes, or -1 when the connection is refused or fails.
int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Nagle's algorithm could hold back a small write until earlier data is acknowledged, and that
    // wait would swamp a trip of a few bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port stays 0 in the address, so bind picks a free one and getsockname reads it back for the
// clients. The backlog lets the kernel complete a connection before accept4 is called, which is
// why the benchmarks can call Connect and then accept4 on one thread.
int ListenAny(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 128);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

// A stream may hand over a message in pieces, so it keeps receiving until n bytes are in. It
// returns early, without telling the caller, when the peer closes or an error occurs; the rest of
// the buffer then keeps what it held.
void ReadAll(int fd, uint8_t* into, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, into + got, n - got, 0);
        if (r <= 0) return;
        got += size_t(r);
    }
}

// Builds a 12-byte header with link and length in big-endian order: link 1 becomes 0, 1 and length
// 6 becomes 0, 0, 0, 6. The length counts only the payload, which the caller appends after these
// 12 bytes.
std::vector<uint8_t> Header(uint8_t kind, uint16_t link, uint32_t length) {
    return {kind,
            0,
            uint8_t(link >> 8),
            uint8_t(link),
            uint8_t(length >> 24),
            uint8_t(length >> 16),
            uint8_t(length >> 8),
            uint8_t(length),
            1,
            2,
            3,
            4};
}

// Sorts the caller's vector in place and picks by index: of 200 rounds, p50 is element 100 and p99
// element 198. One entry is a whole round over all links, so with 64 links p50_us is the time of
// 64 overlapping trips, not of one.
void Percentiles(benchmark::State& state, std::vector<double>& rounds, int32_t links) {
    std::sort(rounds.begin(), rounds.end());
    if (rounds.empty()) return;
    state.counters["p50_us"] = rounds[rounds.size() / 2];
    state.counters["p99_us"] = rounds[std::min(rounds.size() - 1, rounds.size() * 99 / 100)];
    // kIsRate divides by the elapsed time, which is wall time under UseRealTime; a round on 16
    // links counts as 16 trips.
    state.counters["trips_per_s"] = benchmark::Counter(double(state.iterations()) * links, benchmark::Counter::kIsRate);
}

// The component as the server: one transport connection per link.
struct ComponentServer {
    uint16_t port = 0;
    // clients[i] and links[i] are the two ends of one connection; the constructor keeps them in
    // step by accepting each link before it connects the next client.
    std::vector<int> clients;
    std::vector<uint32_t> links;

    // The port option is set to 0 before NetPublish and read back only afterwards, since the
    // clients need the number the listener really got.
    explicit ComponentServer(int32_t n) {
        LoadNetworkComponentsFrom("");
        NetSetOption(1, FourChar("port"), 0);
        NetSetOption(1, FourChar("brst"), 0);
        NetPublish("Bench", 1);
        int32_t p = 0;
        NetGetOption(1, FourChar("port"), &p);
        port = uint16_t(p);
        const std::vector<uint8_t> open = Header(1, 1, 0);
        for (int32_t i = 0; i < n; ++i) {
            const int fd = Connect(port);
            send(fd, open.data(), open.size(), 0);
            uint32_t link = 0;
            uint32_t connection = 0;
            // Polls until a link number other than 0 comes back, at most 100,000 times.
            for (int tries = 0; tries < 100000 && link == 0; ++tries) NetAcceptLink(&link, &connection, 1);
            uint8_t hello[72];
            // The 72 bytes that answer the opening header must be taken off the socket here, or
            // the first timed ReadAll would count them as part of its reply.
            ReadAll(fd, hello, sizeof hello);
            clients.push_back(fd);
            links.push_back(link);
        }
    }
    ~ComponentServer() {
        for (int fd : clients) close(fd);
        ResetNetworkHost();
    }
};

void BM_LinkRoundTrips_Component(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    ComponentServer server(n);
    // The request is 18 bytes on the wire: the 12-byte header announcing 6, then six bytes of
    // value 7.
    std::vector<uint8_t> request = Header(3, 1, kTrip);
    request.resize(12 + kTrip, 7);
    uint8_t reply[12 + kTrip];
    uint8_t buffer[kTrip];
    std::vector<double> rounds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Every link gets its request before the first is served, so up to 64 trips are in flight
        // at once.
        for (int fd : server.clients) send(fd, request.data(), request.size(), 0);
        for (uint32_t link : server.links) {
            NetReceive(link, buffer, kTrip, 1);
            NetSend(link, buffer, kTrip, 1);
        }
        // The component puts a header before its 6 bytes as well, so 18 are read; a shorter read
        // would leave bytes behind for the next round.
        for (int fd : server.clients) ReadAll(fd, reply, sizeof reply);
        rounds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    Percentiles(state, rounds, n);
}
BENCHMARK(BM_LinkRoundTrips_Component)->Arg(1)->Arg(16)->Arg(64)->UseRealTime();

// The yardstick for the round trips: the same 18-byte requests on the same number of links, echoed
// unparsed by a level-triggered epoll loop on the benchmark's own thread.
void BM_LinkRoundTrips_BareEpoll(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    uint16_t port = 0;
    const int listener = ListenAny(&port);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> clients;
    std::vector<int> served;
    for (int32_t i = 0; i < n; ++i) {
        clients.push_back(Connect(port));
        const int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = s;
        epoll_ctl(ep, EPOLL_CTL_ADD, s, &ev);
        served.push_back(s);
    }
    std::vector<uint8_t> request = Header(3, 1, kTrip);
    request.resize(12 + kTrip, 7);
    uint8_t reply[12 + kTrip];
    std::vector<double> rounds;
    // As many slots as the largest link count, so that one wait can report every link.
    epoll_event events[64];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int fd : clients) send(fd, request.data(), request.size(), 0);
        int32_t echoed = 0;
        while (echoed < n) {
            const int k = epoll_wait(ep, events, 64, 1000);
            for (int i = 0; i < k; ++i) {
                uint8_t in[12 + kTrip];
                // One successful receive counts as one link's echo, which relies on the 18 bytes
                // of a request arriving together.
                const ssize_t r = recv(events[i].data.fd, in, sizeof in, 0);
                if (r > 0) {
                    send(events[i].data.fd, in, size_t(r), MSG_NOSIGNAL);
                    ++echoed;
                }
            }
            // k is 0 after a second without events and -1 on an error; either ends the echoing
            // before all n links are counted.
            if (k <= 0) break;
        }
        for (int fd : clients) ReadAll(fd, reply, sizeof reply);
        rounds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    Percentiles(state, rounds, n);
    for (int fd : clients) close(fd);
    for (int fd : served) close(fd);
    close(ep);
    close(listener);
}
BENCHMARK(BM_LinkRoundTrips_BareEpoll)->Arg(1)->Arg(16)->Arg(64)->UseRealTime();

// 16 x 1,048,576 = 16,777,216 bytes.
constexpr int32_t kBulk = 16 << 20;

void BM_SixteenMegabytesOneWay_Component(benchmark::State& state) {
    ComponentServer server(1);
    std::vector<uint8_t> data(kBulk, 3);
    // Room for the 12-byte header that precedes the payload; left unread, those bytes would run
    // into the next iteration.
    std::vector<uint8_t> sink(size_t(kBulk) + 12);
    for (auto _ : state) {
        // The transfer is far larger than the socket buffers, so a blocking send needs somebody
        // reading at the same time. Joining inside the iteration makes the time run until the last
        // byte has arrived.
        std::thread reader([&] { ReadAll(server.clients[0], sink.data(), sink.size()); });
        NetSend(server.links[0], data.data(), kBulk, 1);
        reader.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
}
BENCHMARK(BM_SixteenMegabytesOneWay_Component)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SixteenMegabytesOneWay_BareSocket(benchmark::State& state) {
    uint16_t port = 0;
    const int listener = ListenAny(&port);
    const int client = Connect(port);
    const int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<uint8_t> data(kBulk, 3);
    std::vector<uint8_t> sink(kBulk);
    for (auto _ : state) {
        std::thread reader([&] { ReadAll(client, sink.data(), sink.size()); });
        size_t sent = 0;
        while (sent < data.size()) {
            // send may take only part of the data, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the program.
            const ssize_t r = send(served, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (r <= 0) break;
            sent += size_t(r);
        }
        reader.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
    close(client);
    close(served);
    close(listener);
}
BENCHMARK(BM_SixteenMegabytesOneWay_BareSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

// TLS: a certificate made once by the openssl tool in a private folder,
// removed with its key when the program ends.
struct CertificateMade {
    // Empty means that there is no certificate: the TLS benchmarks then skip themselves and the
    // destructor removes nothing.
    std::string dir;
    CertificateMade() {
        char pattern[] = "/tmp/q7-netbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-keyout " +
            dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            dir.clear();
            return;
        }
        chmod((dir + "/key.pem").c_str(), 0600);
    }
    ~CertificateMade() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

std::string CertificateFolder() {
    // Made on the first call and destroyed at exit, so the openssl tool runs once, and only if a
    // TLS benchmark is run. A failure is kept too; later calls do not try again.
    static const CertificateMade made;
    return made.dir;
}

// Only ties a session to a connected socket; the handshake is the caller's to run. SSL_set_fd
// leaves the socket's ownership alone, so the caller both frees the session and closes the
// descriptor.
SSL* ClientSession(SSL_CTX* ctx, int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    return ssl;
}

// Expects a finished handshake. serve runs on this thread between the write and the read, and must
// take exactly one 6-byte request and send 6 bytes back, or the read below has nothing to end on.
void TlsTrips(benchmark::State& state, SSL* client, const std::function<void()>& serve) {
    uint8_t request[kTrip] = {1, 2, 3, 4, 5, 6};
    uint8_t reply[kTrip];
    std::vector<double> rounds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SSL_write(client, request, kTrip);
        serve();
        int got = 0;
        while (got < kTrip) {
            const int r = SSL_read(client, reply + got, kTrip - got);
            if (r <= 0) break;
            got += r;
        }
        rounds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    Percentiles(state, rounds, 1);
}

void BM_TlsRoundTrips_Component(benchmark::State& state) {
    const std::string dir = CertificateFolder();
    if (dir.empty() || !LoadSecurityLibraryFrom(test_support::InBuild(Q7_BENCH_SLI_FOLDER))) {
        state.SkipWithError("no certificate or no secure-socket library");
        return;
    }
    LoadNetworkComponentsFrom("");
    // The certificate folder and the SSL switch are set before the web listener opens, and the
    // port is read after it.
    InitSecurityPaths(dir, false);
    SetWebSslEnabled(true);
    NetSetOption(1, FourChar("altp"), 0);
    NetSetOption(1, FourChar("sslp"), 0);
    NetOpenWebListener(1);
    int32_t port = 0;
    NetGetOption(1, FourChar("sslp"), &port);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    const int fd = Connect(uint16_t(port));
    SSL* client = ClientSession(ctx, fd);
    uint32_t raw = 0;
    // SSL_connect blocks until the server answers, and the server's side moves only through the
    // calls this thread makes, so the client's half needs a thread of its own.
    std::thread handshake([&] { SSL_connect(client); });
    uint8_t buffer[30000];
    for (int tries = 0; tries < 100000 && raw == 0; ++tries) NetAcceptRaw(&raw, 1, nullptr, nullptr);
    // The server's handshake moves with its first reads.
    int32_t length = kTrip;
    std::thread first([&] {
        // A session may be used by one thread at a time, so the first write waits until the
        // handshake thread is done. Its six bytes give the receive below something to return with.
        handshake.join();
        uint8_t hello[kTrip] = {0};
        SSL_write(client, hello, kTrip);
    });
    NetReceiveRaw(raw, buffer, &length, 1);
    first.join();
    TlsTrips(state, client, [&] {
        // Set afresh for each trip, because the call takes the length by address.
        int32_t n = kTrip;
        NetReceiveRaw(raw, buffer, &n, 1);
        NetSendRaw(raw, buffer, kTrip, 1);
    });
    SSL_free(client);
    SSL_CTX_free(ctx);
    close(fd);
    ResetNetworkHost();
}
BENCHMARK(BM_TlsRoundTrips_Component)->UseRealTime();

void BM_TlsRoundTrips_OpenSslPair(benchmark::State& state) {
    const std::string dir = CertificateFolder();
    if (dir.empty()) {
        state.SkipWithError("no certificate");
        return;
    }
    SSL_CTX* serverCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(serverCtx, TLS1_2_VERSION);
    SSL_CTX_use_certificate_file(serverCtx, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(serverCtx, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX* clientCtx = SSL_CTX_new(TLS_client_method());
    uint16_t port = 0;
    const int listener = ListenAny(&port);
    const int fd = Connect(port);
    const int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    // Connect set this on the client's socket only; the echo leaves through the accepted one.
    setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* client = ClientSession(clientCtx, fd);
    SSL* server = SSL_new(serverCtx);
    SSL_set_fd(server, served);
    // SSL_connect and SSL_accept wait for each other's messages, so on blocking sockets they must
    // run at the same time.
    std::thread handshake([&] { SSL_connect(client); });
    SSL_accept(server);
    handshake.join();
    TlsTrips(state, client, [&] {
        uint8_t buffer[kTrip];
        int got = 0;
        while (got < kTrip) {
            const int r = SSL_read(server, buffer + got, kTrip - got);
            if (r <= 0) break;
            got += r;
        }
        SSL_write(server, buffer, kTrip);
    });
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientCtx);
    SSL_CTX_free(serverCtx);
    close(fd);
    close(served);
    close(listener);
}
BENCHMARK(BM_TlsRoundTrips_OpenSslPair)->UseRealTime();

}  // namespace
