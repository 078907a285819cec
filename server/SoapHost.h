// The SOAP server's host: the published methods made at every opening of
// a database and let go at its closing, the design environment's comment
// reader installed as the SOAP side's hook, and the published methods kept
// in step with the structure's changes (a 'PrTo' resource, a method's code
// or the method list a design client wrote).
#pragma once

#include <cstdint>

namespace shell {

void InstallSoapHost();
void ResetSoapHost();
// The database opened or closes.
void SoapDatabaseOpened();
void SoapDatabaseClosing();
// A structure resource a client changed (kinds 1 replaced, 2 added, 3 removed).
void SoapStructureResourceChanged(uint32_t type, int16_t id, int16_t changeKind);
// Every method's prototypes made from its code, as the design environment
// makes them when methods are saved.
void RebuildPublishedPrototypes();

}  // namespace shell
