// The language's programs set beside the same algorithms in Lua 5.4: each
// program is project methods written in the language (its first method is
// called with the size and answers in $0) and a Lua chunk whose main(n)
// answers the same; the world runs them in the started system, on a
// database it makes with one table, in an engine process of the default
// stack, as a user's method runs. The interpreter's acceptance test runs
// them small and compares the answers; the benchmark runs them full size.
#pragma once

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/ShellHooks.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CParser.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/SystemStart.h"
#include "tests/support/TempFolder.h"

namespace language_suite {

// One method's source. The text is a run of lines parted by \n with no \n after the last, since
// StoreMethods parses it line by line and a closing \n would add an empty last line. Both pointers
// are kept as given, so they must outlive the world; the string literals used here do.
struct SuiteMethod {
    const char* name;
    const char* text;
};

// One algorithm in both languages. The two sides have to take their steps in the same order, above
// all in sums of reals, or rounding alone could drive the answers apart.
struct SuiteProgram {
    const char* name;  // what it does
    // The entry method comes first, because SuiteWorld::Run calls methods[0] by name. Those after
    // it are its helpers, as Mixed is for CallMixed.
    std::vector<SuiteMethod> methods;
    // Run once as a chunk to define its functions; LuaProgram::Run then looks main up as a global,
    // so main must not be declared local.
    const char* lua;      // defines main(n)
    int32_t fullSize;     // the benchmark's n
    int32_t smallSize;    // the test's n
};

// Every program answers a number: a longint compared exactly, a real
// within 1e-12 of Lua's relative to it (both sides compute in IEEE doubles
// in the same order, so most are equal to the bit).
inline const std::vector<SuiteProgram>& Programs() {
    // The order of the methods here settles their numbers. StoreMethods numbers them from 3001 as
    // they come, and MethodId counts the same way: SortLongints is 3001, Fib 3006, CallMixed 3011,
    // Mixed 3012 and FieldLoop 3016. A program put in the middle moves the number of every method
    // after it, Depth and the extra ones included.
    static const std::vector<SuiteProgram> programs = {
        {"InsertionSortOfLongints",
         {{"SortLongints",
           "Declare longint($n;$i;$j;$x;$v;$s)\n"
           "$n:=$1\n"
           "Array longint($a;$n)\n"
           "$x:=1\n"
           "For ($i;1;$n)\n"
           "$x:=(($x*75)+74)%65537\n"
           "$a{$i}:=$x\n"
           "End for\n"
           "For ($i;2;$n)\n"
           "$v:=$a{$i}\n"
           "$j:=$i-1\n"
           "While (($j>0) & ($a{$j}>$v))\n"
           "$a{$j+1}:=$a{$j}\n"
           "$j:=$j-1\n"
           "End while\n"
           "$a{$j+1}:=$v\n"
           "End for\n"
           "$s:=0\n"
           "For ($i;1;$n)\n"
           "$s:=(($s*31)+$a{$i})%1000003\n"
           "End for\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local a, x = {}, 1\n"
         "  for i = 1, n do x = (x * 75 + 74) % 65537; a[i] = x end\n"
         "  for i = 2, n do\n"
         "    local v, j = a[i], i - 1\n"
         "    while j > 0 and a[j] > v do a[j + 1] = a[j]; j = j - 1 end\n"
         "    a[j + 1] = v\n"
         "  end\n"
         "  local s = 0\n"
         "  for i = 1, n do s = (s * 31 + a[i]) % 1000003 end\n"
         "  return s\n"
         "end",
         3000, 300},
        {"FillAndSumOfReals",
         {{"FillAndSumReals",
           "Declare longint($i)\n"
           "Declare real($s)\n"
           "Array real($r;$1)\n"
           "For ($i;1;$1)\n"
           "$r{$i}:=$i/3\n"
           "End for\n"
           "$s:=0\n"
           "For ($i;1;$1)\n"
           "$s:=$s+$r{$i}\n"
           "End for\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local r = {}\n"
         "  for i = 1, n do r[i] = i / 3 end\n"
         "  local s = 0.0\n"
         "  for i = 1, n do s = s + r[i] end\n"
         "  return s\n"
         "end",
         1000000, 2000},
        {"WhileLoopOfLongintsWithModulo",
         {{"ModuloWhile",
           "Declare longint($i;$s;$n)\n"
           "$n:=$1\n"
           "$i:=0\n"
           "$s:=0\n"
           "While ($i<$n)\n"
           "$i:=$i+1\n"
           "$s:=$s+($i%7)\n"
           "End while\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local i, s = 0, 0\n"
         "  while i < n do i = i + 1; s = s + i % 7 end\n"
         "  return s\n"
         "end",
         10000000, 5000},
        {"CollatzStepsWithIfAndCaseInWhileAndRepeat",
         {{"CollatzSteps",
           "Declare longint($k;$m;$n;$steps;$odd;$big;$mid;$small)\n"
           "$n:=$1\n"
           "$k:=0\n"
           "While ($k<$n)\n"
           "$k:=$k+1\n"
           "$m:=$k\n"
           "Repeat\n"
           "If (($m%2)=0)\n"
           "$m:=$m\\2\n"
           "Else\n"
           "$m:=($m*3)+1\n"
           "$odd:=$odd+1\n"
           "End if\n"
           "Case of\n"
           ": ($m>100000)\n"
           "$big:=$big+1\n"
           ": ($m>100)\n"
           "$mid:=$mid+1\n"
           "Else\n"
           "$small:=$small+1\n"
           "End case\n"
           "$steps:=$steps+1\n"
           "Until ($m<=1)\n"
           "End while\n"
           "$0:=((($steps*7)+($odd*5))+($big*3))+$mid+$small"}},
         "function main(n)\n"
         "  local steps, odd, big, mid, small = 0, 0, 0, 0, 0\n"
         "  local k = 0\n"
         "  while k < n do\n"
         "    k = k + 1\n"
         "    local m = k\n"
         "    repeat\n"
         "      if m % 2 == 0 then m = m // 2 else m = m * 3 + 1; odd = odd + 1 end\n"
         "      if m > 100000 then big = big + 1 elseif m > 100 then mid = mid + 1 else small = small + 1 end\n"
         "      steps = steps + 1\n"
         "    until m <= 1\n"
         "  end\n"
         "  return steps * 7 + odd * 5 + big * 3 + mid + small\n"
         "end",
         30000, 300},
        {"RealLoopOfSquareRootSineAndDivision",
         {{"RealFunctions",
           "Declare longint($i)\n"
           "Declare real($s;$x)\n"
           "$s:=0\n"
           "For ($i;1;$1)\n"
           "$x:=$i\n"
           "$s:=$s+(Square root($x)*Sine($x)/($x+1))\n"
           "End for\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local s = 0.0\n"
         "  for i = 1, n do\n"
         "    local x = i + 0.0\n"
         "    s = s + math.sqrt(x) * math.sin(x) / (x + 1)\n"
         "  end\n"
         "  return s\n"
         "end",
         1000000, 2000},
        {"RecursiveFibonacci",
         {{"Fib",
           "If ($1<2)\n"
           "$0:=$1\n"
           "Else\n"
           "$0:=Fib($1-1)+Fib($1-2)\n"
           "End if"}},
         "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
         "function main(n) return fib(n) end",
         25, 12},
        {"DateArithmeticOverDays",
         {{"DateDays",
           "Declare date($d;$start;$e)\n"
           "Declare longint($i;$s)\n"
           "$start:=!01/01/2000!\n"
           "$d:=$start\n"
           "$s:=0\n"
           "For ($i;1;$1)\n"
           "$d:=$d+1\n"
           "$e:=Add to date($start;0;0;$i)\n"
           "$s:=$s+Day number($d)+Month of($e)+(Year of($d)%100)+Day of($d)+(($e-$start)%7)\n"
           "End for\n"
           "$0:=$s"}},
         "local function days(y, m, d)\n"
         "  y = m <= 2 and y - 1 or y\n"
         "  local era = y // 400\n"
         "  local yoe = y - era * 400\n"
         "  local doy = (153 * (m > 2 and m - 3 or m + 9) + 2) // 5 + d - 1\n"
         "  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy\n"
         "  return era * 146097 + doe - 719468\n"
         "end\n"
         "local function civil(z)\n"
         "  z = z + 719468\n"
         "  local era = z // 146097\n"
         "  local doe = z - era * 146097\n"
         "  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365\n"
         "  local y = yoe + era * 400\n"
         "  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)\n"
         "  local mp = (5 * doy + 2) // 153\n"
         "  local d = doy - (153 * mp + 2) // 5 + 1\n"
         "  local m = mp < 10 and mp + 3 or mp - 9\n"
         "  return m <= 2 and y + 1 or y, m, d\n"
         "end\n"
         "function main(n)\n"
         "  local start = days(2000, 1, 1)\n"
         "  local s = 0\n"
         "  for i = 1, n do\n"
         "    local z = start + i\n"
         "    local y, m, d = civil(z)\n"
         "    local weekday = (z + 4) % 7 + 1\n"
         "    local _, em = civil(start + i)\n"
         "    s = s + weekday + em + y % 100 + d + i % 7\n"
         "  end\n"
         "  return s\n"
         "end",
         200000, 800},
        {"TextBuildingByJoiningCharacters",
         {{"JoinCharacters",
           "Declare longint($i;$n)\n"
           "Declare text($t)\n"
           "$t:=\"\"\n"
           "$n:=0\n"
           "For ($i;1;$1)\n"
           "$t:=$t+Character(97+($i%26))\n"
           "If (Length($t)>=100)\n"
           "$n:=$n+Character code($t[[50]])+Length($t)\n"
           "$t:=\"\"\n"
           "End if\n"
           "End for\n"
           "$0:=$n+Length($t)"}},
         "function main(n)\n"
         "  local t, c = '', 0\n"
         "  for i = 1, n do\n"
         "    t = t .. string.char(97 + i % 26)\n"
         "    if #t >= 100 then c = c + t:byte(50) + #t; t = '' end\n"
         "  end\n"
         "  return c + #t\n"
         "end",
         1000000, 1000},
        {"TextFunctionsInALoop",
         {{"TextFunctions",
           "Declare longint($i;$n;$p)\n"
           "Declare text($text;$sub;$r)\n"
           "$text:=\"the quick brown fox jumps over the lazy dog and runs far away \"*4\n"
           "$n:=0\n"
           "For ($i;1;$1)\n"
           "$p:=Position(Character(97+($i%26));$text)\n"
           "$sub:=Substring($text;($i%40)+1;12)\n"
           "$r:=Replace text($sub;\"o\";\"0\")\n"
           "$n:=$n+$p+Length($r)+Position(\"0\";$r)\n"
           "End for\n"
           "$0:=$n"}},
         "function main(n)\n"
         "  local text = string.rep('the quick brown fox jumps over the lazy dog and runs far away ', 4)\n"
         "  local c = 0\n"
         "  for i = 1, n do\n"
         "    local p = string.find(text, string.char(97 + i % 26), 1, true) or 0\n"
         "    local start = i % 40 + 1\n"
         "    local sub = string.sub(text, start, start + 11)\n"
         "    local r = string.gsub(sub, 'o', '0')\n"
         "    c = c + p + #r + (string.find(r, '0', 1, true) or 0)\n"
         "  end\n"
         "  return c\n"
         "end",
         300000, 500},
        {"CaseOfTwelveBranches",
         {{"TwelveCases",
           "Declare longint($i;$k;$s)\n"
           "$s:=0\n"
           "For ($i;1;$1)\n"
           "$k:=$i%12\n"
           "Case of\n"
           ": ($k=0)\n$s:=$s+1\n"
           ": ($k=1)\n$s:=$s+3\n"
           ": ($k=2)\n$s:=$s-2\n"
           ": ($k=3)\n$s:=$s+7\n"
           ": ($k=4)\n$s:=$s+($i%5)\n"
           ": ($k=5)\n$s:=$s-1\n"
           ": ($k=6)\n$s:=$s+11\n"
           ": ($k=7)\n$s:=$s+($i%3)\n"
           ": ($k=8)\n$s:=$s-4\n"
           ": ($k=9)\n$s:=$s+2\n"
           ": ($k=10)\n$s:=$s+5\n"
           "Else\n$s:=$s-3\n"
           "End case\n"
           "End for\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local s = 0\n"
         "  for i = 1, n do\n"
         "    local k = i % 12\n"
         "    if k == 0 then s = s + 1 elseif k == 1 then s = s + 3 elseif k == 2 then s = s - 2\n"
         "    elseif k == 3 then s = s + 7 elseif k == 4 then s = s + i % 5 elseif k == 5 then s = s - 1\n"
         "    elseif k == 6 then s = s + 11 elseif k == 7 then s = s + i % 3 elseif k == 8 then s = s - 4\n"
         "    elseif k == 9 then s = s + 2 elseif k == 10 then s = s + 5 else s = s - 3 end\n"
         "  end\n"
         "  return s\n"
         "end",
         3000000, 1000},
        {"CallsWithParametersOfEveryKind",
         {{"CallMixed",
           "Declare longint($i;$s)\n"
           "Declare date($d)\n"
           "$d:=!01/01/2000!\n"
           "$s:=0\n"
           "vCount:=0\n"
           "For ($i;1;$1)\n"
           "$s:=$s+Mixed($i;$i/4;\"abcdefgh\";$d+($i%28);($i%3)=0;->vCount)\n"
           "End for\n"
           "$0:=$s+vCount"},
          {"Mixed",
           "Declare longint($1;$0)\n"
           "Declare real($2)\n"
           "Declare text($3)\n"
           "Declare date($4)\n"
           "Declare boolean($5)\n"
           "Declare pointer($6)\n"
           "If ($5)\n"
           "$6->:=$6->+1\n"
           "$0:=($1%100)+Length($3)+Day of($4)\n"
           "Else\n"
           "$0:=Integer part($2)%50+Day of($4)\n"
           "End if"}},
         "local function mixed(a, b, t, day, flag, ref)\n"
         "  if flag then ref.v = ref.v + 1; return a % 100 + #t + day end\n"
         "  return math.floor(b) % 50 + day\n"
         "end\n"
         "function main(n)\n"
         "  local s, ref = 0, {v = 0}\n"
         "  for i = 1, n do s = s + mixed(i, i / 4, 'abcdefgh', 1 + i % 28, i % 3 == 0, ref) end\n"
         "  return s + ref.v\n"
         "end",
         300000, 500},
        {"PointerDereferenceInALoop",
         {{"Pointers",
           "Declare longint($i;$k)\n"
           "Declare pointer($p;$q)\n"
           "vTotal:=0\n"
           "Array longint(aCounts;100)\n"
           "$p:=->vTotal\n"
           "$q:=->aCounts\n"
           "For ($i;1;$1)\n"
           "$p->:=$p->+($i%5)\n"
           "$k:=($i%100)+1\n"
           "$q->{$k}:=$q->{$k}+($i%1000)\n"
           "End for\n"
           "$0:=$p->+aCounts{37}+$q->{100}"}},
         "function main(n)\n"
         "  local total, counts = {v = 0}, {}\n"
         "  for k = 1, 100 do counts[k] = 0 end\n"
         "  for i = 1, n do\n"
         "    total.v = total.v + i % 5\n"
         "    local k = i % 100 + 1\n"
         "    counts[k] = counts[k] + i % 1000\n"
         "  end\n"
         "  return total.v + counts[37] + counts[100]\n"
         "end",
         1000000, 1000},
        {"TwoDimensionalArrayFillAndSum",
         {{"TwoDimensions",
           "Declare longint($i;$j;$n;$s)\n"
           "$n:=$1\n"
           "Array longint($m;$n;$n)\n"
           "For ($i;1;$n)\n"
           "For ($j;1;$n)\n"
           "$m{$i}{$j}:=($i*$j)%97\n"
           "End for\n"
           "End for\n"
           "$s:=0\n"
           "For ($i;1;$n)\n"
           "For ($j;1;$n)\n"
           "$s:=$s+($m{$i}{$j}*($j%7))\n"
           "End for\n"
           "End for\n"
           "$0:=$s"}},
         "function main(n)\n"
         "  local m = {}\n"
         "  for i = 1, n do local row = {}; m[i] = row; for j = 1, n do row[j] = i * j % 97 end end\n"
         "  local s = 0\n"
         "  for i = 1, n do for j = 1, n do s = s + m[i][j] * (j % 7) end end\n"
         "  return s\n"
         "end",
         1000, 40},
        {"SortArrayAndFindInArray",
         {{"SortAndFind",
           "Declare longint($n;$i;$x;$s)\n"
           "$n:=$1\n"
           "Array longint($a;$n)\n"
           "$x:=7\n"
           "For ($i;1;$n)\n"
           "$x:=(($x*75)+74)%65537\n"
           "$a{$i}:=$x%10007\n"
           "End for\n"
           "Sort array($a;>)\n"
           "$s:=0\n"
           "For ($i;1;$n\\20)\n"
           "$s:=$s+Find in array($a;($i*13)%10007)\n"
           "End for\n"
           "$0:=$s+$a{1}+$a{$n}"}},
         "function main(n)\n"
         "  local a, x = {}, 7\n"
         "  for i = 1, n do x = (x * 75 + 74) % 65537; a[i] = x % 10007 end\n"
         "  table.sort(a)\n"
         "  local s = 0\n"
         "  for i = 1, n // 20 do\n"
         "    local v, found = i * 13 % 10007, -1\n"
         "    for k = 1, n do if a[k] == v then found = k; break end end\n"
         "    s = s + found\n"
         "  end\n"
         "  return s + a[1] + a[n]\n"
         "end",
         40000, 400},
        {"FieldReadsAndWritesOfTheCurrentRecord",
         {{"FieldLoop",
           "Declare longint($i)\n"
           "Create record([Visits])\n"
           "[Visits]Count:=0\n"
           "[Visits]Total:=0\n"
           "For ($i;1;$1)\n"
           "[Visits]Count:=[Visits]Count+($i%3)\n"
           "[Visits]Total:=[Visits]Total+($i/8)\n"
           "End for\n"
           "$0:=[Visits]Count+[Visits]Total"}},
         "function main(n)\n"
         "  local record = {count = 0, total = 0.0}\n"
         "  for i = 1, n do\n"
         "    record.count = record.count + i % 3\n"
         "    record.total = record.total + i / 8\n"
         "  end\n"
         "  return record.count + record.total\n"
         "end",
         1000000, 1000},
    };
    // The list is built at the first call and lives to the end of the run, so references into it
    // and the literals it points to stay good.
    return programs;
}

// A method of one parameter calling itself $1 deep, answering its depth.
inline const SuiteMethod& DepthMethod() {
    // Depth(3) answers ((0+1)+1)+1 = 3: each level adds one on its way back, so the right answer
    // shows that every level was entered and left. It belongs to no program and has no Lua side.
    static const SuiteMethod depth = {"Depth",
                                      "If ($1>0)\n"
                                      "$0:=Depth($1-1)+1\n"
                                      "Else\n"
                                      "$0:=0\n"
                                      "End if"};
    return depth;
}

// A program's answer, or why there is none.
struct Answer {
    // While this is false the number means nothing, and SameAnswer refuses to compare it.
    bool ok = false;
    // Longints and reals both travel as a double, which holds every 32-bit whole number exactly.
    double number = 0;
    // Empty after a good answer; otherwise the Lua message, the world's own failure, or the error
    // or kind that RunLine met.
    std::string failure;
};

// Whether two answers agree: a whole number exactly, a real within 1e-12 of
// the Lua answer relative to it.
inline bool SameAnswer(const Answer& ours, const Answer& lua) {
    // Two failures do not count as agreement, so a program broken on both sides still shows up as
    // a difference.
    if (!ours.ok || !lua.ok) return false;
    // Plain equality comes first and settles equal whole numbers and bit-equal reals. It also
    // covers a Lua answer of 0, where the slack below is 0 as well.
    if (ours.number == lua.number) return true;
    // The slack is too small to hide a wrong longint: at 2147483647 it is about 0.002, while two
    // different whole numbers are at least 1 apart. A NaN on either side fails both comparisons
    // and so disagrees.
    return std::fabs(ours.number - lua.number) <= 1e-12 * std::fabs(lua.number);
}

// A Lua state holding one program's chunk, asked for main(n).
class LuaProgram {
public:
    // Running the chunk computes nothing of the program yet; it defines main and its helpers. A
    // chunk that does not compile or run leaves its message in fFailure, and Run then hands that
    // out instead of calling main.
    explicit LuaProgram(const SuiteProgram& program) : fState(luaL_newstate()) {
        luaL_openlibs(fState);
        // The message is copied into a std::string, because the characters lua_tostring points to
        // belong to the Lua state.
        if (luaL_dostring(fState, program.lua) != LUA_OK) fFailure = lua_tostring(fState, -1);
    }
    ~LuaProgram() { lua_close(fState); }
    // The object owns its Lua state; a copy would close the same state a second time.
    LuaProgram(const LuaProgram&) = delete;
    LuaProgram& operator=(const LuaProgram&) = delete;
    // May be called again with another n: the state and its globals stay, and the stack is left as
    // it was found.
    Answer Run(int32_t n) {
        Answer answer;
        if (!fFailure.empty()) {
            answer.failure = fFailure;
            return answer;
        }
        lua_getglobal(fState, "main");
        lua_pushinteger(fState, n);
        // The call takes main and n off the stack and puts exactly one value there, the result or
        // the error message. That is why the single pop at the end serves both branches.
        if (lua_pcall(fState, 1, 1, 0) != LUA_OK) {
            // Copied before the pop, after which Lua may collect the string.
            answer.failure = lua_tostring(fState, -1);
        } else {
            // A main that returns nothing gives nil here, since one result is asked for, and nil
            // is reported as a failure instead of being read as 0.
            answer.ok = lua_isnumber(fState, -1) != 0;
            answer.number = lua_tonumber(fState, -1);
            if (!answer.ok) answer.failure = "main did not answer a number";
        }
        lua_pop(fState, 1);
        return answer;
    }

private:
    lua_State* fState;
    std::string fFailure;
};

// A table of a world's structure beside Visits: its fields' names, types and
// alpha lengths.
struct SuiteField {
    // Plain C text; the world turns it into a Pascal string before it defines the field.
    const char* name;
    // Handed unchanged to AddFieldDefinition, so it must be one of the engine's field type codes,
    // such as the 9 and 1 the world uses for Count and Total.
    uint8_t type;
    int16_t alphaLength = 0;
};
// The fields are made in the order listed, after the table itself.
struct SuiteTable {
    const char* name;
    std::vector<SuiteField> fields;
};

// The started system on a database of its own whose structure holds every
// program's methods and a table Visits (Count longint, Total real) for the
// field program. One world at a time: it starts and resets the system.
class SuiteWorld {
public:
    // extra: more methods beside the programs', and more tables after Visits, for a test or a
    // benchmark of its own.
    explicit SuiteWorld(std::vector<SuiteMethod> extra = {}, const std::vector<SuiteTable>& tables = {})
        : fFolder("languagesuite"), fExtra(std::move(extra)) {
        // The scheduler comes up before the system, and the system before the database. Every
        // failure below leaves through a plain return, so the object still counts as built and its
        // destructor runs; the destructor therefore has to cope with a world that stopped at any
        // of these steps.
        InitScheduler();
        fStarted = StartSystem();
        // The database is not attempted when the system did not start; both cases end in the same
        // failure text.
        if (!fStarted || openfolders::CreateNewDatabase({}, true, fFolder.Join("Suite"), 0) != 0) {
            Fail("the database was not made");
            return;
        }
        const int16_t file = opening::StructurePseudoFile();
        int16_t field = 0;
        // The calls run from left to right and stop at the first error. The order matters: the
        // first fills fTable, which the two after it pass on. The table must also stand before
        // StoreMethods parses FieldLoop, whose lines name [Visits]Count and [Visits]Total.
        if (structure::CreateTableDefinition(file, Name("Visits").data(), false, true, 10, 10, &fTable) != 0 ||
            structure::AddFieldDefinition(file, Name("Count").data(), fTable, 0, kLongintField, 0, 0, &field) != 0 ||
            structure::AddFieldDefinition(file, Name("Total").data(), fTable, 0, kRealField, 0, 0, &field) != 0) {
            Fail("the table was not made");
            return;
        }
        for (const SuiteTable& table : tables) {
            int16_t number = 0;
            if (structure::CreateTableDefinition(file, Name(table.name).data(), false, true, 10, 10, &number) != 0) {
                Fail("a table was not made");
                return;
            }
            // Noted before its fields are made, so that the destructor also drops the table's
            // caches when one of the fields fails.
            fTables.push_back(number);
            for (const SuiteField& f : table.fields) {
                // The number the call gives the field is not kept; it is written to the same
                // variable as the Visits fields' numbers.
                if (structure::AddFieldDefinition(file, Name(f.name).data(), number, 0, f.type, f.alphaLength, 0,
                                                  &field) != 0) {
                    Fail("a field was not made");
                    return;
                }
            }
        }
        // Comes last because it closes and reopens the database: the structure has to be whole by
        // then, and the code is parsed against it.
        StoreMethods();
    }
    ~SuiteWorld() {
        // Visits joins the others here so that one loop clears them all; until now fTables held
        // just the tables after it, as MoreTables promises.
        fTables.push_back(fTable);
        for (const int16_t table : fTables) {
            // fTable is still 0 when the constructor gave up before Visits was made.
            if (table == 0) continue;
            // Outside a cache zone the table's cached records and address
            // pages are plain handles that closing leaves.
            DisposeRecordCache(table);
            // Both kinds of table memory go before the database is closed, since closing would
            // leave them behind.
            DropAddressTableMemory(table);
        }
        // The database is closed while the system under it still runs, then the system is reset,
        // and the scheduler is taken down last.
        opening::CloseOpenedDatabase();
        if (fStarted) ResetSystem();
        // Processes that are still there get up to twenty rounds with the quit flag raised in
        // which to end. The count is fixed, so a process that does not end cannot hold the
        // destructor up.
        SetSchedulerQuitFlag(true);
        for (int32_t i = 0; i < 20; ++i) RunSchedulerRound(false);
        // The flag outlives this object, so it is lowered again for the next world's processes.
        SetSchedulerQuitFlag(false);
        // The tables and records go after the rounds above, which still work on them.
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
    SuiteWorld(const SuiteWorld&) = delete;
    SuiteWorld& operator=(const SuiteWorld&) = delete;

    // Empty when the world is ready.
    const std::string& Failure() const { return fFailure; }
    // The table Visits, and the number of a method stored by name (0: none).
    int16_t Table() const { return fTable; }
    // The folder the database lies in, and the tables made after Visits, in order.
    const TempFolder& Folder() const { return fFolder; }
    // Entry i is the number of the constructor's tables[i]; when a table could not be made the
    // list stops short of it.
    const std::vector<int16_t>& MoreTables() const { return fTables; }
    // Counts through the programs' methods, then Depth, then the extra ones, exactly as
    // StoreMethods lays them out; the two must change together. Depth is 3017 and the first extra
    // method 3018. Names must match to the letter, and an extra method named like an earlier one
    // is not found, because the earlier number is answered first.
    int16_t MethodId(const char* name) const {
        int16_t id = kFirstMethodId;
        for (const SuiteProgram& p : Programs())
            for (const SuiteMethod& m : p.methods) {
                if (std::strcmp(m.name, name) == 0) return id;
                ++id;
            }
        if (std::strcmp(DepthMethod().name, name) == 0) return id;
        // Steps over Depth's own number, so that the extra methods begin after it.
        ++id;
        for (const SuiteMethod& m : fExtra) {
            if (std::strcmp(m.name, name) == 0) return id;
            ++id;
        }
        return 0;
    }

    // Runs the line in a new process of that stack (the line assigns
    // vAnswer), one that serves a client's link if asked (whose guards are
    // a client's); answers vAnswer, or the error the line left.
    Answer RunLine(const std::string& line, uint32_t stackBytes = kDefaultProcessStackSize, bool servesClient = false) {
        // The line is parsed by the caller, run in a process of its own, and its answer is carried
        // back through the variables captured below. They stay alive long enough because Run comes
        // back after the body has ended.
        Answer answer;
        // A world that was not made runs nothing and gives its own failure as the answer;
        // lastError then keeps its earlier value.
        if (!fFailure.empty()) {
            answer.failure = fFailure;
            return answer;
        }
        const lang::CodeHandle code = ParseLine(line);
        int16_t error = 0;
        Run(
            [&] {
                // CallMethodByNumber takes a list of parsed lines, so the one line is wrapped as a
                // block of four bytes holding its code handle.
                const Handle lines = mac::NewHandle(4);
                const uint32_t id = uint32_t(code);
                std::memcpy(mac::HandleData(lines), &id, 4);
                // Read inside the new process, so that it is that process's record and not the
                // caller's.
                taskuser* const record = CurrentProcessRecord();
                // A link number other than 0 makes the process count as a client's. No link is
                // opened for it.
                if (servesClient && record != nullptr) record->networkComponent = kSomeClientLink;
                lang::CallMethodByNumber(lines, -1, -1, 0, 0);
                // Cleared as soon as the line has run, so the process does not end with the number
                // of a link that was never made.
                if (record != nullptr) record->networkComponent = 0;
                // Frees the list alone; the code it names is still owned by RunLine, which
                // disposes of it after the run.
                mac::DisposeHandle(lines);
                // Taken before the variable is fetched, so that it is what the line left, and then
                // cleared so that the fetch starts with no error pending.
                error = lang::PendingRuntimeError();
                lang::ClearPendingRuntimeError();
                lang::LangValue v;
                // vAnswer is a process variable, so it has to be read here, in the process that
                // ran the line and before that process ends.
                lang::GetVariable(lang::kScopeProcess, Name("vAnswer").data(), &v, 0);
                // Reals and longints are the two kinds taken as an answer. Any other kind,
                // including that of a vAnswer the line did not set, becomes a failure that names
                // the kind.
                if (v.Kind() == lang::kKindReal) {
                    answer.ok = true;
                    answer.number = v.Real(lang::kOffPayload);
                } else if (v.Kind() == lang::kKindLongint) {
                    answer.ok = true;
                    answer.number = v.I32(lang::kOffPayload);
                } else {
                    answer.failure = "vAnswer is of kind " + std::to_string(int(v.Kind()));
                }
                // The value was fetched into a local of this body, so the body clears it before it
                // ends.
                lang::ClearValue(v);
            },
            stackBytes);
        mac::DisposeHandle(code);
        // An error outweighs a value: a line may have set vAnswer before it failed, and that
        // number must not pass for a result.
        if (error != 0) {
            answer.ok = false;
            answer.failure = "error " + std::to_string(error);
        }
        // Set on success too, to 0, so it tells of the latest line run and not of the latest
        // failure.
        lastError = error;
        return answer;
    }
    // For RecursiveFibonacci at its small size the line is vAnswer:=Fib(12), which should answer
    // 144.
    Answer Run(const SuiteProgram& program, int32_t n) {
        return RunLine(std::string("vAnswer:=") + program.methods[0].name + "(" + std::to_string(n) + ")");
    }
    // RunLeaving reads this instead of the Answer, because its lines set no vAnswer and their
    // Answer would be a failure even when no error arose.
    int16_t lastError = 0;

    // Runs body in a new engine process of that stack and kind and waits for its end.
    static void Run(std::function<void()> body, uint32_t stackBytes = kDefaultProcessStackSize,
                    int32_t kind = kOrdinaryProcessKind) {
        // The entry function takes no arguments, so the body reaches it through this shared slot.
        // One slot and one done flag mean one run at a time: a body must not call Run itself.
        Body() = std::move(body);
        // Lowered before the launch; left over as true from the run before, it would end the wait
        // at once. If the launch answers 0 there is nothing to wait for, and Run returns without
        // the body having run.
        Done() = false;
        // A Pascal string: the length byte 5, then the five letters. The escape ends at the s
        // because that is no hexadecimal digit; a name starting with a letter from a to f would be
        // swallowed into it.
        const uint8_t name[] = "\x05suite";
        // A slice of one tick, the least a language process is given.
        if (LaunchProcess(&Entry, 1, int32_t(stackBytes), name, false, kind) == 0) return;
        while (!Done()) RunSchedulerRound(false);
    }

    // The process number and serial of the last process Run started.
    struct RunProcess {
        // Both are written by Entry from inside the process, and they stay readable after it has
        // ended.
        int16_t number = 0;
        uint32_t serial = 0;
    };
    // Shared by all worlds and overwritten by each process that gets to run; a launch that fails
    // leaves the previous run's values.
    static RunProcess& LastRun() {
        static RunProcess last;
        return last;
    }

    // A Pascal string from C text: Visits becomes seven bytes, a 6 and its letters, without the
    // closing zero. One length byte limits the text to 255 characters. Callers pass data() of the
    // temporary, which lives until the end of the full expression, so the called function must not
    // keep the pointer.
    static std::vector<uint8_t> Name(const char* text) {
        std::vector<uint8_t> name(std::strlen(text) + 1);
        name[0] = uint8_t(name.size() - 1);
        std::memcpy(name.data() + 1, text, name.size() - 1);
        return name;
    }

private:
    // What RunLine puts in the process record to mark a client's process; there the value matters
    // by not being 0.
    static constexpr int16_t kSomeClientLink = 1;
    // The field type codes of Total and Count, as AddFieldDefinition takes them.
    static constexpr uint8_t kRealField = 1;
    static constexpr uint8_t kLongintField = 9;

    // The first reason is kept, since later ones may merely follow from it.
    void Fail(const std::string& why) {
        if (fFailure.empty()) fFailure = why;
    }
    // Parses one line into a code handle that the caller owns and must dispose of, as RunLine and
    // StoreMethods both do.
    static lang::CodeHandle ParseLine(const std::string& text) {
        // Each char becomes one 16-bit unit with no decoding, which is right for plain ASCII such
        // as the programs' texts.
        std::u16string source(text.begin(), text.end());
        // A new parser for each line, so no line inherits state from the one before.
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        return parser.TakeCode();
    }
    // The method list first, so that the parser knows every name while it
    // reads the code; then each method's code.
    void StoreMethods() {
        // This order is the one MethodId counts through: programs, Depth, extra methods.
        std::vector<SuiteMethod> all;
        for (const SuiteProgram& p : Programs())
            for (const SuiteMethod& m : p.methods) all.push_back(m);
        all.push_back(DepthMethod());
        all.insert(all.end(), fExtra.begin(), fExtra.end());
        // Entries of a fixed size, zeroed first, so whatever the name and number do not fill stays
        // 0.
        std::vector<uint8_t> list(all.size() * lang::kMethodEntrySize, 0);
        for (size_t i = 0; i < all.size(); ++i) {
            uint8_t* entry = list.data() + i * lang::kMethodEntrySize;
            const std::vector<uint8_t> name = Name(all[i].name);
            // The length byte goes along with the letters, and the whole must fit the name's room
            // in the entry, which is not checked here.
            std::memcpy(entry + lang::kMethodOffName, name.data(), name.size());
            // Entry 0 gets 3001, entry 1 gets 3002 and so on. The method's code is stored below
            // under the same number, which is what ties a name to its code.
            const int16_t id = int16_t(kFirstMethodId + i);
            std::memcpy(entry + lang::kMethodOffId, &id, 2);
        }
        if (openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list) != 0) return Fail("no method list");
        // The list was written behind the running system's back, so the database is closed and
        // opened again to have it read; calls such as Fib inside Fib can then be parsed as method
        // names.
        opening::CloseOpenedDatabase();
        // The constructor gave the path without an ending; the structure file to open carries one.
        if (opening::OpenDatabase(fFolder.Join("Suite.Q7B")) != 0) return Fail("the database did not open");
        for (size_t i = 0; i < all.size(); ++i) {
            std::vector<Handle> handles;
            const std::string text = all[i].text;
            // Cuts the text at each \n. For a text of two one-letter lines the first round finds
            // the break at 1 and goes on at 2, and the second finds none, takes the rest and
            // stops. Because start may equal the size, an empty text still gives one empty line,
            // which is parsed like the others.
            for (size_t start = 0; start <= text.size();) {
                const size_t end = text.find('\n', start);
                handles.push_back(
                    ParseLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            // Gathers the parsed lines into the bytes of one resource; the line handles are still
            // ours and are freed right after.
            const std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
            for (Handle h : handles) mac::DisposeHandle(h);
            // Stored one at a time, so a failure names the method it stopped at; those before it
            // stay stored.
            if (openfolders::WriteSetting(design::kMethodResourceType, int16_t(kFirstMethodId + i), bytes) != 0)
                return Fail(std::string("method ") + all[i].name + " was not stored");
        }
    }
    // Held inside a function because this is a header: the static is shared by every source file
    // that includes it and needs no separate definition.
    static std::function<void()>& Body() {
        static std::function<void()> body;
        return body;
    }
    static bool& Done() {
        static bool done = false;
        return done;
    }
    // What the scheduler starts for every Run. It works on its own stack while the caller of Run
    // keeps turning scheduler rounds until Done is set.
    static void Entry() {
        {
            // Moved into a local of the inner block, so that the closure and all it holds are
            // destroyed at the end of that block. That must come before Done is set: the closure
            // may refer to the caller's variables, and the caller goes on as soon as it sees the
            // flag.
            std::function<void()> body = std::move(Body());
            YieldAbsolute();
            // Noted before the body runs, so the body itself can already read LastRun.
            if (const taskuser* record = CurrentProcessRecord())
                LastRun() = {int16_t(GetCurrentProcessNumber()), record->serial};
            if (body) body();
            // An error the body left pending is dropped here; a body that wants to report it has
            // to read it first, as RunLine's does.
            lang::ClearPendingRuntimeError();
        }
        // Set ahead of EndCurrentProcess, because nothing after that call can be counted on to
        // run.
        Done() = true;
        EndCurrentProcess();
    }
    // The number of the first stored method; StoreMethods and MethodId both start from it.
    static constexpr int16_t kFirstMethodId = 3001;

    // Declared first and so destroyed last, after the destructor's body has closed the database
    // that lies in it.
    TempFolder fFolder;
    std::vector<SuiteMethod> fExtra;
    std::vector<int16_t> fTables;  // the tables after Visits
    // Tells the destructor whether there is a system to reset.
    bool fStarted = false;
    int16_t fTable = 0;
    // Filled during construction alone; while it is empty the world is ready.
    std::string fFailure;
};

// What a method leaves, run in the world with its lines decoded or from its tokens: its
// error, then each named interprocess variable's kind and real payload (exact, in
// hexadecimal) and what `detail` adds of it.
inline std::string RunLeaving(SuiteWorld& world, const char* method, bool decoded,
                              std::initializer_list<const char*> names,
                              void (*detail)(std::ostream&, const lang::LangValue&) = nullptr) {
    // Made to be called twice, with decoded true and then false, and the two texts compared: equal
    // texts mean that both ways of running the method left the same error and variables. The
    // switch holds for the whole interpreter, not for this world alone.
    lang::UseDecodedLines(decoded);
    std::ostringstream out;
    // Hexadecimal shows every bit of a double, so two reals that differ in the last place give
    // different texts where rounded decimals might not.
    out << std::hexfloat;
    // The line is the bare method name, so no vAnswer is set and the Answer is dropped; the error
    // is picked up from lastError.
    world.RunLine(method);
    out << "error " << world.lastError;
    // The variables are read in a second process, after the one that ran the method has ended.
    // That works because they are interprocess variables; a process variable would be gone by now.
    SuiteWorld::Run([&] {
        for (const char* name : names) {
            lang::LangValue v;
            lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name(name).data(), &v, 0);
            // The payload is read as a real whatever the kind is, so for other kinds the number is
            // just the raw bytes seen as a double. For values whose content lies elsewhere, such
            // as texts, the caller passes detail to add it.
            out << " " << name << " " << int(v.Kind()) << ":" << v.Real(lang::kOffPayload);
            if (detail) detail(out, v);
            lang::ClearValue(v);
        }
    });
    // Goes back to decoded lines, not to whatever was set before the call.
    lang::UseDecodedLines(true);
    return out.str();
}

}  // namespace language_suite
