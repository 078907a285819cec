// Times of day, in seconds: VHourInMem works on a 32-bit field owned by
// someone else, VHour holds its own. A time is not numeric and has no boolean
// form.
#pragma once

#include "toolbox/values/VScalarInMem.h"

class VHourInMem : public VScalarInMem<int32_t, kValueKindHour> {
public:
    VHourInMem(int32_t* data, bool clear) : VScalarInMem(data) {
        if (clear) Clear();
    }

    VValue* Clone() const override;
    int16_t GetWord(int32_t index) const override;
    int32_t GetLong(int32_t index) const override;
    int64_t GetLong8(int32_t index) const override;
    int32_t GetHour(int32_t index) const override;
    double GetReal(int32_t index) const override;
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;

    void FromWord(int16_t v, int32_t index) override;
    void FromLong(int32_t v, int32_t index) override;
    void FromLong8(int64_t v, int32_t index) override;
    void FromHour(int32_t seconds, int32_t index) override;
    void FromReal(double v, int32_t index) override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;

    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;

    // Time-of-day operations (VHourTimeOfDay.cpp): hours × 3600 + minutes × 60
    // + seconds, the hours not limited to 24. Only SetToNow and FromXMLText
    // touch the null flag.
    void SetToNow();
    int32_t GetHours() const;
    int16_t GetMinutes() const;
    int16_t GetSeconds() const;
    void SetHours(int16_t h);
    void SetMinutes(int16_t m);
    void SetSeconds(int16_t s);
    // "0000-00-00T" and the time in display format 1.
    void ToXMLText(VString& out) const;
    // Characters 12-13, 15-16 and 18-19 as hours, minutes and seconds.
    void FromXMLText(const VString& text, int32_t index);
};

class VString;

// The engine reads the text (as a Mac Pascal string of at most 81
// characters) as a time of day; 0 when no engine is there to read it.
int32_t TextToTimeByEngine(const VString& text);
// Whether an engine has installed its reading of times.
bool EngineReadsTimeText();

class VHour : public VHourInMem {
public:
    explicit VHour(int32_t v = 0) : VHourInMem(&fStorage, false) { fStorage = v; }
    ~VHour() override = default;

    // The source's text read as a time by the engine, which also makes the
    // value not null. Until an engine is installed, as VHourInMem.
    void FromValueSameKind(const VValue& source, int32_t index) override;

private:
    int32_t fStorage;
};
