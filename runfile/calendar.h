// Calendar dates for a run's time axis: the run file may give the date and
// time of its start (e.g. "2025-01-01T00:00"), and the figures then show
// dates instead of hours.  Proleptic Gregorian calendar, no time zones and no
// daylight saving (building simulations run in standard time).
//
// Header-only, so the run-file parser can check a date without the report;
// the arithmetic is std::chrono's year_month_day and sys_days.
#pragma once

#include <chrono>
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

// Day counts are std::chrono's: days since 1970-01-01 of the proleptic
// Gregorian calendar.  std::chrono::year holds the years -32767 to 32767, so
// both conversions take only dates in that range (callers check with
// inCalendar before they turn a run's hours into dates).

// Days from 1970-01-01 to the date (negative before it).
constexpr std::int64_t daysFromCivil(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The date of a day count from 1970-01-01 (the inverse of daysFromCivil).
constexpr DateTime civilFromDays(std::int64_t days) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    DateTime d;
    d.year = static_cast<int>(date.year());
    d.month = static_cast<int>(static_cast<unsigned>(date.month()));
    d.day = static_cast<int>(static_cast<unsigned>(date.day()));
    return d;
}

// The days the tools name by date: years 1 to 9999, the four-digit years
// that parseDateTime reads and formatDateTime writes.  A run that reaches
// beyond them is shown in hours, as one without a start date.
inline constexpr std::int64_t kFirstCalendarDay = daysFromCivil(1, 1, 1);
inline constexpr std::int64_t kEndOfCalendar = daysFromCivil(10000, 1, 1);  // the day after the last

// Whether the moment `epochHours` after 1970-01-01T00:00 falls on a day the
// calendar names (false for NaN).
constexpr bool inCalendar(double epochHours) {
    return epochHours >= static_cast<double>(kFirstCalendarDay) * 24.0 &&
           epochHours < static_cast<double>(kEndOfCalendar) * 24.0;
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
    const std::chrono::year_month_day date{std::chrono::year{d.year}, std::chrono::month{static_cast<unsigned>(d.month)},
                                           std::chrono::day{static_cast<unsigned>(d.day)}};
    if (d.year < 1 || !date.ok() || d.hour > 23 || d.minute > 59) return std::nullopt;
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
