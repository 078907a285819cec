// Progress dials: what a long operation shows through UpdateProgress. A
// server process that works for a remote client sends the progress inside
// the reply of the client's current request (the maximum as the reply,
// then value messages the client answers, then a final message); the
// client's answer 0xFFFF raises the engine's stop. The on-screen dial of a
// process with a screen is kept as its least form (the server shows none).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/NetworkCallBlock.h"
#include "toolbox/objects/VObject.h"

namespace clientserver {

inline constexpr uint32_t kDialAlways = 4;
inline constexpr uint32_t kDialTitlePushed = 16;
inline constexpr uint32_t kDialEveryUpdate = 32;
inline constexpr uint32_t kDialDelayed = 64;

class ACadran : public VObject {
public:
    // title: a Pascal string, or null for the kind's default title.
    ACadran(const uint8_t* title, uint8_t kind, uint32_t flags);
    ~ACadran() override;

    virtual void Show(bool maximumChanged) { (void)maximumChanged; }
    virtual void Restart(const uint8_t* title, uint8_t kind, uint32_t flags);
    virtual void PopTitle();
    virtual void PushTitle(const uint8_t* title);

    void Update(int32_t value, int32_t maximum, bool refreshOnly);
    void Update64(int64_t value, int64_t maximum, bool refreshOnly);

    uint32_t Flags() const { return fFlags; }
    int32_t Value() const { return fValue; }
    int32_t Maximum() const { return fMaximum; }
    const uint8_t* Title() const { return fTitle; }

protected:
    void SetTitle(const uint8_t* title);
    uint32_t fFlags = kDialAlways;
    uint8_t fKind = 0;
    uint32_t fLastUpdateTick = 0;
    uint32_t fInterval = 30;
    int32_t fValue = 0;
    int32_t fMaximum = 0;
    uint8_t fTitle[256] = {};
    std::optional<std::vector<uint8_t>> fSavedTitle;
};

class ACadran_Reseau : public ACadran {
public:
    ACadran_Reseau(const uint8_t* title, uint8_t kind, uint32_t flags);
    ~ACadran_Reseau() override;
    void Show(bool maximumChanged) override;

private:
    void Advance();
    void Failed();
    bool fStarted = false;
    int16_t fSendState = 0;  // 0 idle, 1 value sent (pending), 2 answer asked (pending)
    NetworkCallBlock fBlock{};
    uint8_t fMessage[6] = {};
    uint8_t fAnswer[2] = {};
    uint32_t fMessageId = 0;
    uint32_t fAnswerId = 0;
};

class ACadran_Ecran : public ACadran {
public:
    // barStyle 255: the structure's setting (1 without a structure).
    ACadran_Ecran(const uint8_t* title, uint8_t kind, uint32_t flags, uint8_t barStyle);
    void Show(bool maximumChanged) override;

private:
    uint8_t fBarStyle = 1;
    uint32_t fCreationTick = 0;
};

// The default title of an operation kind (empty for kinds without one).
std::vector<uint8_t> DefaultProgressTitle(uint8_t kind);

// The current process's dial: a network dial for a process serving a
// client, none otherwise; a nested opening restarts the open dial.
void OpenProgress(const uint8_t* title, uint8_t kind, uint32_t flags);
void CloseProgressDial();
ACadran* CurrentProgressDial();
void UpdateProgress(int32_t value, int32_t maximum, bool refreshOnly);
void UpdateProgress64(int64_t value, int64_t maximum, bool refreshOnly);
// Forgets every open dial (the system's reset).
void ResetProgressDials();
// Makes the dials the engine's progress (its open, update and close).
void InstallProgressDials();

}  // namespace clientserver
