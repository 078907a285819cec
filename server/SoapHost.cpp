// The SOAP server's host (see SoapHost.h).
#include "server/SoapHost.h"

#include "database/opening/StructureLoading.h"
#include "design/environment/MethodComments.h"
#include "design/environment/MethodTokens.h"
#include "platform/toolbox/FourCharCode.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapHooks.h"

namespace shell {

namespace {

constexpr uint32_t kMethodListType = mac::FourCharCode("TPQ7");

bool MethodComment(int16_t methodId, std::string* text) {
    return design::LoadCommentText(design::kCommentResourceType, methodId, text);
}

}  // namespace

void InstallSoapHost() {
    web::SoapHooks h;
    h.methodComment = MethodComment;
    web::SetSoapHooks(h);
    design::RegisterResourceListener(web::kPrototypeResourceType, web::PrototypeResourceChanged);
}

void ResetSoapHost() {
    web::SetSoapHooks(web::SoapHooks());
    web::DeleteProcInfoManager();
    design::ForgetResourceListeners();
}

void SoapDatabaseOpened() { web::CreateProcInfoManager(); }

void SoapDatabaseClosing() { web::DeleteProcInfoManager(); }

void SoapStructureResourceChanged(uint32_t type, int16_t id, int16_t changeKind) {
    design::NotifyResourceListeners(type, id, changeKind);
    web::ProcInfoManager* manager = web::TheProcInfoManager();
    if (!manager) return;
    // A method's code or the method list saved by a design client: the
    // published methods follow, as after a save in the design environment.
    if (type == design::kMethodResourceType) manager->UpdateMethod(id, true);
    if (type == kMethodListType && id == 0) web::UpdateAllPublishedMethods();
}

void RebuildPublishedPrototypes() {
    if (!web::TheProcInfoManager()) web::CreateProcInfoManager();
    web::UpdateAllPublishedMethods();
}

}  // namespace shell
