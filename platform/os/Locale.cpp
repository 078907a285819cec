// Locale settings through nl_langinfo_l and a locale object.
#include "platform/os/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>

namespace os {

namespace {

// The locale to read: a new one for a name (freed by the holder), else the
// process's current one.
class LocaleHolder {
public:
    explicit LocaleHolder(const char* name) {
        if (name) {
            // newlocale answers 0 for a locale that is not installed. Raw would then quietly read
            // the process's locale, so callers test Valid() before reading.
            fOwned = newlocale(LC_ALL_MASK, name, locale_t(0));
            fValid = fOwned != locale_t(0);
        }
    }
    ~LocaleHolder() {
        if (fOwned) freelocale(fOwned);
    }
    // A copy would free the same locale object twice.
    LocaleHolder(const LocaleHolder&) = delete;
    LocaleHolder& operator=(const LocaleHolder&) = delete;

    bool Valid() const { return fValid; }
    const char* Raw(nl_item item) const { return fOwned ? nl_langinfo_l(item, fOwned) : nl_langinfo(item); }
    std::string Text(nl_item item) const {
        // Copied at once, because a later nl_langinfo call or freeing the locale may invalidate
        // the text.
        const char* s = Raw(item);
        return s ? std::string(s) : std::string();
    }

private:
    locale_t fOwned = locale_t(0);
    bool fValid = true;
};

#ifdef __GLIBC__
// Day of the week (0 Sunday) of a date written as the number yyyymmdd.
int32_t DayOfWeekOf(uint32_t yyyymmdd) {
    int32_t y = int32_t(yyyymmdd / 10000);
    const int32_t m = int32_t(yyyymmdd / 100 % 100);
    const int32_t d = int32_t(yyyymmdd % 100);
    // A number that is no date counts as Sunday, which also keeps the table index within 0 to 11.
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    static const int32_t kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day falls at the end of the
    // counted year.
    if (m < 3) y -= 1;
    // For 19971130: 1997 + 499 - 19 + 4 + 2 + 30 = 2513, which is 7 * 359, so the answer is 0, a
    // Sunday.
    return (y + y / 4 - y / 100 + y / 400 + kMonthOffsets[m - 1] + d) % 7;
}
#endif

void ReadTimeSeparator(const std::string& format, std::string* separator) {
    // The text between the hour and minute fields of "%H:%M:%S".
    const size_t hour = format.find_first_of("HIk");
    // "%T" and "%R" stand for whole times and show no separator; the caller's value stays as it is
    // on every early return.
    if (format == "%T" || format == "%R" || format.empty()) return;
    if (hour == std::string::npos || hour == 0 || format[hour - 1] != '%') return;
    // For "%H.%M.%S" hour is 1 and next is 3, which leaves "." between them. Fields that touch, as
    // in "%H%M", give nothing to take.
    const size_t next = format.find('%', hour + 1);
    if (next == std::string::npos || next == hour + 1) return;
    *separator = format.substr(hour + 1, next - hour - 1);
}

}  // namespace

bool ParseDateFormat(const std::string& format, int32_t* order, std::string* separator) {
    std::string fmt = format;
    // The two composite forms are written out so that the loop below sees their fields.
    if (fmt == "%D") fmt = "%m/%d/%y";
    if (fmt == "%F") fmt = "%Y-%m-%d";
    char fields[3];
    int n = 0;
    std::string firstSeparator;
    bool inSeparator = false;
    for (size_t i = 0; i < fmt.size() && n < 3; ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size()) {
            size_t j = i + 1;
            // Flags and modifiers between '%' and the letter are passed over, so "%-d" and "%Ey"
            // count as "%d" and "%y".
            while (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O' || fmt[j] == '-' || fmt[j] == '_' ||
                                      fmt[j] == '0' || fmt[j] == '^' || fmt[j] == '#'))
                ++j;
            if (j >= fmt.size()) break;
            const char c = fmt[j];
            char kind = 0;
            if (c == 'd' || c == 'e') kind = 'd';
            if (c == 'm' || c == 'b' || c == 'B' || c == 'h') kind = 'm';
            if (c == 'y' || c == 'Y' || c == 'C') kind = 'y';
            // Other conversions are passed over without being counted: in "%a %d/%m/%y" the
            // weekday leaves n at 0, and the space after it is not collected.
            if (kind) {
                fields[n++] = kind;
                // Text is collected only between the first and second fields. "%d.%m.%Y" gives the
                // fields d, m, y and the separator "."; the second dot is not added.
                inSeparator = n == 1;
            }
            // i moves to the conversion letter, and the loop's own step then goes past it.
            i = j;
        } else if (inSeparator) {
            firstSeparator += fmt[i];
        }
    }
    // Both outputs are still untouched here.
    if (n < 3) return false;
    if (fields[0] == 'm' && fields[1] == 'd') {
        *order = kDateOrderMonthDayYear;
    } else if (fields[0] == 'd' && fields[1] == 'm') {
        *order = kDateOrderDayMonthYear;
    } else if (fields[0] == 'y') {
        *order = kDateOrderYearMonthDay;
    } else {
        return false;
    }
    // Fields that touch, as in "%d%m%Y", keep the separator the caller passed in.
    if (!firstSeparator.empty()) *separator = firstSeparator;
    return true;
}

