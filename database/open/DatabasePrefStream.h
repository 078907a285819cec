// A memory stream saved in the engine's settings store as two resources of
// one type: id 1 holds the length, id 2 the bytes. Settings objects kept as
// streams (the backup settings, 'BKBP') write themselves into it; closing
// the writing saves it, opening the reading loads it.
#pragma once

#include <cstdint>

#include "platform/toolbox/Resources.h"
#include "toolbox/streams/VHandleStream.h"

class VDatabasePrefStream : public VHandleStream {
public:
    explicit VDatabasePrefStream(mac::ResType type);
    ~VDatabasePrefStream() override;

    // -1 when the saved bytes are shorter than their length, or unreadable.
    int16_t OpenReading() override;
    // -1 when either resource could not be written.
    int16_t CloseWriting(bool setSize) override;

private:
    mac::ResType fType;
};
