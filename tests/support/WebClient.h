// A raw HTTP client for the web server's tests: a loopback TCP connection
// that writes bytes as given and reads answers (status line, header fields,
// a body of its Content-Length), so that a test sees exactly what went over
// the wire, several answers on one connection included.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_web {

struct WebAnswer {
    std::string statusLine;
    int status = 0;
    // Names as sent; a second field of a name keeps the first.
    std::map<std::string, std::string> fields;
    std::string body;
    std::string raw;
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
    std::string Field(const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

class WebConnection {
public:
    explicit WebConnection(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WebConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;
    bool ok() const { return fd_ >= 0; }

    // False when the peer no longer takes bytes.
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

    // The next answer; a HEAD or 304 answer (noBody) has no body whatever
    // its Content-Length. Nothing when the connection ended or time ran out.
    std::optional<WebAnswer> Read(int timeoutMs = 10000, bool noBody = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill(until)) return std::nullopt;
        WebAnswer a;
        const std::string head = buffer_.substr(0, end + 2);
        size_t at = head.find("\r\n");
        a.statusLine = head.substr(0, at);
        if (a.statusLine.size() >= 12) a.status = std::atoi(a.statusLine.c_str() + 9);
        for (at += 2; at < head.size();) {
            const size_t e = head.find("\r\n", at);
            const std::string line = head.substr(at, e - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                a.fields.emplace(line.substr(0, colon), line.substr(v));
            }
            at = e + 2;
        }
        buffer_.erase(0, end + 4);
        const size_t length = noBody || !a.Has("Content-Length") ? 0 : std::stoul(a.Field("Content-Length"));
        while (buffer_.size() < length)
            if (!Fill(until)) return std::nullopt;
        a.body = buffer_.substr(0, length);
        a.raw = head + "\r\n" + a.body;
        buffer_.erase(0, length);
        return a;
    }

    // Everything until the peer closes (or time runs out).
    std::string ReadToEnd(int timeoutMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Fill(until)) {
        }
        std::string all = std::move(buffer_);
        buffer_.clear();
        return all;
    }

    // True when the peer closed the connection within the time.
    bool ClosedByPeer(int timeoutMs) {
        ReadToEnd(timeoutMs);
        return closed_;
    }

private:
    bool Fill(std::chrono::steady_clock::time_point until) {
        if (closed_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, size_t(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
};

}  // namespace test_web