bool ReadLocaleSettings(LocaleSettings* out, const char* localeName) {
    *out = LocaleSettings();
    LocaleHolder locale(localeName);
    if (!locale.Valid()) return false;
    const std::string radix = locale.Text(RADIXCHAR);
    // An empty answer, which the C locale gives for the thousands separator, keeps the default set
    // above.
    if (!radix.empty()) out->decimalSeparator = radix;
    const std::string thousands = locale.Text(THOUSEP);
    if (!thousands.empty()) out->thousandsSeparator = thousands;
    int32_t order = out->dateOrder;
    std::string dateSeparator = out->dateSeparator;
    if (ParseDateFormat(locale.Text(D_FMT), &order, &dateSeparator)) {
        out->dateOrder = order;
        out->dateSeparator = dateSeparator;
    }
    ReadTimeSeparator(locale.Text(T_FMT), &out->timeSeparator);
    // Taken even when empty, unlike the separators: an empty text tells that the locale has no
    // such designator.
    out->amDesignator = locale.Text(AM_STR);
    out->pmDesignator = locale.Text(PM_STR);
#ifdef __GLIBC__
    // glibc numbers the first weekday from 1, counted from the weekday of its
    // reference date (a Sunday in most locales).
    const char* first = locale.Raw(_NL_TIME_FIRST_WEEKDAY);
    // The reference date is a number (yyyymmdd) in the answer's slot.
    const auto reference = uint32_t(uintptr_t(locale.Raw(_NL_TIME_WEEK_1STDAY)));
    // With a Sunday reference (0) and first weekday 2, (0 + 2 - 1) % 7 gives 1, Monday. A
    // reference of 19971201, a Monday, with first weekday 1 gives 1 as well. A value outside 1 to
    // 7 keeps the default.
    if (first && first[0] >= 1 && first[0] <= 7) out->firstDayOfWeek = (DayOfWeekOf(reference) + first[0] - 1) % 7;
#endif
    return true;
}

std::string LocaleDayName(int32_t day, bool abbreviated, const char* localeName) {
    if (day < 0 || day > 6) return std::string();
    LocaleHolder locale(localeName);
    if (!locale.Valid()) return std::string();
    // The day constants are consecutive and begin with Sunday, so day can be added as it is.
    return locale.Text(nl_item((abbreviated ? ABDAY_1 : DAY_1) + day));
}

std::string LocaleMonthName(int32_t month, bool abbreviated, const char* localeName) {
    if (month < 1 || month > 12) return std::string();
    LocaleHolder locale(localeName);
    if (!locale.Valid()) return std::string();
    // The month constants are consecutive from January, hence the 1 taken off: month 3 reads MON_1
    // + 2.
    return locale.Text(nl_item((abbreviated ? ABMON_1 : MON_1) + month - 1));
}

}  // namespace os
