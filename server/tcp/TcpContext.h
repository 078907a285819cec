// The TCP/IP component's state: the context of one initialised component,
// its transport connections and the links over them, its raw streams, and
// the readers of the bytes peers send (headers, datagrams, access
// patterns), kept apart so that they can be tested and fuzzed alone.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/WakeSet.h"
#include "server/NetworkCallBlock.h"
#include "server/tcp/SockGen.h"

class SecurityManager;

namespace tcp {

// Wire format --------------------------------------------------------------

inline constexpr int32_t kHelloSize = 72;
inline constexpr int32_t kHeaderSize = 12;
inline constexpr int32_t kProtocolVersion = 2;
inline constexpr int32_t kSendBufferSize = 3000;
inline constexpr int32_t kShortMessageMax = 127;
inline constexpr int32_t kDatagramSize = 96;
inline constexpr uint16_t kDefaultServerPort = 19813;
inline constexpr uint32_t kDefaultMessageCap = 256u << 20;

inline constexpr uint8_t kKindOpen = 1;
inline constexpr uint8_t kKindClose = 2;
inline constexpr uint8_t kKindData = 3;
inline constexpr uint8_t kKindKeepAlive = 0xF9;
inline constexpr uint8_t kKindResume = 0x42;
inline constexpr uint32_t kResumeLength = 1111;

struct LinkHeader {
    uint8_t kind = 0;
    uint16_t linkId = 0;
    uint32_t length = 0;
};

void WriteHeader(uint8_t* out, uint8_t kind, uint16_t linkId, uint32_t length);
// False when any of the four signature bytes differs.
bool ReadHeader(std::span<const uint8_t> in, LinkHeader* header);
std::array<uint8_t, kHelloSize> MakeHello(const std::string& databaseName);
// True for a hello of version 2; name receives its Pascal name.
bool ReadHello(std::span<const uint8_t> in, std::string* name);

// The three 32-byte fields of a discovery datagram; false unless exactly
// 96 bytes.
struct Datagram {
    std::string fields[3];
};
bool ReadDatagram(std::span<const uint8_t> in, Datagram* out);
std::array<uint8_t, kDatagramSize> WriteDatagram(const Datagram& d);

// Access patterns: '+' admits, '-' refuses, the first that matches decides;
// no pattern admits everyone, patterns none of which match refuse.
bool PatternMatches(const char* pattern, const char* text);
bool CheckAccess(const std::vector<std::string>& patterns, uint32_t peerNetworkOrder);

// The largest data length a header may announce (a setting).
void SetMessageCap(uint32_t bytes);
uint32_t GetMessageCap();
// The discovery target, 255.255.255.255 unless set (network order).
void SetDiscoveryTarget(uint32_t addressNetworkOrder);
uint32_t GetDiscoveryTarget();
// The address ranges whose senders discovery answers normally; a sender
// outside all of them gets the refused answer. No range: every sender is
// answered normally. Bounds inclusive, host order.
struct DiscoveryRange {
    uint32_t first = 0;
    uint32_t last = 0;
};
void SetDiscoveryRanges(const std::vector<DiscoveryRange>& ranges);
const std::vector<DiscoveryRange>& GetDiscoveryRanges();
bool InDiscoveryRanges(uint32_t addressHostOrder);

// Links and connections ----------------------------------------------------

inline constexpr uint32_t kNotArmed = 0xFFFFFFFFu;
// Keys of the wake set's reports: the kind in the high word, the registry
// id of the connection or stream in the low one; listeners use small keys.
inline constexpr uint64_t kConnectionKey = 1ull << 32;
inline constexpr uint64_t kRawKey = 2ull << 32;
inline constexpr uint64_t kListenerKey = 1;
inline constexpr uint64_t kDiscoveryKey = 4;

struct TcpConnection;
struct TcpContext;

// A message of a link: read straight into the waiting caller's buffer, or
// into data of its own, which grows with the bytes received (never with
// the length announced), or read past.
struct ReceivedMessage {
    int32_t size = 0;
    int32_t done = 0;  // bytes read into data
    std::vector<uint8_t> data;
    bool owned = false;         // the bytes go to data
    uint8_t* target = nullptr;  // otherwise: the waiting caller's buffer, or null (discarded)
    bool complete = false;
    const uint8_t* Bytes() const { return owned ? data.data() : target; }
};

// Before one of its links logs in, a peer may make the server hold at most
// this many bytes of messages on its connection (each message counting at
// least kMessageOverhead), and open at most this many links on it; and each
// of its messages must come whole within a deadline (kMessageDeadlineTicks,
// and a second more for every kDeadlineBytesPerSecond beyond the first).
inline constexpr uint32_t kPreLoginBytes = 64u << 10;
inline constexpr uint32_t kMessageOverhead = 64;
inline constexpr size_t kPreLoginLinks = 8;
inline constexpr uint64_t kMessageDeadlineTicks = 30 * 60;
inline constexpr uint32_t kDeadlineBytesPerSecond = 64u << 10;
// The ticks within which a message of that many bytes must come whole.
uint64_t MessageDeadlineTicks(uint32_t length);

enum LinkState : int16_t {
    kLinkIdle = 0,
    kLinkReceiving = 1,
    kLinkOpening = 2,
    kLinkClosing = 3,
    kLinkClosedHere = 4,
    kLinkSending = 6,
    kLinkClosedByPeer = 7,
    kLinkClosedOut = 9,
};

struct TcpLink {
    TcpConnection* connection = nullptr;
    int16_t receiveBusy = 0;
    int16_t phase = 0;
    int16_t state = kLinkIdle;
    std::vector<uint8_t> sendBuffer;
    const uint8_t* leftover = nullptr;  // the caller's data still to send
    int32_t leftoverLength = 0;
    std::vector<uint8_t> ownedLeftover;  // a copy once the caller stopped waiting
    bool sendingLeftover = false;
    std::deque<ReceivedMessage> received;
    NetworkCallBlock* pending = nullptr;
    uint8_t* pendingBuffer = nullptr;
    int32_t savedTimeout = -1;
    uint16_t id = 0;
    // The process woken (slept 0) when a message comes while nobody
    // receives, or the link ends; 0 none. Cleared once woken.
    int16_t watcher = 0;
    mac::PointerId registryId = 0;
};

struct TcpConnection {
    SockGen socket;
    uint8_t header[kHeaderSize] = {};
    uint32_t skip = 0;
    std::deque<TcpLink*> sendQueue;
    bool cleanupWanted = false;
    int16_t receiveState = 3;
    int16_t sendState = 0;
    int64_t timeoutTicks = 0;
    uint64_t lastActivity = 0;
    bool openedHere = false;
    int64_t keepAlivePhase = 0;  // 0 idle, a start tick, -1 sent, -2 unanswered
    uint8_t keepAliveHeader[kHeaderSize] = {};
    int32_t keepAliveSent = 0;
    std::list<TcpLink*> links;  // owned by the link store (TcpLinks.cpp)
    std::list<TcpLink*> incoming;
    std::vector<uint8_t> control;  // a keep-alive or resume header going out first
    int32_t controlSent = 0;
    bool resuming = false;
    TcpLink* currentSend = nullptr;
    TcpLink* currentReceive = nullptr;
    std::array<uint8_t, kHelloSize> hello{};
    uint8_t helloName[64] = {};  // Pascal string once the hello is read
    sockaddr_in peer{};
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    bool resumed = false;
    // A link of it logged in: the peer is known, and its messages may be
    // as large as the message cap.
    bool trusted = false;
    // The tick the message being read began (its header's first byte), 0
    // between messages; and the tick by which it must be whole.
    uint64_t messageStart = 0;
    uint64_t messageDue = 0;
    bool lost = false;  // the transport failed or a keep-alive went unanswered
    uint64_t lostAt = 0;
    bool secure = false;
    uint32_t armed = kNotArmed;  // what the wake set watches for
    // In its context's list of connections to service on the next pass.
    bool wanted = false;
    // Serviced since the wake set was last armed for it.
    bool touched = false;
    TcpContext* owner = nullptr;
    mac::PointerId registryId = 0;
};

// Raw streams --------------------------------------------------------------

struct RawConnection {
    int16_t state = 0;  // 0 new, 1 idle, 2 receiving, 3 sending, 4 closing, 5 connecting
    SockGen socket;
    bool secure = false;
    NetworkCallBlock* pending = nullptr;
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    std::vector<uint8_t> ownedData;  // a send's data once its caller stopped waiting
    int64_t start = 0;               // seconds
    sockaddr_in address{};
    bool outgoing = false;
    int32_t timeout = 15;
    uint32_t armed = kNotArmed;
    mac::PointerId registryId = 0;
    // An outgoing secure stream checks the peer's certificate against this
    // name (the address connected to when empty).
    std::string peerName;
};

// The context --------------------------------------------------------------

struct TcpContext {
    SockGen* serverListener = nullptr;
    SockGen* discovery = nullptr;
    SockGen* webListener = nullptr;
    SockGen* secureWebListener = nullptr;
    std::array<uint8_t, kDatagramSize> answer{};
    std::array<uint8_t, kDatagramSize> refusedAnswer{};
    std::list<std::unique_ptr<TcpConnection>> connections;
    std::vector<std::string> accessPatterns;
    uint16_t webPort = 80;
    uint16_t secureWebPort = 443;
    uint32_t webBindAddress = 0;
    std::list<std::unique_ptr<RawConnection>> raw;
    std::list<std::unique_ptr<RawConnection>> secureRaw;
    std::string databaseName;
    std::string publishedName = "Q7 Server";
    std::string browseName = "Q7 Server";
    std::string findName = "Q7 Server";
    bool broadcast = true;
    uint16_t serverPort = kDefaultServerPort;
    // The address the server listens on, host order (0: every address).
    uint32_t serverBindAddress = 0;
    // Peers other than loopback refused (the server has no password system
    // and was not told where to listen).
    bool loopbackOnly = false;
    // The bounds on connections not logged in (0: none; the host that
    // serves strangers sets its own).
    int32_t maxUnidentified = 0;
    int32_t maxUnidentifiedPerAddress = 0;
    int16_t timeoutThird = 0;
    bool encryptingServer = false;
    net::WakeSet wake;
    uint64_t armedDue = 0;  // the tick the deadline timer is set for, 0 none
    // A pass services only the connections that may move: reported ready
    // by the wake set, called on, or left with work. Every connection is
    // serviced once sweepDue (the earliest time-out, keep-alive or connect
    // check of any of them) has come.
    std::vector<TcpConnection*> wanted;
    std::vector<TcpConnection*> serving;  // the pass's own copy of wanted
    std::vector<TcpConnection*> touched;  // to arm again
    uint64_t sweepDue = 0;
    bool armAll = true;
    int32_t waiters = 0;  // calls waiting on the wake set's descriptor
    // The listener was reported readable (or never watched yet): only then
    // is an accept tried, and it is watched again once it has none.
    bool listenerReady = true;
    // Likewise the discovery socket: read only once reported, so a pass
    // pays no syscall for it while no query has come.
    bool discoveryReady = false;
    std::vector<std::string> pascalTexts;  // texts handed out by pointer words
    mac::PointerId registryId = 0;
    // The owner keeps the objects the lists hold by unique_ptr; the
    // listeners are owned here.
    ~TcpContext();
};

// Component-wide state.
struct TcpGlobals {
    SecurityManager* security = nullptr;
    int32_t hostVersion = 0;
    bool marker = false;
    bool resumeOption = false;
    bool resumedFlag = false;
    bool noDelayDefault = true;
    int32_t contexts = 0;
    int32_t answered = 0;  // calls answered since the wake set was last armed
    // The call being served: answering it wakes nobody, since its caller
    // reads the answer on return.
    const NetworkCallBlock* currentCall = nullptr;
    // The tick count read once for the call being served (0: read each time);
    // a call lasts far less than a tick.
    uint64_t callTicks = 0;
    // A call made with the address of its bytes instead of an id (the host's
    // own sends and receives): the block and that address.
    const NetworkCallBlock* directBlock = nullptr;
    uint8_t* directBuffer = nullptr;
    // Where refused connections are told (see TcpComponent.h), and the
    // pace of those lines.
    void (*refusalLog)(const std::string& line) = nullptr;
    uint64_t nextRefusalLine = 0;  // the tick before which a refusal is only counted
    int32_t refusalsUnlogged = 0;
};
TcpGlobals& Globals();

uint64_t NowTicks();
// The bytes of a call: the address given with it, or its buffer id's.
uint8_t* CallBuffer(const NetworkCallBlock* b);

// Server and client link operations (TcpLinks.cpp).
// Puts the connection on its context's list for the next pass.
void WantService(TcpConnection* c);
void AcceptConnections(TcpContext& c, NetworkCallBlock* b);
void ServiceConnections(TcpContext& c, NetworkCallBlock* b, bool drain = true);
// One service step of a single connection (a send just queued on it).
void ServiceOneConnection(TcpContext& c, TcpConnection* connection);
// Takes the wake set's reports into the sockets' readiness.
void DrainWakeSet(TcpContext& c);
void ResumeCheck(TcpContext& c, NetworkCallBlock* b);
void OpenLink(TcpContext& c, NetworkCallBlock* b);
void ReconnectConnection(TcpContext& c, NetworkCallBlock* b);
TcpLink* LinkFromId(mac::PointerId id);
void CloseLink(TcpLink* link, NetworkCallBlock* b);
void ReceiveOnLink(TcpLink* link, NetworkCallBlock* b);
void SendOnLink(TcpLink* link, NetworkCallBlock* b);
void SendMoreOnLink(TcpLink* link, NetworkCallBlock* b);
int32_t LinkPending(TcpLink* link);
void DestroyConnection(TcpContext& c, TcpConnection* connection);
// Frees every link of the context's connections (the component's close).
void FreeContextLinks(TcpContext& c);
// Arms the wake set for what each socket waits for, and the deadline.
void ArmWakeSet(TcpContext& c);

// Discovery, resolution (TcpDiscovery.cpp).
void PrepareAnswers(TcpContext& c);
void AnswerQueries(TcpContext& c);
int32_t OpenDiscovery(TcpContext& c);
void ResolveAddress(TcpContext& c, NetworkCallBlock* b);
// Browsing for servers (selectors 27 to 30): the handle in word 5.
void BrowseOpen(TcpContext& c, NetworkCallBlock* b);
void BrowseClose(NetworkCallBlock* b);
void BrowseSend(NetworkCallBlock* b);
void BrowseReceive(NetworkCallBlock* b);

// Raw streams (TcpRaw.cpp).
void OpenWebListeners(TcpContext& c, NetworkCallBlock* b);
void CloseWebListeners(TcpContext& c);
void AcceptRaw(TcpContext& c, NetworkCallBlock* b);
int32_t PollRaw(TcpContext& c, NetworkCallBlock* b, bool secureList, bool drain = true);
void OpenRaw(TcpContext& c, NetworkCallBlock* b);
RawConnection* FindRaw(TcpContext& c, mac::PointerId id, bool* secureList);
void CloseRaw(TcpContext& c, NetworkCallBlock* b);
void ReceiveRaw(TcpContext& c, NetworkCallBlock* b);
int PlainRawDescriptor(TcpContext& c, mac::PointerId connection);
void SendRaw(TcpContext& c, NetworkCallBlock* b);
void StartSecure(TcpContext& c, NetworkCallBlock* b);
void IsSecureRaw(TcpContext& c, NetworkCallBlock* b);
void SetRawTimeout(TcpContext& c, mac::PointerId id, int32_t seconds);
void FreeRaw(TcpContext& c);
// The caller of block stops waiting: nothing of the component refers to
// the block or the caller's buffer any more (a send under way goes on
// from a copy, so the stream stays whole).
void CancelCall(TcpContext& c, NetworkCallBlock* block);

}  // namespace tcp
