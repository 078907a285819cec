// The dynamic pages' and web methods' hooks over the open structure: its
// web database methods, the project methods' attributes, the users and
// the process's rights while a web request runs.
#pragma once

namespace shell {

void InstallWebDynamicHost();
void ResetWebDynamicHost();

}  // namespace shell
