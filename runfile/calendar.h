// Calendar dates for a run's time axis: the run file may give the date and
// time of its start (e.g. "2025-01-01T00:00"), and the figures then show
// dates instead of hours.  Proleptic Gregorian calendar, no time zones and no
// daylight saving (building simulations run in standard time).
//
// Header-only, so the run-file parser can check a date without the report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace pcm::calendar {

struct DateTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
};

inline bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the date (negative before it): the well-known
// era-of-400-years arithmetic, exact for every year in int's range.
inline std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date of a day count from 1970-01-01 (the inverse of daysFromCivil).
inline DateTime civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    DateTime d;
    d.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yearOfEra + era * 400 + (d.month <= 2));
    return d;
}

// Hours from 1970-01-01T00:00 to the date and time.
inline double hoursSinceEpoch(const DateTime& d) {
    return static_cast<double>(daysFromCivil(d.year, d.month, d.day)) * 24.0 + d.hour + d.minute / 60.0;
}

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:00" (a space
// may stand for the T).  Years 1 to 9999; anything else, or a date that does
// not exist (2025-02-29), gives nothing.
inline std::optional<DateTime> parseDateTime(std::string_view text) {
    const auto digits = [&](std::size_t at, std::size_t count, int& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (std::size_t k = at; k < at + count; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + (text[k] - '0');
        }
        return true;
    };
    DateTime d;
    if (!digits(0, 4, d.year) || text.size() < 10 || text[4] != '-' || !digits(5, 2, d.month) || text[7] != '-' ||
        !digits(8, 2, d.day))
        return std::nullopt;
    if (text.size() > 10) {
        int seconds = 0;
        if ((text[10] != 'T' && text[10] != ' ') || !digits(11, 2, d.hour) || text.size() < 16 || text[13] != ':' ||
            !digits(14, 2, d.minute))
            return std::nullopt;
        if (text.size() != 16 && (text.size() != 19 || text[16] != ':' || !digits(17, 2, seconds) || seconds != 0))
            return std::nullopt;
    }
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month) ||
        d.hour > 23 || d.minute > 59)
        return std::nullopt;
    return d;
}

// "2025-01-01T00:00".
inline std::string formatDateTime(const DateTime& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
    return text;
}

inline const char* monthName(int month) {
    static constexpr const char* kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kNames[(month - 1) % 12];
}

}  // namespace pcm::calendar
