// Method lines of every kind the parser makes, from random parts: names,
// parameters, texts with escapes, long, real, date and time constants,
// fields of the test structure ([Customers] with Name, Items'Qty; [Visits]
// with Day), commands, methods, control keywords and comments; and Lua
// statements of the same size for the benchmarks' yardstick. Standard
// library only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

namespace test_support {

// Builds one line of method source by drawing every choice from the caller's generator: a
// statement form first, then the expressions in it, then perhaps a trailing note. Expressions are
// chains of values, and values are names, literals, fields or calls, so the pieces nest through
// the local lambdas. The generator is taken by reference, so successive calls go on along one
// sequence and give different lines. The lines are independent of each other: an End if may come
// with no If before it.
inline std::u16string RandomMethodLine(std::mt19937& rng) {
    // The list must not be empty, since size() - 1 would wrap around to the largest size_t.
    auto pick = [&](std::initializer_list<const char16_t*> items) {
        std::uniform_int_distribution<size_t> d(0, items.size() - 1);
        return std::u16string(*(items.begin() + d(rng)));
    };
    // Both ends are included: number(11) gives 0 to 11, so a switch on it has twelve equally
    // likely outcomes, the last of them taken by default.
    auto number = [&](int max) { return std::uniform_int_distribution<int>(0, max)(rng); };
    auto name = [&] { return pick({u"vCount", u"total", u"Amount due", u"x1", u"lastName"}); };
    auto value = [&]() -> std::u16string {
        switch (number(11)) {
            case 0: return name();
            case 1: return u"$" + name();
            case 2: return u"<>" + name();
            // Adding 0 to 8 to the character 1 keeps this to a single digit, $1 to $9.
            case 3: return u"$" + std::u16string(1, char16_t(u'1' + number(8)));
            case 4: {
                std::u16string t = u"\"";
                // The count is drawn once, so a text has 0 to 100 pieces. An escape is added as a
                // whole piece, so no lone backslash can swallow the closing quote.
                for (int i = number(100); i > 0; --i) t += pick({u"a", u"Z", u" ", u"\\t", u"\\\"", u"\\\\", u"\\n"});
                return t + u"\"";
            }
            case 5: return std::u16string(u"0x") + pick({u"001F", u"00010000", u"FFFF", u"7FFFFFFF"});
            case 6: return pick({u"1.5", u"12", u"0.25", u"1000000"});
            case 7: return pick({u"[Customers]Name", u"[Visits]Day", u"[Customers]Items'Qty", u"[Customers]"});
            case 8: return pick({u"Current date", u"True", u"Length(vCount)"});
            case 9: return pick({u"!12/31/99!", u"?12:30:00?", u"!01/02/2003!"});
            case 10: return name() + u"{" + std::u16string(1, char16_t(u'1' + number(8))) + u"}";
            default: return u"Compute fees (" + name() + u";2)";
        }
    };
    auto expression = [&] {
        std::u16string e = value();
        // Joins one to four values without spaces, so signs can run together: "<" before "<>total"
        // gives "<<>total". The order in which the operands of + draw is unspecified, so one seed
        // may give different lines under different compilers.
        for (int i = number(3); i > 0; --i)
            e += pick({u"+", u"-", u"*", u"/", u"<", u">=", u"#", u"&", u"|", u"%", u"^|", u"<<", u"?+", u"\\"}) +
                 value();
        return number(4) == 0 ? u"(" + e + u")" : e;
    };
    std::u16string line;
    // Draws 8 and 9 both reach default, which makes that form twice as likely as any other.
    switch (number(9)) {
        case 0: line = name() + u":=" + expression(); break;
        case 1: line = u"If (" + expression() + u")"; break;
        case 2: line = pick({u"Else", u"End if", u"End while", u"End case", u"End for", u"Repeat"}); break;
        case 3: line = u"While (" + expression() + u")"; break;
        case 4: line = u"ALERT(" + expression() + u")"; break;
        case 5: line = u"LogVisit (" + expression() + u";" + expression() + u")"; break;
        case 6: line = u"For ($i;1;" + expression() + u")"; break;
        case 7: line = u": (" + expression() + u")"; break;
        default: line = u"ALL RECORDS([Customers])"; break;
    }
    // One line in six gets a note. Texts are closed by now, so the backquote falls outside them.
    if (number(5) == 0) line += u"`note " + name();
    return line;
}

// A Lua statement of about a method line's size and kinds of parts.
inline std::string RandomLuaLine(std::mt19937& rng) {
    auto pick = [&](std::initializer_list<const char*> items) {
        std::uniform_int_distribution<size_t> d(0, items.size() - 1);
        return std::string(*(items.begin() + d(rng)));
    };
    auto number = [&](int max) { return std::uniform_int_distribution<int>(0, max)(rng); };
    auto name = [&] { return pick({"vCount", "total", "amount_due", "x1", "lastName"}); };
    auto value = [&]() -> std::string {
        // Eight outcomes here, so a quoted text comes up for one value in eight, against one in
        // twelve in the method lines.
        switch (number(7)) {
            case 0: return name();
            case 1: {
                std::string t = "\"";
                for (int i = number(100); i > 0; --i) t += pick({"a", "Z", " ", "\\t", "\\\"", "\\\\", "\\n"});
                return t + "\"";
            }
            case 2: return pick({"0x001F", "0x00010000", "0xFFFF", "0x7FFFFFFF"});
            case 3: return pick({"1.5", "12", "0.25", "1000000"});
            case 4: return pick({"customers.name", "visits.day", "customers.items.qty"});
            case 5: return pick({"current_date()", "true", "string.len(vCount)"});
            case 6: return name() + "[" + std::to_string(1 + number(8)) + "]";
            default: return "compute_fees(" + name() + ", 2)";
        }
    };
    auto expression = [&] {
        std::string e = value();
        for (int i = number(3); i > 0; --i)
            e += pick({"+", "-", "*", "/", "<", ">=", "~=", " and ", " or ", "%", "~", "<<", "|", "//"}) + value();
        return number(4) == 0 ? "(" + e + ")" : e;
    };
    std::string line;
    switch (number(7)) {
        case 0: line = name() + " = " + expression(); break;
        // Blocks are closed on the same line, so each result is a complete statement by itself.
        case 1: line = "if (" + expression() + ") then end"; break;
        case 2: line = "while (" + expression() + ") do end"; break;
        case 3: line = "alert(" + expression() + ")"; break;
        case 4: line = "log_visit(" + expression() + ", " + expression() + ")"; break;
        case 5: line = "for i = 1, " + expression() + " do end"; break;
        default: line = "all_records(customers)"; break;
    }
    if (number(5) == 0) line += " -- note " + name();
    return line;
}

}  // namespace test_support
