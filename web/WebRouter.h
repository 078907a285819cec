// The router of GET and POST requests that name no session: the built-in
// URLs of the server (blank and test pages, statistics, the picture field,
// the gateways), the default page, and the static files of the web folder.
#pragma once

#include <cstdint>
#include <string>

#include "web/Gateways.h"
#include "web/WebMethods.h"
#include "web/WebProcess.h"

namespace web {

int16_t RouteGetRequest(WebProcessState& p, std::string url);
int16_t RoutePostRequest(WebProcessState& p, const std::string& url, int32_t* readResult);
void SendStatisticsPage(WebProcessState& p, bool html);


}  // namespace web
