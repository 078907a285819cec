// The web server's host: the network host's raw streams and web listener,
// the program's log, the open database's name and folder, the password
// check and the start at launch, installed as the web server's hooks.
#pragma once

namespace shell {

// Q7_WEB_PORT set: the web server starts with the server, on that port
// (0: the kernel's choice), until a plug-in sets the structure's web port;
// unset, the structure's port (0: 80). Installs too what the engine asks
// of the web server: its cache and idle processes when memory runs short,
// whether a process serves the web, the structure's web port.
void InstallWebServerHost();
// The SOAP client's HTTP client over the same raw streams (outgoing, TLS
// checking the peer's name), and its proxy read from the environment.
void InstallHttpClientHost();
// The start at launch (silent): called once the server serves.
void StartWebServerAtLaunch();

}  // namespace shell
