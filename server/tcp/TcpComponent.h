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
// What selector 19 answers for the link (the size of its oldest message,
// -1 once the peer closed it); while that is 0, process is woken (slept 0)
// when a message comes or the link ends. Answers an error for an unknown link.
int32_t TcpComponentWatchLink(uint32_t linkId, int16_t process);
// The caller of a pending call stops waiting (its process was asked to
// stop): the context lets go of the block and the caller's buffer.
void TcpComponentCancel(uint32_t contextId, NetworkCallBlock* block);

inline constexpr const char* kTcpComponentName = "TCP/IP v2004";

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
