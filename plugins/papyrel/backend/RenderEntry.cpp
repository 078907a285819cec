// The format step's entry as a module (see RenderModule.h).
#include "plugins/papyrel/backend/RenderModule.h"

extern "C" __attribute__((visibility("default"))) const q7pyr::RenderCalls* q7pyr_render_calls() {
    static const q7pyr::RenderCalls calls = {q7pyr::Render, q7pyr::PageCount, q7pyr::MergePdf, q7pyr::AppendTiff};
    return &calls;
}
