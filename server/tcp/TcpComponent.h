// The built-in TCP/IP network component: its entry, which the component
// host registers when no component file of the TCP/IP kind is found, and
// the descriptor a call waiting on one of its contexts hands the scheduler.
#pragma once

#include <cstdint>
#include <string>

#include "server/NetworkCallBlock.h"

void TcpComponentEntry(NetworkCallBlock* block);
// The same call with the address of its bytes instead of a buffer id (a
// call of the host itself, which spares registering the address).
void TcpComponentEntryWithBuffer(NetworkCallBlock* block, uint8_t* buffer);
// Readable when something of the context is due (-1 for an unknown one).
int TcpComponentWakeDescriptor(uint32_t contextId);
// Counts the calls waiting on that descriptor (delta +1 before, -1 after),
// so that an answer given for one of them wakes it.
void TcpComponentWaiting(uint32_t contextId, int32_t delta);
// The socket of an idle plain raw stream that holds no bytes read ahead,
// for a caller that moves the stream's bytes itself from then on (the web
// server's connections); -1 for a secure stream, a busy one or none.
int TcpComponentPlainRawDescriptor(uint32_t contextId, uint32_t connection);
// What selector 19 answers for the link (the size of its oldest message,
// -1 once the peer closed it); while that is 0, process is woken (slept 0)
// when a message comes or the link ends. Answers an error for an unknown link.
int32_t TcpComponentWatchLink(uint32_t linkId, int16_t process);
// The caller of a pending call stops waiting (its process was asked to
// stop): the context lets go of the block and the caller's buffer.
void TcpComponentCancel(uint32_t contextId, NetworkCallBlock* block);

inline constexpr const char* kTcpComponentName = "TCP/IP v2004";

// Option codes of this component beyond those of the protocol: a link's
// connection logged in ('auth', with the link; the bounds before a login
// no longer hold for it), peers other than loopback refused ('lpbk', 1 on),
// and the bounds on connections not logged in, in all ('umax') and from
// one address ('uadr'), 0 for none.
inline constexpr uint32_t kOptionLoggedIn = 0x61757468;         // 'auth'
inline constexpr uint32_t kOptionLoopbackOnly = 0x6C70626B;     // 'lpbk'
inline constexpr uint32_t kOptionMaxUnidentified = 0x756D6178;  // 'umax'
inline constexpr uint32_t kOptionMaxPerAddress = 0x75616472;    // 'uadr'

// Where the component tells of the connections it refuses for a bound or
// for the loopback rule: one line, at most one every ten seconds (with the
// count of those refused since). Null: not told.
void SetTcpRefusalLog(void (*log)(const std::string& line));

// The address book of the client's connection dialog, "Q7NCTCP.INI" in
// XDG_CONFIG_HOME/Q7/ (~/.config/Q7/ without it); made with two empty
// lines when missing. Empty path when no folder can be found.
std::string AddressBookPath();
bool EnsureAddressBook();
// The address of the book's entry named name ('@' standing for its TAB),
// empty when none.
std::string AddressBookLookup(const std::string& name);

// Frees the component-wide state (the system's reset).
void ResetTcpComponent();
