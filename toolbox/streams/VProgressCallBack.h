// The progress object a stream asks before every typed transfer. The stream
// does not own it.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VProgressCallBack : public VObject {
public:
    // byteCount bytes are about to move; answering true stops the transfer
    // (the stream then records 218 and moves nothing).
    virtual bool Advance(int32_t byteCount) = 0;
};
