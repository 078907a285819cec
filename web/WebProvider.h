// A plug-in's connection provider (set by the engine call of the web
// listeners, as the ids the plug-in registered for its routines): while one
// is installed when the server starts, the listener takes its connections
// from it instead of the network, and the web processes read, send and
// close through it. Its connections carry the component index 0.
#pragma once

#include <cstdint>

namespace web {

inline constexpr int16_t kProviderComponent = 0;
// A read the provider did not finish within the time-out.
inline constexpr int32_t kProviderTimedOut = -10003;

// Whether the plug-in gave an accept, close, receive and send routine.
bool ProviderInstalled();
// The provider's routines as the server's network calls are made: accept
// answers 0 with a connection, 1 with none yet, -1 without a provider;
// receive fills up to *length bytes (below 0: a block) and waits at most
// timeoutSeconds; send and close wait until the provider is done.
int32_t ProviderAccept(uint32_t* connection);
int32_t ProviderReceive(uint32_t connection, uint8_t* buffer, int32_t* length, int32_t timeoutSeconds);
int32_t ProviderSend(uint32_t connection, const uint8_t* data, int32_t length);
int32_t ProviderClose(uint32_t connection);
// Tells the provider, when it asked to be told, of a connection and a state.
void NotifyConnectionProvider(uint32_t connection, int32_t state);

}  // namespace web
