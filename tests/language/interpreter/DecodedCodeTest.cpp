// Decoded lines against their tokens: the same programs run from the
// tokens and from the decoded form leave the same variables, raise the same
// errors at the same tokens (seen by an error dialog that continues, and by
// an error handler), and answer the same; a method edited between two runs,
// or by a command while its caller runs, runs its new tokens; a variable made or dropped between two lines is
// found again; what a call keeps of its argument walk holds only with the syntax it was found in.
#include <cctype>
#include <iomanip>
#include <sstream>
#include <utility>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/parser/ParserLookups.h"
#include "language/values/VariableRefs.h"
#include "server/CommandBodies.h"
#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/LangValues.h"

namespace interpreter_test {
namespace {

class DecodedCode : public InterpreterTest {
protected:
    // The commands the programs call (declarations, arrays) run their own bodies, as in the program.
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_TRUE(shell::InstallCommandBodies());
    }

    // What a program leaves behind, written out so that two runs compare.
    struct Outcome {
        std::vector<std::string> lines;
        bool operator==(const Outcome&) const = default;
    };

    friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
        for (const std::string& line : o.lines) out << "\n  " << line;
        return out;
    }

    static std::string Describe(const LangValue& v) {
        std::ostringstream out;
        out << int(v.Kind()) << ":";
        switch (v.Kind()) {
            case kKindReal: out << std::setprecision(17) << v.Real(kOffPayload); break;  // to the last bit
            case kKindLongint:
            case kKindTime: out << v.I32(kOffPayload); break;
            case kKindBoolean: out << int(v.U8(kOffPayload)); break;
            case kKindDate:
                out << v.I16(kOffDateDay) << "/" << v.I16(kOffDateMonth) << "/" << v.I16(kOffDateYear);
                break;
            case kKindText: {
                // Every character counts, beyond the first 255 too.
                const Handle h = v.HandleAt(kOffTextHandle);
                const int32_t n = h ? std::min<int32_t>(v.U16(kOffTextLength), mac::GetHandleSize(h)) : 0;
                uint32_t sum = 0;
                for (int32_t i = 0; i < n; ++i) sum = sum * 31 + mac::HandleData(h)[i];
                out << n << "/" << sum << "/" << (h != 0);
                break;
            }
            case kKindString: {
                uint8_t chars[256];
                GetValueString255(v, chars);
                out << std::string(reinterpret_cast<const char*>(chars + 1), chars[0]);
                break;
            }
            default: break;
        }
        return out.str();
    }

    static constexpr const char* kNames[] = {"a",  "b", "c", "d", "e", "f", "g", "h", "k", "m", "n", "p",
                                             "p2", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "caught", "dr"};

    static void ForgetVariables() {
        VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
        for (const char* name : kNames) DeleteVariable(table, *PName(name));
    }

    // The error dialog as a person who always hits Continue: each error is
    // noted with the token it was raised at, and the method goes on.
    static std::vector<std::string>& Shown() {
        static std::vector<std::string> shown;
        return shown;
    }

    static void ContinueAfterEachError(bool on) {
        RuntimeErrorPresenter presenter;
        if (on) {
            presenter.open = [](const uint8_t* message, int32_t, int32_t position, const uint8_t*, bool) {
                Shown().push_back(std::string(reinterpret_cast<const char*>(message + 1), message[0]) + " at " +
                                  std::to_string(position));
                return true;
            };
            presenter.step = [] { return ErrorDialogHit::kContinue; };
        }
        SetRuntimeErrorPresenter(presenter);
    }

    // Line n (from 0) of a method's kept lines made the tokens of text, in its own handle.
    static void RewriteLine(int16_t method, int32_t n, const char* text) {
        int16_t count = 0;
        const Handle lines = design::LoadMethodTokens(method, &count);
        CodeHandle line = 0;
        std::memcpy(&line, mac::HandleData(lines) + n * 4, 4);
        const CodeHandle other = ParseLine(text);
        mac::SetHandleSize(line, mac::GetHandleSize(other));
        std::memcpy(mac::HandleData(line), mac::HandleData(other), size_t(mac::GetHandleSize(other)));
        mac::DisposeHandle(other);
    }

    static void DeclareLongint(const char* name, int32_t n) {
        LangValue v = UndefinedValue();
        SetValueToLongint(v, n);
        SetVariable(kScopeProcess, *PName(name), &v, 0);
        const Handle record = FindVariableRecord(ProcessVariablesOf(CurrentProcessRecord()), *PName(name));
        SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
    }
    static void DeclareReal(const char* name, double d) {
        LangValue v = UndefinedValue();
        SetValueToReal(v, d);
        SetVariable(kScopeProcess, *PName(name), &v, 0);
        const Handle record = FindVariableRecord(ProcessVariablesOf(CurrentProcessRecord()), *PName(name));
        SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
    }

    static Outcome RunOnce(const std::string& text, bool decoded) {
        UseDecodedLines(decoded);
        ForgetVariables();
        Shown().clear();
        DeclareLongint("m", 7);
        SetReal("caught", 0);
        Outcome o;
        const LangValue result = RunMethodText(text);
        o.lines.push_back("$0 " + Describe(result));
        LangValue copy = result;
        ClearValue(copy);
        o.lines.push_back("pending " + std::to_string(PendingRuntimeError()));
        ClearPendingRuntimeError();
        for (const char* name : kNames) {
            LangValue v;
            GetVariable(kScopeProcess, *PName(name), &v, 0);
            o.lines.push_back(std::string(name) + " " + Describe(v));
        }
        for (const std::string& s : Shown()) o.lines.push_back("shown " + s);
        UseDecodedLines(true);
        return o;
    }

    static constexpr const char* kPrograms[] = {
        // numbers, operators left to right, signs, comparisons
        "a:=1+2*3\nb:=-2-3\nc:=--4\nd:=3/0\ne:=(1+2)*(3-4)\nf:=1<2\ng:=(1.5=1.5)&(2#3)\nh:=2*-3\nk:=*3",
        // texts, and operators that fail on them
        "t:=\"ab\"\nu:=t+\"cd\"+t\nv:=u+1\nw:=\"x\"*2\nz:=t\ny:=\"a\"+(\"b\"+\"c\")\nk:=3\nh:=k+\"x\"\nq:=q+\"x\"",
        // texts joined up to the most a text holds
        "t:=\"abcdefghij\"*3199\nu:=t+\"xyz\"+\"abcdefghijklm\"\nv:=u+u\nw:=\"\"+t\nz:=t+t",
        // a declared longint takes numbers rounded and refuses a text
        "m:=m+1\nm:=m*3\nn:=m\nm:=2.6\nm:=\"a\"\nk:=m/2",
        // a variable read before it exists, then made
        "p:=q+1\nq:=5\np2:=q+1\nq:=q+q",
        // an error in the middle of a line: the rest of the line is not read
        "a:=1+\"a\"+2\nb:=(3+\"b\")*2\nc:=Twice(\"x\")+1\nd:=5\ne:=Sum(1;2+\"b\")\nf:=Sum(Twice(1+\"c\");4)",
        // project methods: parameters, $0, recursion, no method of that name
        "a:=Twice(21)\nb:=Fib(12)\nc:=Echo\nd:=Twice\ne:=Sum(1;2)+Sum(3;4)*2\nf:=Nope(3)+1\ng:=Fail+1\nh:=Typed(5)",
        // control structures on decoded conditions
        "n:=0\nWhile (n<10)\nn:=n+3\nEnd while\nRepeat\nn:=n-1\nUntil (n<2)\nIf (n=1)\nr:=\"one\"\nElse\nr:=\"other\"\n"
        "End if\nCase of\n: (n=0)\ns:=0\n: (n+1=2)\ns:=2\nEnd case",
        // conditions that fail, and conditions that are no boolean
        "n:=0\nRepeat\nn:=n+1\nUntil (n+\"a\"=3)\nIf (1+\"a\")\nx:=1\nEnd if\nWhile (n<5+\"b\")\nn:=n+1\nEnd while\n"
        "If (n)\ny:=1\nEnd if",
        // a loop whose body makes a variable on its first pass, and locals
        "For ($i;1;3)\nr:=k+$i\nk:=$i*10\nEnd for\n$a:=1\n$b:=$a+1\nx:=$b*$a\n$a:=\"t\"\ny:=$a+\"u\"",
        // the method's own result and parameters
        "$0:=Sum(Twice(2);-1)\n$1:=3\nz:=$1",
        // methods of If, Else and statements called from decoded lines: their parameters, $0 left
        // unset, conditions that fail or are no boolean, errors in arguments and in the lines called
        "a:=Fib(15)\nb:=Sum(Fib(3);Twice(Fib(4)))\nc:=Sign(2)*10+Sign(-3)\nd:=Sign(0)\ne:=Sign(\"x\")+1\n"
        "f:=Sum(1;Sign(-1+\"y\"))\ng:=Odd(3)\nh:=Odd(-4)+1\nk:=Sum(Fail;2)\nm:=Fib(Fib(5))+m",
        // the caller's locals around calls of methods with and without locals of their own
        "$a:=5\nb:=Twice($a)\nc:=$a+b\nd:=Local(3)+$a\ne:=Twice(Local($a))\nf:=$a",
        // numbers put straight in the variables: longint pairs wrap, a declared longint rounds and
        // wraps, an undeclared variable takes the new kind, comparisons answer booleans
        "m:=m+0.6\nc:=m\nm:=2147483647\nn:=m\nn:=n+m\np:=n-m*m\nq:=-n\nm:=m+1.5\nk:=3\nk:=k+0.5\nr:=k<4\ns:=m>=-7.5\n"
        "t:=1.5#k\nu:=n/m\nv:=r+1\nw:=n\nw:=w*2.5\nx:=-m",
        // a text joined with a constant into a text variable: another's text, its own, the most a
        // text holds, an empty text, a variable holding no text
        "t:=\"abc\"\nu:=\"zz\"\nu:=t+\"x\"\nu:=u+\"y\"\nv:=\"\"\nv:=v+\"\"\nw:=\"abcdefghij\"*3199\nw:=w+\"0123456789ab\"\n"
        "w:=w+\"q\"\nx:=\"k\"\nx:=w+\"r\"\nk:=3\ny:=\"s\"\ny:=k+\"t\"\nz:=1\nz:=t+\"e\"\na:=\"b\"\na:=t+-\"c\"",
        // a declared longint takes a real folded into it rounded half to even, beyond the
        // longints wrapped, beyond the 8-byte integers and not a number at all as their least
        "m:=m*0+2.5\na:=m\nm:=m*0+3.5\nb:=m\nm:=m*0-2.5\nc:=m\nm:=m*0-0.5\nd:=m\nm:=m*0+0.49999999999999994\n"
        "e:=m\nm:=m*0+4294967297.5\nf:=m\nm:=m*0+9007199254740993\ng:=m\nm:=m*0-4503599627370497.5\nh:=m\n"
        "m:=m*0+99999999999999999999\nk:=m\nm:=m*0+(1/0)-(1/0)\nn:=m\nm:=m*0-99999999999999999999\np:=m",
        // the modulo of longints (by 0 and -1 too) and of reals
        "a:=m%4\nb:=-m%4\nm:=m*5%3\nc:=m%0\nd:=m%-1\nk:=m\nk:=k%2\ne:=7%3\nf:=7.6%2\ng:=m%0.4\nh:=m%\"a\"\nx:=-7.5%2.5\n"
        "y:=(m+0.5)%-3\nz:=2147483647.6%-1",
        // parentheses of numbers folded in their place, and those that are no number
        "m:=(m+1)*2\nk:=3\na:=-(k*2)+(m%4)\nb:=(k<4)+1\nc:=k*((m-1)/2)\nt:=\"x\"\nd:=1+(t+1)\nk:=(k*k)-(k)\n"
        "e:=(-2147483647-1)*(k%2)\nn:=(m)+(1.5)\nm:=m*(0.5)\np:=(m+(k*(2)))",
        // longints compared exactly and divided into reals, in assignments, conditions and arguments
        "k:=3\na:=k<4\nb:=k>=3\nc:=(k=3)&(k#4)\nd:=-k<=-3\ne:=k/2\nf:=(k>3)+1\nIf (k>2)\ng:=Sum(k<3;k/4)\nEnd if\n"
        "h:=Fib(k*4)\nn:=2147483647\np:=n>-n\nq:=(n+1)<n",
        // methods of numbers, their parameters held as numbers: results that are no number (none,
        // a text, a boolean argument), too few arguments, errors in the lines called and after them
        "a:=Half(5)\nb:=Half(1)+1\nc:=Halves(4;6)\nd:=Halves(1;6)\ne:=Steps(0)\nf:=Half(1<2)\ng:=Halves(4)\n"
        "h:=Wrap(2)+Texty(3)\nk:=Retext(2)+\"y\"\nn:=Steps(Fib(6))\np:=Wrap(Half(3)*4)",
        // methods of numbers calling each other straight: an error, a text and a method that is
        // no method of numbers met in the deepest call, each seen through the calls above it
        "a:=Chain(4)\nb:=Texts(3)+1\nc:=Fib(10)+Deep(30)\nd:=Deep(3)*Chain(0)\ne:=Halves(Deep(2);Fib(4))\n"
        "f:=Mixed(3)\ng:=Mixed(-1)\nh:=Deep(-2.5)\nk:=Fib(m)*Deep(m)",
        // methods of numbers whose lines are laid out once: parentheses in a condition, an argument
        // and $0's numbers, two parameters compared and swapped, signs, calls without arguments,
        // longint and real arguments mixed
        "a:=Nest(3)\nb:=Pair(2;7)\nc:=Plus2(m)\nd:=Pair(m;2.5)\ne:=Nest(-1)+Pair(1;1)\nf:=Pair(m*2;m%3)\n"
        "g:=Plus2(-0.5)*Nest(m)",
        // the folds laid out for a parameter alone, plus or minus a constant and below one: reals,
        // a longint parameter, signed constants, the edge of the comparison
        "a:=Below(2.5)\nb:=Below(m)\nc:=Below(-0.25)\nd:=Below(m/4)\ne:=Below(0.5)\nf:=Below(0.4999999)",
        // the same with longint constants: longints that wrap, a real parameter
        "a:=Hexed(m)\nb:=Hexed(2.5)\nm:=0x7FFFFFFF\nc:=Up(m)\nd:=Off(m)\ne:=Off(Up(m))\nf:=Up(-1.5)\ng:=Off(0)",
        // texts made by operands joined to the text before them
        "t:=\"ab\"\nu:=(t+\"c\")+(t+\"d\")+Twice(\"e\")\nv:=(\"\"+\"\")+(t*0)\nw:=(\"abcdefghij\"*3199)+(t+t)",
        // dates moved by numbers either side, null dates, the ends of the years, operators dates refuse
        "a:=!01/01/2000!+(m%5)\nb:=!00/00/00!+3\nc:=2.5+!28/02/2024!\nd:=!31/12/32767!+1\ne:=-1-!01/03/2024!\n"
        "f:=!01/01/2000!-m*1000000\ng:=d-!01/01/2000!\nh:=!01/01/2000!+\"x\"\nk:=!01/01/2000!*2\n"
        "n:=!01/01/2000!-(-2147483647-1)\np:=!29/02/2024!+-365.5\nq:=b-1",
        // loops of statements, walked pass after pass: a declared longint rounding, a real made
        // from a longint, another target, joins once their text is one, an error at each pass, a
        // variable made on the first pass
        "t:=\"a\"\nr:=0\nFor ($i;1;4)\nm:=m+0.5\nr:=r*1.5+1\nk:=m*2-1\nt:=t+\"bc\"\nu:=t+\"d\"\nv:=k+\"x\"\n"
        "q:=q+1\nw:=-k-2.5\nEnd for\nz:=$i",
        // loops in a loop, a loop that runs no pass, one stepping down with no lines, one of
        // texts joined beyond the most a text holds
        "a:=0\nb:=0\nFor ($j;1;3)\nFor ($i;$j;3)\na:=a+1\nb:=b+$i\nEnd for\nEnd for\nFor ($i;1;0)\nc:=1\nEnd for\n"
        "For ($i;5;1;-2)\nEnd for\nd:=$i\nt:=\"abcdefghij\"*3190\nFor ($i;1;12)\nt:=t+\"0123456789\"\nEnd for",
        // pointers to variables made as operands: given to methods, to locals, compared, kept
        "a:=1\nb:=Bump(->a)\nc:=Bump(->a)*2\n$x:=5\nd:=Bump(->$x)\ne:=$x\nf:=(->a)=(->a)\ng:=->a\nh:=g->+1\n"
        "k:=Bump(->nothing)\nn:=Sum(->a;1)",
        // a call's number put over a variable: a declared longint rounding a real or taking a
        // longint, a real taking a real, an undeclared number taking the other kind or a text, a
        // text taking a number; texts and pointers given alone, before other arguments too
        "m:=Echo(2.5)\na:=m\nm:=Echo(-3.5)+0\nb:=m\nm:=Echo(9)-m\nr:=1.5\nr:=Echo(3)\ns:=2.5\ns:=Echo(1.25)\nk:=4\n"
        "k:=Echo(5)+k\nk:=Echo(0.25)\nn:=5\nn:=Echo(\"abc\")\nt:=\"x\"\nt:=Twice(2)\nu:=Echo(\"xyz\")+Echo(\"\")\n"
        "v:=Bump(->k)+Bump(->k)\nd:=Echo(->m)\ne:=d->\nm:=Echo(m)+m\nx:=Echo(m)\nx:=Echo(m)+x\ny:=x\ny:=Echo(m)\n"
        "For ($i;1;2)\np:=Second(\"p\";\"q\")\nq:=Second(->m;3)+Deref(->x;$i)\nz:=Second(\"a\";->y)\nf:=Second(\"b\";!01/01/2000!+$i)\n"
        "g:=Deref(->q;1)\nEnd for\nh:=z->\nm:=Echo(1/0)\nc:=m",
        // a declared $0 left unset in a block a call of texts had before: the kind's empty value
        "For ($i;1;3)\na:=Second(\"abc\";\"def\")\nb:=EmptyDate(\"x\";\"y\")\nc:=EmptyReal(\"x\";->a)\n"
        "d:=EmptyBool(\"p\";\"q\")\ne:=EmptyTime(\"r\";\"s\")\nf:=b+1\nEnd for",
        // calls standing alone as their lines: their results dropped, calls among their
        // arguments, a pointer's target behind one, in a loop, and calls that fail
        "a:=1\nBump(->a)\nBump(->a)\nb:=a\nEcho(->a)->:=7\nc:=a\nBoth(\"x\"+Echo(\"y\");"
        "!01/01/2000!+m)\nFor ($i;1;3)\nBoth(Twice($i);$i%2)\nBump(->a)\nEnd for\nd:=a\nTwice\n"
        "Nope(3)\ne:=1\nBoth(1+\"a\";2)\nf:=2\nFail\ng:=3\nBump(->a)+1\nh:=a\nBoth(\"x\")\nk:=u",
        // errors through pointers, met decoded as through the tokens: a value that is no pointer
        // before "->", a pointer to no variable yet, to a local whose call ended, a value its target
        // refuses, an operator its value refuses
        "k:=3\nh:=k->+\"s\"\nk->:=4\np:=->p2\nn:=p->+\"w\"\np->:=\"n\"+p->\nu:=OwnLocal\nv:=u->+\"v\"\n"
        "u->:=\"v\"\np:=->m\np->:=\"a\"\nw:=p->+m\nt:=\"x\"\np:=->t\nx:=p->*2\np->:=p->-1\ny:=t",
    };

    // Methods whose lines declare their parameters and $0.
    static constexpr std::pair<const char*, const char*> kDeclaringMethods[] = {
        {"EmptyDate", "Declare text($1;$2)\nDeclare date($0)"},
        {"EmptyReal", "Declare text($1)\nDeclare real($0)"},
        {"EmptyBool", "Declare text($1;$2)\nDeclare boolean($0)"},
        {"EmptyTime", "Declare text($1;$2)\nDeclare time($0)"},
    };

    // Each line of text that declares a type or an array runs alone (with a longint and a real
    // parameter) without an error: the commands the cases call run their bodies here as in the
    // program, so a case does not compare two runs that both fail at them.
    static void ExpectDeclarationsRunClean(const std::string& text) {
        ContinueAfterEachError(true);
        for (const std::string& line : SplitLines(text)) {
            // By its first word in any case, so that a name the parser does not know is caught too.
            std::string first = line.substr(0, line.find(' '));
            for (char& c : first) c = char(std::tolower(uint8_t(c)));
            if (first != "array" && first != "declare") continue;
            Shown().clear();
            LangValue five = UndefinedValue(), half = UndefinedValue();
            SetValueToLongint(five, 5);
            SetValueToReal(half, 2.5);
            LangValue result = RunMethodText(line, {five, half});
            ClearValue(result);
            EXPECT_EQ(PendingRuntimeError(), 0) << line;
            EXPECT_TRUE(Shown().empty()) << line << ": " << Shown().front();
            ClearPendingRuntimeError();
        }
        Shown().clear();
        ContinueAfterEachError(false);
    }

    static void AddMethods(Methods& methods) {
        methods.Add("Twice", "$0:=$1*2");
        methods.Add("Bump", "$1->:=$1->+1\n$0:=$1->");
        methods.Add("Echo", "$0:=$1");
        methods.Add("Both", "t:=$1\nu:=$2");
        methods.Add("Sum", "$0:=$1+$2");
        methods.Add("Second", "$0:=$2");
        methods.Add("Deref", "$0:=$1->+$2");
        methods.Add("PutVia", "$1->:=$2+$1->\n$0:=\"p\"");
        methods.Add("GetVia", "$0:=$1->");
        methods.Add("OwnLocal", "$y:=\"o\"\n$0:=->$y");
        methods.Add("Fail", "$0:=1+\"a\"");
        methods.Add("Fib", "If ($1<2)\n$0:=$1\nElse\n$0:=Fib($1-1)+Fib($1-2)\nEnd if");
        methods.Add("Typed", "$1:=\"x\"\n$0:=$1");
        methods.Add("Catch", "caught:=caught*100+ERROR");
        methods.Add("Local", "$a:=$1*2\n$0:=$a+Twice(1)");
        methods.Add("Sign", "If ($1>0)\n$0:=1\nElse\nIf ($1<0)\n$0:=-1\nEnd if\nEnd if");
        methods.Add("Odd", "If ($1)\n$0:=1\nElse\n$0:=$1+\"z\"\nEnd if");
        methods.Add("Half", "If ($1>1)\n$0:=$1/2\nEnd if");
        methods.Add("Halves", "$0:=Half($1)+Half($2)*2");
        methods.Add("Steps", "If ($1<3)\n$0:=Steps($1+1)-$1%2\nElse\n$0:=$1*1.5\nEnd if");
        methods.Add("Wrap", "$0:=Echo($1)+1");
        methods.Add("Texty", "$0:=Twice($1)+Typed($1)");
        methods.Add("Retext", "$0:=Typed($1)");
        methods.Add("Deep", "If ($1>0)\n$0:=Deep($1-1)+1\nElse\n$0:=0\nEnd if");
        methods.Add("Chain", "If ($1>0)\n$0:=Chain($1-1)+1\nElse\n$0:=Fail\nEnd if");
        methods.Add("Texts", "If ($1>0)\n$0:=Texts($1-1)*2\nElse\n$0:=Typed($1)\nEnd if");
        methods.Add("Mixed", "If ($1>0)\n$0:=2*Mixed($1-1)-Twice($1)\nElse\n$0:=Local($1)+0.5\nEnd if");
        methods.Add("Nest", "If (($1)>0)\n$0:=Nest(($1)-1)-$1\nElse\n$0:=(-$1)*2\nEnd if");
        methods.Add("Pair", "If ($1>=$2)\n$0:=$1-$2\nElse\n$0:=Pair($2;$1)+Pair($1+1;$2-1)*-1\nEnd if");
        methods.Add("Two", "$0:=2");
        methods.Add("Plus2", "$0:=Two+$1+Two");
        methods.Add("Hexed", "If ($1<0x0003)\n$0:=$1-0x0001\nElse\n$0:=Hexed($1-0x0002)+Hexed($1+0xFFFFFFFF)\nEnd if");
        methods.Add("Up", "$0:=$1+0x00000001");
        methods.Add("Off", "$0:=$1-0x80000000");
        for (const auto& [name, text] : kDeclaringMethods) methods.Add(name, text);
        methods.Add("Below", "If ($1<0.5)\n$0:=$1--1\nElse\n$0:=Below($1-0.75)+Below($1+-1)\nEnd if");
    }
};

TEST_F(DecodedCode, ProgramsLeaveWhatTheirTokensLeave) {
    AddMethods(fMethods);
    fProcesses.Run([] {
        for (const auto& [name, text] : kDeclaringMethods) ExpectDeclarationsRunClean(text);
        for (const char* program : kPrograms) {
            ExpectDeclarationsRunClean(program);
            const Outcome tokens = RunOnce(program, false);
            EXPECT_EQ(RunOnce(program, true), tokens) << program;
        }
    });
}

// Quick lines (arrays of numbers and booleans, their elements read and written by longint
// and real indexes, booleans and the operators the number pairs leave to the value
// operators, conditions of loops and branches) against their tokens: besides the values,
// the arrays' elements, the change counts, the pending indexes and the last read's flag
// come out the same, and so do the errors of the lines they leave to the tokens.
class QuickLines : public DecodedCode {
protected:
    static constexpr const char* kArrays[] = {"la", "ra", "ia", "ba", "ma", "ta"};

    static void MakeArrays() {
        const auto store = [](const char* name, LangValue& v) { SetVariable(kScopeProcess, *PName(name), &v, 0); };
        const auto make = [&](const char* name, uint8_t kind, int32_t n) {
            LangValue v = UndefinedValue();
            ASSERT_TRUE(ResizeArrayValue(v, kind, n, true, 0, true));
            store(name, v);
        };
        make("la", kKindLongintArray, 5);
        make("ra", kKindRealArray, 5);
        make("ia", kKindIntegerArray, 5);
        make("ba", kKindBooleanArray, 5);
        make("ta", kKindTextArray, 5);
        // Three rows of three longints.
        const Handle block = mac::NewHandleClear(4 * kValueHeadSize);
        std::memcpy(mac::HandleData(block), UndefinedValue().bytes, kValueHeadSize);
        for (int32_t i = 1; i <= 3; ++i) {
            LangValue row = UndefinedValue();
            ASSERT_TRUE(ResizeArrayValue(row, kKindLongintArray, 3, true, 0, true));
            std::memcpy(mac::HandleData(block) + i * kValueHeadSize, row.bytes, kValueHeadSize);
        }
        LangValue m = UndefinedValue();
        m.SetKind(kKindArray2D);
        m.SetI32(kOffArrayCount, 3);
        m.SetHandleAt(kOffArrayBlock, block);
        store("ma", m);
    }

    static void DescribeArrays(Outcome& o) {
        for (const char* name : kArrays) {
            LangValue a;
            GetVariable(kScopeProcess, *PName(name), &a, 0);
            std::string line = std::string(name) + " " + std::to_string(a.Kind()) + ":";
            const int32_t count = a.I32(kOffArrayCount);
            for (int32_t i = 0; i <= count; ++i) {
                LangValue e = UndefinedValue();
                GetArrayElement(a, i, kWholeVariable, false, e);
                if (e.Kind() == kKindLongintArray) {
                    for (int32_t k = 0; k <= e.I32(kOffArrayCount); ++k) {
                        LangValue x = UndefinedValue();
                        GetArrayElement(e, k, kWholeVariable, false, x);
                        line += " " + Describe(x);
                    }
                    line += " |";
                } else {
                    line += " " + Describe(e);
                }
            }
            line += " changed " +
                    std::to_string(VariableRecordChangeCount(
                        FindVariableRecord(ProcessVariablesOf(CurrentProcessRecord()), *PName(name))));
            o.lines.push_back(line);
        }
        ClearPendingRuntimeError();
    }

    // The parameters: a longint and a real, and with more a date and a text behind them
    // (made for each run: the call's block takes the text over).
    static Outcome RunQuick(const std::string& text, bool decoded, bool more = false) {
        UseDecodedLines(decoded);
        ForgetVariables();
        for (const char* name : kArrays) DeleteVariable(ProcessVariablesOf(CurrentProcessRecord()), *PName(name));
        Shown().clear();
        DeclareLongint("m", 7);
        DeclareReal("dr", 0.5);  // a declared real
        // Declared longints for indexes.
        DeclareLongint("li", 0);
        DeclareLongint("lj", 2);
        DeclareLongint("lk", 0);
        MakeArrays();
        Outcome o;
        std::vector<LangValue> parameters{Longint(5), Real(2.5)};
        if (more) {
            LangValue date = UndefinedValue();
            date.SetKind(kKindDate);
            date.SetI16(kOffDateDay, 28);
            date.SetI16(kOffDateMonth, 2);
            date.SetI16(kOffDateYear, 2000);
            parameters.push_back(date);
            parameters.push_back(test_values::Text("abcdefgh"));
        }
        const LangValue result = RunMethodText(text, parameters);
        o.lines.push_back("$0 " + Describe(result));
        const taskuser* record = CurrentProcessRecord();
        o.lines.push_back("pending " + std::to_string(PendingRuntimeError()) + " at " +
                          std::to_string(record->pendingScope) + "/" + std::to_string(record->pendingIndex) + "/" +
                          std::to_string(record->pendingSecondIndex) + " read " +
                          std::to_string(record->lastReadDeclared));
        ClearPendingRuntimeError();
        for (const char* name : kNames) {
            LangValue v;
            GetVariable(kScopeProcess, *PName(name), &v, 0);
            const Handle h = FindVariableRecord(ProcessVariablesOf(CurrentProcessRecord()), *PName(name));
            o.lines.push_back(std::string(name) + " " + Describe(v) + " changed " +
                              std::to_string(h != 0 ? VariableRecordChangeCount(h) : 0));
        }
        DescribeArrays(o);
        for (const std::string& s : Shown()) o.lines.push_back("shown " + s);
        UseDecodedLines(true);
        return o;
    }

    static LangValue Longint(int32_t n) {
        LangValue v = UndefinedValue();
        SetValueToLongint(v, n);
        return v;
    }
    static LangValue Real(double d) {
        LangValue v = UndefinedValue();
        SetValueToReal(v, d);
        return v;
    }

    static constexpr const char* kQuickPrograms[] = {
        // elements of longints, reals, integers and booleans written and read, by longint and real
        // indexes (constants and variables), reals rounded into longints, integers wrapped, out of
        // range, by a text
        "la{1}:=7\nla{2}:=la{1}*3\nla{3}:=2.5\nla{4}:=-3.5\nla{2.6}:=la{3}+9\na:=la{1}+la{2}+la{3}+la{4}\n"
        "ra{1}:=1/3\nra{2}:=la{2}\nra{0}:=ra{1}*3\nb:=ra{1}+ra{2}+ra{0}\nia{1}:=70000\nia{2}:=-2.5\nc:=ia{1}+ia{2}\n"
        "ba{3}:=1<2\nd:=ba{3}\ne:=ba{2}\nla{6}:=1\nf:=la{-1}\ng:=la{\"x\"}\nh:=la\nk:=la{1}{2}\nla{5}:=\"t\"\n"
        "ba{1}:=3\nn:=la{5}\nm:=2\np:=la{m}+ra{m}+ia{m}\nq:=ba{m}\n$k:=2.6\nr:=la{$k}\nm:=99\ns:=la{m}\nm:=0\n"
        "t:=la{m}",
        // the rows of a two-dimensional array, and elements beyond them
        "ma{1}{2}:=5\nma{2}{3}:=m*2\nk:=ma{1}{2}+ma{2}{3}\nma{3}{3}:=ma{1}{2}*1.5\nma{4}{1}:=1\nn:=ma{1}{4}\n"
        "p:=ma{0}{1}\nma{2}{0}:=-1\nq:=ma{2}{0}+ma{3}{3}\nr:=ma{1}\nma{1}{1}:=(1<2)",
        // booleans, the integer division and the power, and operators a boolean refuses
        "a:=(1<2)&(3>4)\nb:=(1<2)|(3>4)\nc:=(1<2)=(3<4)\nd:=(1<2)#(3<4)\ne:=7\\2\nf:=-7\\2\ng:=7.5\\2\nh:=2^10\n"
        "k:=m\\0\nn:=m\\-1\np:=m\\2\nq:=(1<2)+1\nr:=-(1<2)\ns:=(m>2)&(m<10)&(m#7)\nt:=m^0.5\nu:=(1<2)&1",
        // every pair of booleans joined by & and by |, from elements, in conditions and assigned
        "ba{1}:=1>2\nba{2}:=1<2\na:=0\nb:=0\nFor ($i;1;2)\nFor ($k;1;2)\nIf (ba{$i}&ba{$k})\na:=a+($i*10)+$k\n"
        "End if\nIf (ba{$i}|ba{$k})\nb:=b+($i*10)+$k\nEnd if\nEnd for\nEnd for\nc:=ba{1}&ba{2}\nd:=ba{2}|ba{1}\n"
        "e:=(m>2)&ba{1}\nf:=ba{1}|(m>2)\ng:=ba{1}|ba{1}",
        // parameters read and written, and $0
        "a:=$1+$2\n$1:=$1*2\nb:=$1\n$2:=$1<3\nc:=$2\n$3:=1\n$0:=$1+la{1}",
        // loops on quick conditions: an insertion sort of elements, a Repeat, a Case of whose
        // branches are quick, one of them failing
        "la{1}:=5\nla{2}:=3\nla{3}:=9\nla{4}:=1\nla{5}:=4\nFor ($i;2;5)\n$v:=la{$i}\n$j:=$i-1\n"
        "While (($j>0) & (la{$j}>$v))\nla{$j+1}:=la{$j}\n$j:=$j-1\nEnd while\nla{$j+1}:=$v\nEnd for\n"
        "n:=0\nRepeat\nn:=n+1\nra{n}:=n/2\nUntil (ra{n}>=2)\nFor ($k;0;6)\nCase of\n: ($k=0)\na:=a+1\n"
        ": (la{$k}>4)\nb:=b+la{$k}\n: ($k<3)\nc:=c+1\nElse\nd:=d+1\nEnd case\nEnd for",
        // each number operator with a variable, a constant and a parenthesis behind it, a
        // modulo by whole reals (negative, zero) and by a fraction, reals compared within the
        // tolerance and beyond it, a real stored into a declared longint; twice, the variables
        // made by the first pass
        "For ($i;1;2)\na:=m%3\nb:=m%-3\nc:=-m%0\nd:=m%2.5\ne:=(m*1000000)%7\nf:=m+a\ng:=m-a\nh:=m*a\nk:=m/a\nn:=m%a\n"
        "p:=m<a\nq:=m>=a\nr:=(m/3)<(7/3)\ns:=((m/3)+0.0000001)=(7/3)\nt:=(m/3)#((m/3)+0.001)\nu:=m<=a\n"
        "v:=(m/3)>((7/3)-0.0000001)\nw:=(m/3)<=(7/3)\nx:=m/0\ny:=f-(m*m)+(a-(b*c))\nm:=m+0.4\nz:=m+(-a)\nEnd for",
        // a longint modulo whole reals at the ends of the longint's range, of either sign
        "m:=(-2147483647)-1\na:=m%-1\nb:=m%7\nc:=m%-7\nd:=m%2147483647\nm:=-17\ne:=m%5\nf:=m%-5\ng:=m%1\n"
        "m:=2147483647\nh:=m%-2147483647\nk:=m%-1\nn:=m%10",
        // a remainder by a whole real added to a variable and stored: into a declared longint
        // wrapping past either end of its range, into an undeclared real, from a real, by
        // negative, zero, minus one and one, of a negative dividend
        "la{1}:=5\na:=la{1}\nm:=2147483600\nFor ($i;1;30)\nm:=m+($i%7)\na:=a+($i%4)\nEnd for\nb:=m\nx:=2.5\n"
        "m:=(-2147483647)-1\nm:=m+(m%-7)\nd:=m\nm:=-20\nFor ($i;1;6)\nm:=m+(m%-3)\nm:=m+(m%0)\nm:=m+(m%-1)\n"
        "m:=m+(m%1)\nm:=x+(m%4)\nc:=c+(m%5)\nla{2}:=la{2}+($i%3)\nEnd for",
        // the same remainder into anything but a declared longint: an undeclared longint, a real
        // and a text, a declared real, each sum past the longint's range; then of a negative
        // dividend by negative constants, and into either real or longint past 2^53
        "n:=m\nm:=2147483640\ny:=(2^53)+2\nt:=\"x\"\nx:=2.5\nFor ($i;1;3)\na:=m\na:=a+(m%-7)\nk:=m\n"
        "k:=k+(m%100)\nx:=n+(m%4)\nt:=n+(m%5)\np:=m\ndr:=p+(m%100)\nEnd for\ne:=dr\nm:=-2147483640\n"
        "For ($i;1;2)\nq:=m\nq:=q+(m%-100)\nr:=m\ndr:=r+(m%-100)\nu:=m\nu:=u+(m%9)\nEnd for\nf:=dr\n"
        "For ($i;1;2)\nm:=y+(m%-7)\ny:=y+(m%7)\nEnd for",
        // a condition that is one compare of a longint with a constant or another longint, in
        // an If, a While, an Until and a Case of, true and false, the variable read last declared
        // or not, each the last line run after a store that left a second index pending
        "n:=m\nma{1}{2}:=5\nIf (n<m)\nEnd if", "n:=m\nma{1}{2}:=5\nIf (m>n)\na:=1\nEnd if",
        "ma{1}{2}:=5\nIf (m<3)\nEnd if", "ma{1}{2}:=5\nIf (m=7)\na:=1\nElse\nb:=1\nEnd if",
        "la{1}:=4\nn:=la{1}\nWhile (m>n)\nm:=m-1\nma{2}{1}:=m\nEnd while",
        "la{1}:=12\nn:=la{1}\nWhile (m<n)\nm:=m+1\nma{1}{2}:=m\nEnd while",
        "While (m<10)\nm:=m+1\nma{1}{2}:=m\nEnd while", "la{1}:=4\nn:=la{1}\nWhile ((m>n)&(m#5))\nm:=m-1\nEnd while",
        "Repeat\nm:=m-1\nma{2}{1}:=m\nUntil (m<=0)", "la{1}:=5\nn:=la{1}\nRepeat\nm:=m-1\nma{2}{1}:=m\nUntil (n>=m)",
        "n:=m\nCase of\n: (n>m)\na:=1\n: (m>n)\nb:=1\nElse\nma{1}{2}:=2\nEnd case\nCase of\n: (n<3)\nc:=1\n"
        ": (m=n)\nEnd case",
        // a variable's remainder by a whole constant compared with a whole constant: longints of
        // either sign by either sign, by one, minus one and zero, each operator, a longint and a
        // real constant, among other terms; a real, a text and a fractional modulus refused; in an
        // If, an Until and a Case of
        "For ($i;-3;9)\nm:=$i*5\nIf ((m%4)=1)\na:=a+1\nEnd if\nIf ((m%-3)#0)\nb:=b+1\nEnd if\n"
        "If ((m%7)<3)\nc:=c+1\nEnd if\nIf (((m%1)>=0) & ((m%-1)<=0))\nd:=d+1\nEnd if\nIf ((m%0)=0)\ne:=e+1\n"
        "End if\nIf ((m%5)>2.0)\nf:=f+1\nEnd if\nIf ((m%2.5)=0)\ng:=g+1\nEnd if\nEnd for\nx:=7.5\n"
        "If ((x%2)=1)\nh:=1\nEnd if\nt:=\"x\"\nIf ((t%2)=0)\nk:=1\nEnd if\nn:=m\nRepeat\nn:=n-1\nUntil ((n%6)=0)\n"
        "Case of\n: ((n%4)=2)\np:=1\nElse\np:=2\nEnd case",
        "n:=m\nIf ((n%4)=3)\nEnd if", "n:=m\nIf ((m%4)#3)\nEnd if",
        // a variable given itself plus a parenthesis: a declared longint wrapping past its range,
        // an undeclared longint and a declared real given longints and reals (the longint made a
        // real by its line as before), a date moved, a text and an undefined variable refused, the
        // variable read again in the rest, an element out of range and a value function in it
        "m:=2147483640\na:=m\nb:=2.5\nt:=\"x\"\ne:=!01/01/2000!\nla{1}:=3\nFor ($i;1;3)\nm:=m+(la{1}*lj)\n"
        "a:=a+(la{$i}*lj)\nb:=b+(la{$i}*0.25)\ndr:=dr+($i*lj)\nc:=c+(m/2)\ne:=e+(la{1}*lj)\nt:=t+(m*2)\n"
        "f:=f+(f+1)\ng:=g+la{$i+5}\nh:=h+(Square root($i)*2)\nb:=b+(b*lj)\nEnd for\na:=a+(la{1}*0.5)\n"
        "k:=a+(la{1}+0.5)",
        // a longint and a real variable multiplied and divided by real constants: whole and
        // fractional, negative, zero, into a declared longint (rounded), as an index and in a
        // condition, and a date and a text refused; twice, the variables made by the first pass
        "t:=\"x\"\nu:=!01/01/2000!\nFor ($i;1;2)\na:=m*75\nb:=m/4\nc:=dr*3\nd:=dr/0\ne:=m*-2.5\nf:=(m/3)*3\n"
        "la{1}:=m*0.75\nli:=m/2\ng:=la{m/7}+li\nIf ((m*2)>13.5)\nh:=1\nEnd if\nk:=u*2\nn:=t/2\np:=$i*0.5\n"
        "m:=m/2\nEnd for",
        // a declared longint counting up, down by a step, and moved inside its loop; loops nested
        "For (m;1;5)\nla{m}:=m*2\nEnd for\nFor (m;5;1;-2)\na:=a+m\nFor (n;1;2)\nb:=b+n\nEnd for\nEnd for\n"
        "For (m;1;9)\nm:=m+3\nc:=c+m\nEnd for\nd:=m",
        // a longint counter's bounds: within the tolerance up and down, reals, near the ends of
        // the longint range
        "For (m;1;2.9999995)\na:=a+m\nEnd for\nFor (m;5;1.0000005;-2)\nb:=b+m\nEnd for\nFor (m;1;3.4)\nc:=c+m\nEnd for\n"
        "For (m;2;-1.5;-1)\nd:=d+m\nEnd for\nFor (m;1;2.999998)\ne:=e+m\nEnd for\nFor (m;9;8.000002;-1)\nf:=f+m\nEnd for\n"
        "For (m;2147483645;2147483646.5)\ng:=g+1\nEnd for\nFor (m;-2147483645;-2147483646.5;-1)\nh:=h+1\nEnd for",
        // real counters of quick loops: up and down by whole and by fractional steps, the last pass
        // within the tolerance, a declared real, one moved inside its loop, loops nested
        "For (x;1;6)\na:=a+x\nEnd for\nFor (y;2.5;0;-0.5)\nb:=b+y\nEnd for\nFor (z;0;0.3;0.1)\nc:=c+z\nEnd for\n"
        "For (dr;1;4)\nd:=d+dr\nEnd for\nFor (w;1;9)\nw:=w+2.5\ne:=e+w\nEnd for\nFor (x;1;3)\nFor (y;x;3;0.5)\n"
        "f:=f+y\nEnd for\nEnd for",
        // a declared longint moved by whole constants after an element read, last: what it leaves
        "la{2}:=3\na:=la{2}\nm:=m+1\nb:=ra{2}\nm:=m-2",
        // a line reading an element, ended by each kind of quick line end or left to its tokens at
        // its store (a new variable), then one reading nothing: what the last leaves pending is
        // its own
        "m:=la{2}\nm:=1", "If (la{2}=0)\nEnd if\nm:=1", "la{3}:=la{2}\nm:=1", "$1:=la{2}\nm:=1",
        "While (la{m-5}#0)\nEnd while\nm:=1", "Repeat\nUntil (la{2}=0)\nm:=1", "x:=la{2}\nm:=1",
        // a line reading only variables, ended by a store into a variable, a condition, a store
        // into a parameter and into an element, the next reads nothing (past a line that reads
        // its own target only): the flag it leaves is not the earlier line's last read's; and
        // lines whose last read is through a pointer to a local, their scope left pending
        "b:=0\nb:=m+0.5\nIf (1<2)\nEnd if", "a:=0\nIf ((a%2)=0)\nEnd if\nm:=m+1\nIf (1<2)\nEnd if",
        "a:=0\n$2:=a+1\nm:=m+1\nIf (1<2)\nEnd if", "a:=0\nla{1}:=a+1\nm:=m+1\nIf (1<2)\nEnd if",
        "$x:=1\n$p:=->$x\na:=0\na:=$p->+1", "$x:=1\n$p:=->$x\nIf ($p->>0)\nEnd if",
        // the integer division of longints by whole constants of either sign, at the longint's
        // ends, of zero (a real zero keeps its sign), and of a real; twice, the variables made by
        // the first pass
        "For ($i;1;2)\nm:=7\na:=m\\2\nb:=m\\-2\nm:=-7\nc:=m\\2\nd:=m\\-2\nm:=0\ne:=m\\-3\nf:=m\\3\n"
        "m:=(-2147483647)-1\ng:=m\\-1\nh:=m\\2\nk:=m\\-2147483647\nm:=2147483647\nn:=m\\-2\np:=2.5\n"
        "q:=p\\2\nm:=-1\nr:=m\\2\ns:=(m*3)\\2\nm:=m\\-3\nEnd for",
        // loops nested in each other's passes, each pass begun again by its closing line
        "a:=0\nb:=0\nFor (m;1;3)\nk:=0\nRepeat\nk:=k+1\nn:=0\nWhile (n<k)\nn:=n+1\na:=a+n\nEnd while\n"
        "Until (k>=m)\nb:=b+k\nEnd for\nc:=k+n",
        // a declared longint moved by real constants as an operand, an index, in a condition, at
        // the end of its range, and reals so moved; twice, the variables made by the first pass
        "For ($i;1;2)\nm:=3\nla{2}:=4\nc:=la{m-1}+(m-0.25)\nla{m+1}:=m-2\nd:=la{4}\ne:=(m+1)>3.5\nf:=m-1\n"
        "m:=(-2147483647)-1\ng:=(m-1)+2147483648\nh:=d+0.5\nk:=c-1\nEnd for",
        // conditions that are no boolean, and errors in conditions, in loops
        "n:=0\nWhile (la{n})\nn:=n+1\nEnd while\nRepeat\nn:=n+1\nUntil (la{n+10}=0)\nIf (ra{1})\nx:=1\nEnd if\n"
        "Case of\n: (la{9}=1)\ny:=1\n: (n)\ny:=2\nElse\ny:=3\nEnd case",
        // what pointers designate, read and written through a local and a parameter: variables of
        // each scope's kinds, elements by longint and real indexes, a pointer moved to another
        // variable between passes, one to no variable, to a text and to an element
        "a:=1\n$p:=->a\n$q:=->la\nFor ($i;1;4)\n$p->:=$p->+($i%3)\n$q->{$i}:=$q->{$i}+$p->\nb:=$q->{$i+0.5}*2\n"
        "If ($p->>4)\n$p:=->c\nc:=0.5\nEnd if\nEnd for\nd:=$q->{7}\n$p:=->nothing\ne:=$p->+1\nt:=\"x\"\n$p:=->t\n"
        "f:=$p->+1\n$p:=->la{2}\ng:=$p->\n$p:=->ra\n$p->{1}:=$p->{1}+m\nh:=$p->{1}",
        // read and assigned through pointers where the quick steps leave them (texts, booleans, an
        // element a pointer names, a local of another call): process and local variables,
        // elements, in conditions, through a local, a process variable and a parameter, to no
        // variable yet and to a local whose call ended
        "t:=\"ab\"\np:=->t\np->:=p->+\"cd\"\na:=p->\n$l:=->t\n$l->:=$l->+\"e\"+$l->\nb:=t\n$x:=\"x\"\n$l:=->$x\n"
        "$l->:=$l->+\"y\"\nc:=PutVia(->$x;$x+\"z\")+GetVia(->$x)\nd:=$x\n"
        "ta{2}:=\"q\"\nq:=->ta{2}\nq->:=q->+\"r\"\ne:=ta{2}+q->\n$l:=->la{3}\n$l->:=$l->+m\nf:=la{3}+$l->\n"
        "r:=1<2\n$l:=->r\nIf ($l->)\n$l->:=$l->&(m>9)\nEnd if\ng:=r\n$1:=->t\nh:=$1->+$1->\n$1->:=\"z\"\nk:=t\n$2:=->p2\nn:=$2->+\"w\"\n"
        "$2->:=\"n\"\n$2:=OwnLocal\nu:=$2->+\"w\"\n$2->:=\"u\"",
        // through a parameter, in conditions, a pointer to a local, to a row, a pointer read alone
        "$1:=->m\nk:=0\nWhile ($1-><12)\n$1->:=$1->+2\nk:=k+$1->\nEnd while\n$x:=3\n$p:=->$x\n$p->:=$p->*m\n"
        "n:=$x\n$p:=->ma\np:=$p->{2}\n$q:=$1\nq:=($q->=m)&($1->#1)\nr:=$p\ns:=$q->",
        // dates moved by days either side, subtracted, compared, in conditions; a null date, a
        // date through a pointer, and operators dates refuse
        "t:=!01/01/2000!\na:=0\nb:=0\nFor ($i;1;40)\nt:=t+7\nu:=2.5+t\nv:=t-(m*3)\na:=a+(u-t)+(t-v)\n"
        "If (u>t)\nb:=b+1\nEnd if\nc:=(t=u)|(t#v)\nd:=(t<=v)&(t>=v)\ne:=t<v\nEnd for\nw:=!00/00/00!\nx:=w+5\n"
        "y:=-1-t\n$p:=->t\nz:=$p->+1\nf:=t*2\ng:=t+(1<2)",
        // dates moved by numbers and dates taken from dates as arguments of a call, folded or
        // left to the evaluator: by constants, parentheses, parameters and variables, a local date,
        // a difference of dates and one moved on after it, and operators and operands dates refuse
        "t:=!01/01/2000!\nu:=t+5\n$d:=u\nFor ($i;1;3)\nv:=Echo(t-2.5)\nw:=Echo(t-u)\nx:=Echo(t+(m*2)-$i)\n"
        "y:=Echo(t<u)\nz:=Echo(t+m-t)\na:=Echo(t*2)\nb:=Echo(t+\"x\")\nc:=Echo(t+(1<2))\nd:=Echo(t-(m%3))\n"
        "e:=Echo($d+$1)\nf:=Twice(Echo(t+1)-t)\ng:=Echo(u-t+t)\nh:=Echo(t--u)\nk:=Echo(t-$i-0.5)\n"
        "n:=Echo(t=u)\np:=Echo(!00/00/00!+5)\nq:=Echo(u-t-t)\nr:=Sum(t+1;t-$i)\nEnd for",
        // the same by negated numbers, within the month and across its ends
        "t:=!15/02/2000!\nu:=!03/03/2000!\nFor ($i;1;4)\na:=Echo(t+-$i)\nb:=Echo(t--$i)\nc:=Echo(t+-m)\n"
        "d:=Echo(t-(-m))\ne:=Echo(t+-(m/2))\nf:=Echo(t--(m/2))\ng:=Echo(u+-(m%3))\nh:=Echo(u+-m)\n"
        "k:=Echo(u--m)\nEnd for",
        // elements of texts (and of the others, where quick lines leave them) read as operands of
        // the decoded lines: joined (to a text variable too), by a longint, a real, a text (a
        // name) and a boolean index, out of range, of a variable holding no array, of a row, as
        // arguments of commands and methods, in conditions and loops
        "ta{1}:=\"ab\"\nta{2}:=\"cd\"\nt:=\"x\"+ta{1}+ta{2}\nu:=ta{1}+ta{m-5}\nv:=ta{6}\nw:=ta{\"1\"}\n"
        "x:=ta{ta{1}}\ny:=ta{1<2}\nz:=t{2}\na:=Length(ta{2})\nFor ($i;0;2)\nb:=b+ta{$i}+\"-\"\nEnd for\n"
        "c:=ra{2}*ta{1}\nd:=ma{2}\ne:=la{2}+ta{1}\nf:=ta\ng:=ta{0}+ta{2.6}\nIf (ta{1}=\"ab\")\nh:=1\nEnd if\n"
        "k:=Echo(ta{2})+ta{-1}\nn:=Position(\"d\";ta{2})\np:=ta{Length(ta{1})}\nq:=\"\"+ta{1}+t{1}\n"
        "m:=2\nWhile (ta{m}#\"\")\nm:=m-1\nEnd while\nr:=m\ns:=t+ta{2}+t+ta{$i}\np2:=t+ta{7}\ncaught:=q+ta{\"1\"}",
        // variables whose kind or record a line as before changes between two runs of quick lines
        // (a real made a text and a real again, a real made a date, a longint array made longer)
        "a:=1\nFor ($i;1;3)\nb:=a+$i\nIf ($i=2)\na:=\"x\"\nEnd if\nc:=a+1\nIf ($i=2)\na:=2.5\nEnd if\n"
        "End for\nd:=a*3\ne:=1\nf:=e+1\ne:=!01/01/2000!\ng:=e+1\nla{2}:=4\nArray longint(la;3000)\n"
        "la{2999}:=la{2}+1\nh:=la{2999}+la{2}",
        // elements at 0, at the last index and past it (its error), of every kind and of rows,
        // arrays made shorter and longer between two runs of quick lines, a real stored into a
        // longint array and back
        "For ($i;1;3)\na:=la{0}+la{5}+ra{0}+ia{0}\nb:=la{6}\nla{0}:=2.5\nc:=la{0}\nra{0}:=la{1}+0.5\n"
        "la{1}:=ra{0}\nra{5}:=ra{5}+la{1}\nd:=ba{5}\nba{0}:=1<2\ne:=ia{5}+ma{3}{3}+ma{1}{0}+ra{6}\n"
        "f:=ma{3}{4}+ma{4}{1}\nma{0}{1}:=1\nn:=ba{6}\nia{6}:=1\ng:=la{3}+ra{3}+ia{3}\nh:=ba{3}\nIf ($i=1)\nArray longint(la;2)\n"
        "Array real(ra;2)\nArray boolean(ba;2)\nArray integer(ia;2)\nEnd if\nIf ($i=2)\nArray longint(la;6)\n"
        "Array boolean(ba;9)\nEnd if\nla{2}:=la{2}+$i\nEnd for\np:=la{5}+la{6}",
        // elements of integers, booleans and reals of distinct values read by constant and
        // variable indexes into variables that hold their kind, stored into other elements, in a
        // condition
        "a:=0\nb:=0\nc:=0\nFor ($i;1;2)\nia{1}:=70000\nia{2}:=-3\nia{3}:=300\nba{1}:=1<2\nba{3}:=1<2\n"
        "ba{4}:=1<2\nra{1}:=0.25\nra{2}:=-1.5\nFor ($k;1;4)\na:=a+ia{$k}+ia{2}\nb:=b+ra{$k}+ra{1}\n"
        "If (ba{$k})\nc:=c+$k\nEnd if\nf:=ba{3}\nla{$k}:=ia{$k+1}\nba{$k+1}:=ba{$k}\nEnd for\nd:=ia{2}+ia{3}\n"
        "e:=ba{2}\nEnd for",
        // rows of a two-dimensional array read and written in turn, past their ends, the array
        // made anew with rows of other sizes between two runs of quick lines
        "For ($i;1;3)\nd:=d+ma{2}{3}\nFor ($k;1;3)\nma{$k}{$k}:=ma{4-$k}{$k}+($i*$k)\nma{$k}{4-$k}:=ma{$k}{$k}+1\n"
        "End for\na:=a+ma{1}{3}+ma{3}{1}+ma{2}{$i+1}\nb:=ma{$i}{4}+ma{2}{2}\nma{$i+1}{3}:=ma{1}{1}\ne:=ma{2}{1}\n"
        "If ($i=1)\n"
        "Array real(ma;3;2)\nEnd if\nIf ($i=2)\nArray longint(ma;2;5)\nEnd if\nEnd for\nc:=ma{2}{5}+ma{1}{2}",
        // elements of a two-dimensional array read at the indexes two variables hold: declared
        // longints in and out of range either way, a real and a text among them, rows of reals
        // and of other lengths after the array is made anew, and one read last (its row pending)
        "For (li;1;3)\nFor (lk;1;3)\nma{li}{lk}:=(li*10)+lk\nEnd for\nEnd for\nFor (li;1;3)\nFor (lk;0;3)\n"
        "p:=ma{li}{lk}+ma{lk}{li}\nq:=q+p\nEnd for\nEnd for\nFor (li;-1;4)\nFor (lk;-1;4)\na:=a+ma{li}{lk}\nma{lk}{li}:=ma{li}{lk}+lk\nEnd for\nEnd for\n"
        "b:=ma{m}{lj}+ma{lj}{m}\nx:=1.5\nc:=ma{x}{lj}+ma{lj}{x}\ny:=\"t\"\nd:=ma{y}{lj}\ne:=ma{lj}{y}\n"
        "Array real(ma;3;2)\nma{2}{2}:=0.25\nma{1}{2}:=0.5\nma{2}{1}:=4\nFor (li;1;3)\nf:=f+ma{lj}{li}+ma{li}{lj}\nEnd for\n"
        "Array longint(ma;2;5)\nma{lj}{5}:=3\nFor (lk;1;6)\ng:=g+ma{lj}{lk}\nEnd for\nh:=ma{lj}{lk}\n"
        "k:=ma{li}{lj}\nIf (ma{lj}{lj-2}=0)\nEnd if\nli:=1\nlk:=ma{lj}{li}+ma{li}{lj}",
        // a row index of -1 read and written at the start of a run of quick lines, after a row
        // was read in the run before it: out of range, as the tokens find it
        "n:=0\nma{2}{1}:=6\nk:=ma{2}{1}\nt:=\"x\"\nn:=ma{-1}{1}\nt:=\"y\"\nma{-1}{2}:=5\np:=ma{2}{2}",
        // a Case of whose branches each compare one variable with a whole constant: a value of
        // each branch, of a constant named twice, of none (with an Else and without), a real
        // value, a declared longint and a variable that is not, one that ends the method
        "a:=0\nb:=0\nc:=0\nd:=0\ne:=0\nf:=0\ng:=0\nh:=0\nk:=0\nFor (m;-2;8)\nCase of\n: (m=3)\na:=a+1\n"
        ": (m=0)\nb:=b+1\n: (m=3)\nc:=c+1\n: (m=5.0)\nd:=d+m\nElse\ne:=e+1\nEnd case\nCase of\n: (m=7)\nf:=f+1\n"
        ": (m=x)\ng:=g+1\nEnd case\nn:=m/2\nCase of\n: (n=1)\nh:=h+1\n: (n=2)\nk:=k+1\nEnd case\nCase of\n"
        ": (m=-1)\nx:=m\nEnd case\nEnd for\np:=k\nCase of\n: (m=100)\nx:=1\nEnd case",
    };

    // With a date ($3) and a text ($4) among the parameters: dates read, moved, compared and
    // taken apart by the value functions, stored back, the length of the text and of
    // parameters that hold none or are not there, a pointer parameter past them.
    static constexpr const char* kQuickParameterPrograms[] = {
        "a:=Day of($3)+Month of($3)+Year of($3)\nb:=$3+7\nc:=$3-$3\nd:=($3+1)>$3\n$3:=$3+1\ne:=Day of($3)\n"
        "f:=Length($4)+$1\ng:=Integer part($2)%50+Day of($3)\n$0:=($1%100)+Length($4)+Day of($3)\n"
        "h:=Length($1)\nk:=Length($9)\n$4:=\"\"\nn:=Length($4)\n$5:=->m\nIf ($2>1)\n$5->:=$5->+1\nEnd if\n"
        "p:=$3*2\nq:=$1+$3\n$1:=$3\nr:=$1",
        "For ($i;1;3)\n$0:=$0+Length($4)+Day of($3+$i)\n$4:=$4+\"x\"\nEnd for\ns:=Day of($4)",
        // Booleans held by parameters tested alone by If and by Case of branches, true and false
        // and changed between passes, and parameters of other kinds or not there tested and taken
        // apart as dates; longints and their remainders compared in statements and arguments.
        "f:=Year of($3)-Month of($3)\n$1:=1<2\n$2:=1>2\na:=0\nb:=0\nFor ($i;1;3)\nIf ($1)\na:=a+1\nElse\n"
        "a:=a-1\nEnd if\nIf ($2)\na:=a+10\nEnd if\nCase of\n: ($2)\nb:=b+1\n: ($1)\nb:=b+2\nEnd case\n$1:=$i=2\n"
        "k:=($i%2)=1\nn:=Echo(($i%3)=0)\np:=($i<=m)&(m#$i)\n"
        "End for\nIf ($3)\nc:=1\nEnd if\nIf ($9)\nd:=1\nEnd if\nCase of\n: ($4)\ne:=1\nEnd case\n"
        "g:=Day of($9)\nh:=Year of($4)+Day of($2)",
        // Dates moved by longints and reals (m is 7, m%6 1, m%7 0, $1 5, $3 the 28th of a leap
        // February): within their month, onto its last day, across its ends either way, in a
        // year at the range's end, in a year of no leap day, by halves (dr is 0.5), and the
        // empty date.
        "a:=$3\nb:=a\nc:=a\nd:=a\ne:=a\nf:=a\ng:=a\nv:=a\nw:=a\nx:=a\ny:=a\n"
        "a:=$3+(m%6)\nb:=$3-m\nc:=$3+$1\nd:=$3-(m%7)\ne:=$3+-$1\nf:=$3-(-m)\ng:=$3+(m%6)+(m%6)\n"
        "h:=!30/04/2001!\nh:=h+(m%6)\nk:=!01/05/2001!\nk:=k-(m%6)\nn:=!15/06/22000!\nn:=n+m\n"
        "q:=!31/12/22000!\nq:=q+(m%6)\nr:=!00/00/00!\nr:=r+m\ns:=!31/01/1999!\ns:=s+(m%6)\n"
        "t:=!28/02/1900!\nt:=t+(m%6)\nu:=!28/02/2000!\nu:=u+(m%6)\nv:=$3+(m%6)-(m%6)\nw:=$3-(dr*7)\n"
        "x:=$3+(dr*3)\ny:=$3-(dr*5)\nz:=!01/01/2001!\nz:=z+(dr*(0-3))",
    };
};

TEST_F(QuickLines, LeaveWhatTheirTokensLeave) {
    AddMethods(fMethods);
    fProcesses.Run([] {
        for (const char* program : kQuickPrograms) ExpectDeclarationsRunClean(program);
        ContinueAfterEachError(true);
        for (const char* program : kQuickPrograms) {
            const Outcome tokens = RunQuick(program, false);
            EXPECT_EQ(RunQuick(program, true), tokens) << program;
        }
        for (const char* program : kQuickParameterPrograms) {
            const Outcome tokens = RunQuick(program, false, true);
            EXPECT_EQ(RunQuick(program, true, true), tokens) << program;
        }
        ContinueAfterEachError(false);
    });
}

// Parameters whose block a line as before moves between two runs of quick lines (every block
// moved, as a compaction moves them): the quick lines after it find it again, and their reads
// and writes of the parameters leave what their tokens leave.
TEST_F(QuickLines, FindParametersMovedBetweenTheirRuns) {
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) { mac::CompactMemory(); }));
    fProcesses.Run([] {
        for (const char* program :
             {"a:=0\nFor ($i;1;4)\n$1:=$1+$i\nInsert element(la;1)\n$1:=$1*2\na:=a+$1+$2\n$0:=$1\nEnd for",
              "$0:=$2\nInsert element(la;1)\nb:=$1*3+$2\nInsert element(la;1)\n$2:=$2+b\nIf ($2>$0)\nc:=$2\n"
              "$0:=$2+c\nEnd if"}) {
            const Outcome tokens = RunQuick(program, false, true);
            EXPECT_EQ(RunQuick(program, true, true), tokens) << program;
        }
    });
}

TEST_F(DecodedCode, ErrorsAreShownAtTheSameTokensAndTheMethodGoesOn) {
    AddMethods(fMethods);
    fProcesses.Run([] {
        ContinueAfterEachError(true);
        bool anyShown = false;
        for (const char* program : kPrograms) {
            const Outcome tokens = RunOnce(program, false);
            EXPECT_EQ(RunOnce(program, true), tokens) << program;
            for (const std::string& line : tokens.lines) anyShown = anyShown || line.starts_with("shown");
        }
        EXPECT_TRUE(anyShown);
        ContinueAfterEachError(false);
    });
}

TEST_F(DecodedCode, TheErrorHandlerSeesTheSameErrors) {
    AddMethods(fMethods);
    fProcesses.Run([] {
        taskuser* record = CurrentProcessRecord();
        std::memcpy(record->handlerMethod,
                    "\x05"
                    "Catch",
                    6);
        for (const char* program : kPrograms) {
            record->handlerArmed = 1;
            const Outcome tokens = RunOnce(program, false);
            record->handlerArmed = 1;
            EXPECT_EQ(RunOnce(program, true), tokens) << program;
        }
        record->handlerArmed = 0;
        record->handlerMethod[0] = 0;
    });
}

// A method recursing until the stack's guard stops it, as deep as each form's frames allow
// (a method of numbers, and calls standing alone as their lines): the same overflow, at the
// same token of the caller's line, ends both.
TEST_F(DecodedCode, ARecursionTooDeepForTheStackStopsAsItsTokensStop) {
    AddMethods(fMethods);
    fMethods.Add("Down", "If ($1>0)\nDown($1-1)\nEnd if");
    fProcesses.Run([] {
        for (const char* program : {"a:=Deep(10000000)\nb:=Deep(5)", "Down(10000000)\nb:=Deep(5)"}) {
            const Outcome tokens = RunOnce(program, false);
            EXPECT_EQ(RunOnce(program, true), tokens) << program;
            EXPECT_EQ(tokens.lines[1], "pending " + std::to_string(StoredErrorCode(kErrStackOverflow))) << program;
            // Each call goes on after the error it was shown, so that how many are shown depends
            // on the depth reached: the first tells where.
            ContinueAfterEachError(true);
            const auto firstShown = [](const Outcome& o) {
                for (const std::string& line : o.lines)
                    if (line.starts_with("shown")) return line;
                return std::string();
            };
            const std::string shown = firstShown(RunOnce(program, false));
            EXPECT_FALSE(shown.empty()) << program;
            EXPECT_EQ(firstShown(RunOnce(program, true)), shown) << program;
            ContinueAfterEachError(false);
        }
    });
}

// A kill or an abort met by a call deep in straight calls of a method of numbers (a command
// of a method each level calls on its way back), or at the third pass of a loop of statements
// (a command among them): the calls above it, or the loop, stop as those run from their tokens
// stop, with the same error and values.
TEST_F(DecodedCode, AKillOrAnAbortDeepInStraightCallsOrInALoopStopsThemAsTheirTokensStop) {
    AddMethods(fMethods);
    fMethods.Add("Stop", "Insert element(list;1)\n$0:=1");
    fMethods.Add("Down", "If ($1>0)\n$0:=Down($1-1)+Stop\nElse\n$0:=0\nEnd if");
    static int stops;
    static bool abort;
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        if (++stops != 3) return;
        if (abort)
            CurrentProcessRecord()->abortFlag = 1;
        else
            CurrentProcessRecord()->killRequested = 1;
    }));
    fProcesses.Run([] {
        taskuser* record = CurrentProcessRecord();
        for (const char* program :
             {"a:=Down(6)\nb:=Down(2)+Fib(7)", "a:=0\nFor ($i;1;6)\na:=a+1\nInsert element(list;1)\nb:=a*2\nEnd for\nc:=1"}) {
            for (const bool aborted : {false, true}) {
                abort = aborted;
                Outcome outcomes[2];
                for (const bool decoded : {false, true}) {
                    stops = 0;
                    outcomes[decoded] = RunOnce(program, decoded);
                    record->abortFlag = 0;
                    record->killRequested = 0;
                    EXPECT_EQ(stops, 3);
                }
                EXPECT_EQ(outcomes[1], outcomes[0]) << (aborted ? "abort " : "kill ") << program;
                if (!aborted) {
                    EXPECT_EQ(outcomes[0].lines[1], "pending " + std::to_string(kErrProcessKilled));
                }
            }
        }
    });
}

// Loops whose lines all run quick: each pass yields where it ends, so that with a clock read
// at every slow yield (as a clock a caller set is) a loop of n passes reads it at least n
// times, and an abort set at one reading stops the loop there.
TEST_F(DecodedCode, ALoopOfQuickLinesYieldsAtEachPassAndAnAbortStopsIt) {
    fProcesses.Run([] {
        static uint64_t now;
        static int32_t readings, abortAt;
        now = SchedulerMilliseconds();
        SetSchedulerClock([] {
            if (++readings == abortAt) CurrentProcessRecord()->abortFlag = 1;
            return now;
        });
        constexpr int32_t kPasses = 20000;
        for (const char* program : {"a:=0\nWhile (a<20000)\na:=a+1\nEnd while",
                                    "a:=0\nRepeat\na:=a+1\nIf (a<0)\na:=0\nEnd if\nUntil (a>=20000)",
                                    "a:=0\nFor ($i;1;20000)\na:=a+1\nEnd for",
                                    "a:=0\nWhile (a<20000)\nFor ($i;1;2)\nEnd for\na:=a+1\nEnd while"}) {
            for (const int32_t at : {0, 1000}) {
                readings = 0;
                abortAt = at;
                SetReal("a", 0);
                RunMethodText(program);
                const int32_t passes = int32_t(Real("a"));
                const int32_t error = PendingRuntimeError();
                ClearPendingRuntimeError();
                CurrentProcessRecord()->abortFlag = 0;
                if (at == 0) {
                    EXPECT_EQ(passes, kPasses) << program;
                    EXPECT_EQ(error, 0) << program;
                    EXPECT_GE(readings, kPasses) << program;
                } else {
                    EXPECT_LE(passes, at) << program;
                    EXPECT_GT(passes, 0) << program;
                }
            }
        }
        SetSchedulerClock([] { return now; });
    });
}

// The yields quick lines count between two readings of the clock, seen where a command runs
// among them: four quick lines count one where a loop's pass ends, a line as before one. The
// command leaves the count at each of a table's values in turn, so that the loops find it
// plenty, short and run out.
TEST_F(DecodedCode, QuickLinesCountTheirYieldsBetweenTheLinesThatRead) {
    static std::vector<std::string> seen;
    static size_t call;
    static int32_t readings;
    static int64_t readAt;  // the sum of a's values at the readings
    static constexpr uint32_t kLeft[] = {1000, 60, 2, 45, 0, 30, 12, 90};
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        seen.push_back("a " + std::to_string(int32_t(Real("a"))) + " left " + std::to_string(left) + " read " +
                       std::to_string(readings) + " at " + std::to_string(readAt));
        left = kLeft[call++ % std::size(kLeft)];
    }));
    fProcesses.Run([] {
        static uint64_t now;
        now = SchedulerMilliseconds();
        SetSchedulerClock([] {
            ++readings;
            readAt += int64_t(Real("a"));
            return now;
        });
        struct Case {
            const char* program;
            std::vector<std::string> seen;
            uint32_t left = 1000;  // at the start
        };
        const Case cases[] = {
            {"a:=0\nWhile (a<40)\na:=a+1\nb:=a*2\nc:=b+a\nIf ((a%5)=0)\nInsert element(list;1)\nEnd if\n"
             "Repeat\nb:=b-10\nUntil (b<0)\nFor ($i;1;3)\nb:=b+1\nEnd for\nEnd while\nInsert element(list;1)",
             {"a 5 left 974 read 0 at 0", "a 10 left 967 read 0 at 0", "a 15 left 24 read 0 at 0",
              "a 20 left 0 read 50 at 850", "a 25 left 0 read 84 at 1630", "a 30 left 0 read 146 at 3300",
              "a 35 left 0 read 211 at 5380", "a 40 left 0 read 281 at 7970", "a 40 left 44 read 281 at 7970"}},
            {"a:=0\nFor ($i;1;60)\na:=a+1\nIf ((a%6)=0)\nInsert element(list;1)\nEnd if\nEnd for\n"
             "Insert element(list;1)",
             {"a 6 left 994 read 0 at 0", "a 12 left 993 read 0 at 0", "a 18 left 53 read 0 at 0",
              "a 24 left 0 read 6 at 123", "a 30 left 34 read 6 at 123", "a 36 left 0 read 14 at 378",
              "a 42 left 18 read 14 at 378", "a 48 left 5 read 14 at 378", "a 54 left 84 read 14 at 378",
              "a 60 left 993 read 14 at 378", "a 60 left 57 read 14 at 378"}},
            {"a:=0\nRepeat\na:=a+1\nb:=a\nc:=b\nd:=c\nIf ((a%9)=0)\nInsert element(list;1)\nc:=a*2\nEnd if\n"
             "Until (a>=50)\nInsert element(list;1)",
             {"a 9 left 986 read 0 at 0", "a 18 left 984 read 0 at 0", "a 27 left 44 read 0 at 0",
              "a 36 left 0 read 9 at 279", "a 45 left 15 read 9 at 279", "a 50 left 0 read 17 at 654"}},
            {"a:=0\nWhile (a<80)\na:=a+1\nb:=a\nIf ((a%8)=0)\nInsert element(list;1)\nEnd if\nEnd while\n"
             "Insert element(list;1)",
             {"a 8 left 991 read 0 at 0", "a 16 left 987 read 0 at 0", "a 24 left 48 read 0 at 0",
              "a 32 left 0 read 8 at 220", "a 40 left 23 read 8 at 220", "a 48 left 0 read 18 at 648",
              "a 56 left 7 read 18 at 648", "a 64 left 0 read 19 at 711", "a 72 left 78 read 19 at 711",
              "a 80 left 987 read 19 at 711", "a 80 left 57 read 19 at 711"}},
            {"a:=0\nWhile (a<80)\na:=a+1\nEnd while\nInsert element(list;1)\nWhile (a<200)\na:=a+1\nb:=a\n"
             "End while\nInsert element(list;1)\nFor ($i;1;150)\na:=a+1\nEnd for\nInsert element(list;1)",
             {"a 80 left 939 read 0 at 0", "a 200 left 878 read 0 at 0", "a 350 left 0 read 40 at 13220"}},
            {"a:=0\nWhile (a<60)\na:=a+1\nIf ((a%2)=0)\nb:=1\nElse\nb:=2\nEnd if\nCase of\n: (a>100)\nb:=3\n"
             ": (a>10)\nb:=4\nElse\nb:=5\nEnd case\nIf ((a%10)=0)\nInsert element(list;1)\nEnd if\nEnd while\n"
             "Insert element(list;1)",
             {"a 10 left 977 read 0 at 0", "a 20 left 973 read 0 at 0", "a 30 left 32 read 0 at 0",
              "a 40 left 0 read 10 at 345", "a 50 left 0 read 14 at 535", "a 60 left 0 read 26 at 1180",
              "a 60 left 0 read 27 at 1240"}},
            {"a:=0\nWhile (a<30)\na:=a+1\nb:=a\nEnd while\nInsert element(list;1)", {"a 30 left 0 read 27 at 459"}, 5},
            {"a:=0\nWhile (a<30)\na:=a+1\nb:=a\nEnd while\nInsert element(list;1)", {"a 30 left 0 read 26 at 455"}, 6},
            {"a:=0\nWhile (a<30)\na:=a+1\nb:=a\nEnd while\nInsert element(list;1)", {"a 30 left 0 read 25 at 450"}, 7},
            {"a:=0\nWhile (a<30)\na:=a+1\nEnd while\nInsert element(list;1)", {"a 30 left 0 read 25 at 450"}, 5},
            {"a:=0\nWhile (a<30)\na:=a+1\nEnd while\nInsert element(list;1)", {"a 30 left 0 read 24 at 444"}, 6},
        };
        for (const Case& c : cases) {
            seen.clear();
            call = 0;
            readings = 0;
            readAt = 0;
            *kernel_cells::yield.yieldsBeforeClock = c.left;
            RunMethodText(c.program);
            EXPECT_EQ(PendingRuntimeError(), 0) << c.program;
            ClearPendingRuntimeError();
            EXPECT_EQ(seen, c.seen) << c.program;
        }
        SetSchedulerClock([] { return now; });
    });
}

// A command called again from its kept walk takes the dispatcher's steps as a call whose walk
// is made anew each time (its body loads the syntax again): at each pass the body sees its
// number, its argument's kept place, its line begun and not yet ended in the log, and
// between two passes the same yields and the same moves of the code epoch.
TEST_F(DecodedCode, ACommandCalledFromItsKeptWalkTakesTheStepsOfAWalkMadeAnew) {
    static std::vector<std::string> seen;
    static bool reload;
    static int32_t begun, ended;
    static uint64_t epoch;
    ASSERT_TRUE(InstallCommandBody(89, [](CommandCall& call, std::span<const int32_t>) {
        const LangValue* a = CommandArgument(call, 1);
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        seen.push_back(std::to_string(call.commandNumber) + "/" + std::to_string(CurrentCommandNumber()) + " place " +
                       std::to_string(a != nullptr && ArgumentPlace(call, 1, a) != nullptr) + " log " +
                       std::to_string(begun) + "/" + std::to_string(ended) + " yields " +
                       std::to_string(1000 - left) + " epoch " + std::to_string(CodeEpoch() - epoch));
        left = 1000;
        epoch = CodeEpoch();
        if (reload) {
            syntax::ResetSyntaxResources();
            ASSERT_TRUE(syntax::LoadSyntaxResource());
        }
    }));
    const DispatcherServices saved = GetDispatcherServices();
    DispatcherServices traced = saved;
    traced.traceCommandBegin = [](int16_t) { ++begun; };
    traced.traceCommandEnd = [](int16_t) { ++ended; };
    SetDispatcherServices(traced);
    fProcesses.Run([] {
        const auto run = [](bool anew) {
            seen.clear();
            reload = anew;
            begun = ended = 0;
            *kernel_cells::yield.yieldsBeforeClock = 1000;
            epoch = CodeEpoch();
            RunMethodText("a:=1\nFor ($i;1;4)\nClear variable(a)\nEnd for\nb:=a");
            EXPECT_EQ(PendingRuntimeError(), 0);
            ClearPendingRuntimeError();
            return seen;
        };
        // The method's first run reads its lines once more than the others.
        run(false);
        const std::vector<std::string> kept = run(false);
        EXPECT_EQ(kept.size(), 4u);
        EXPECT_EQ(kept, run(true));
    });
    SetDispatcherServices(saved);
}

// The document's size, run from its call's kept plan, takes the steps of the call its tokens
// make: at each pass its body runs with the database folder as the default folder, the one
// before it back after it, sees its argument and its call begun and not yet ended in the log,
// and its answer reaches the variable.
TEST_F(DecodedCode, TheDocumentSizeRunFromItsPlanTakesTheStepsOfItsTokensCall) {
    static std::vector<std::string> seen;
    static int32_t begun, ended;
    ASSERT_TRUE(InstallCommandBody(479, [](CommandCall& call, std::span<const int32_t>) {
        const LangValue* a = CommandArgument(call, 1);
        const FolderRef folder = ProcessDefaultFolder();
        seen.push_back("folder " + std::to_string(folder.volume) + "/" + std::to_string(folder.folder) +
                       " argument " + std::to_string(a != nullptr ? a->Kind() : -1) + " " +
                       std::to_string(a != nullptr ? a->U16(kOffTextLength) : -1) + " log " + std::to_string(begun) + "/" +
                       std::to_string(ended) + " count " + std::to_string(call.argumentCount));
        LangValue& result = *call.result;
        result.SetKind(kKindReal);
        result.SetReal(kOffPayload, double(seen.size()));
    }));
    const DispatcherServices saved = GetDispatcherServices();
    DispatcherServices traced = saved;
    traced.traceCommandBegin = [](int16_t) { ++begun; };
    traced.traceCommandEnd = [](int16_t) { ++ended; };
    traced.databaseFolder = [](FolderRef* out) {
        *out = FolderRef{3, 77};
        return true;
    };
    SetDispatcherServices(traced);
    fProcesses.Run([] {
        const auto run = [](bool decoded) {
            UseDecodedLines(decoded);
            seen.clear();
            begun = ended = 0;
            SetProcessDefaultFolder(FolderRef{1, 10});
            RunMethodText("vP:=\"doc\"\nvN:=0\nFor ($i;1;4)\nvS:=Get document size(vP)\nvN:=vN+vS\nEnd for");
            UseDecodedLines(true);
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(ProcessDefaultFolder(), (FolderRef{1, 10}));
            EXPECT_EQ(Real("vN"), 10.0);
            return seen;
        };
        const std::vector<std::string> tokens = run(false);
        EXPECT_EQ(tokens.size(), 4u);
        // The method's first run reads its lines once more than the others.
        run(true);
        EXPECT_EQ(run(true), tokens);
    });
    SetDispatcherServices(saved);
}

// A command of table and field nodes called again from its kept walk takes the steps of a call
// whose walk is made anew each time (its body loads the syntax again): at each pass the body
// sees its number, its arguments, the pending reference (the indexes the pass before left, set
// back to none by a field's node), its line current, locked and running, its call begun and
// not yet ended in the log, and between two passes the same yields and the same moves of the
// code epoch; the error it raises at the third pass ends the method there.
TEST_F(DecodedCode, ACommandOfNodesFromItsKeptWalkTakesTheStepsOfAWalkMadeAnew) {
    static std::vector<std::string> seen;
    static bool reload;
    static int32_t begun, ended, pass;
    static uint64_t epoch;
    auto body = [](CommandCall& call, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        std::string one = std::to_string(call.commandNumber) + "/" + std::to_string(CurrentCommandNumber());
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *call.arguments[i - 1];
            one += " " + std::to_string(a.Kind()) + "." + std::to_string(a.Flags()) + ":" + std::to_string(a.I16(4)) +
                   "/" + std::to_string(a.I16(2));
        }
        taskuser* record = CurrentProcessRecord();
        const MethodCallFrame* frame = CurrentLanguageState().currentFrame;
        one += " pending " + std::to_string(record->pendingScope) + "/" + std::to_string(record->pendingIndex) + "/" +
               std::to_string(record->pendingSecondIndex) + " line " +
               std::to_string(frame == call.frame && frame != nullptr &&
                              (mac::HGetState(frame->code) & mac::kHandleLocked) != 0 &&
                              RunningMethodRef() == int32_t(frame->code)) +
               " log " + std::to_string(begun) + "/" + std::to_string(ended) + " yields " +
               std::to_string(1000 - left) + " epoch " + std::to_string(CodeEpoch() - epoch);
        seen.push_back(one);
        // Indexes a field's node sets back to none at the next pass, and a table's leaves.
        record->pendingIndex = 7;
        record->pendingSecondIndex = 8;
        left = 1000;
        epoch = CodeEpoch();
        if (++pass == 3) SetPendingRuntimeError(kErrSyntax);
        if (reload) {
            syntax::ResetSyntaxResources();
            ASSERT_TRUE(syntax::LoadSyntaxResource());
        }
    };
    // Tables T and U, each of fields L and R.
    const ParserLookupHooks plain = GetParserLookupHooks();
    ParserLookupHooks names = plain;
    names.findTable = [](const uint8_t* name, bool) {
        return name[0] == 1 && name[1] == 'T' ? int16_t(1) : name[0] == 1 && name[1] == 'U' ? int16_t(2) : int16_t(0);
    };
    names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
        *subTable = false;
        if (table < 1 || table > 2 || name[0] != 1) return int16_t(0);
        return name[1] == 'L' ? int16_t(1) : name[1] == 'R' ? int16_t(2) : int16_t(0);
    };
    names.tableCount = [] { return int16_t(2); };
    names.fieldCount = [](int16_t) { return int16_t(2); };
    SetParserLookupHooks(names);
    const DispatcherServices saved = GetDispatcherServices();
    DispatcherServices traced = saved;
    traced.traceCommandBegin = [](int16_t) { ++begun; };
    traced.traceCommandEnd = [](int16_t) { ++ended; };
    struct Case {
        int16_t command;
        const char* line;
    };
    static const Case cases[] = {{68, "Create record([T])"}, {42, "Relate one([T]L)"}, {51, "Next record([U])"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandTraits& traits = CommandTraitsOf(c.command);
        const CommandBody before = InstalledCommandBody(traits.body);
        fProcesses.Run([&c, &traits, &traced, body] {
            ASSERT_TRUE(InstallCommandBody(traits.body, body));
            SetDispatcherServices(traced);
            const auto run = [&c](bool anew) {
                seen.clear();
                reload = anew;
                begun = ended = pass = 0;
                *kernel_cells::yield.yieldsBeforeClock = 1000;
                epoch = CodeEpoch();
                RunMethodText(std::string("a:=1\nFor ($i;1;4)\n") + c.line + "\nEnd for\na:=2");
                EXPECT_EQ(PendingRuntimeError(), kErrSyntax);
                ClearPendingRuntimeError();
                EXPECT_EQ(Real("a"), 1.0);
                return seen;
            };
            // The method's first run reads its lines once more than the others.
            run(false);
            const std::vector<std::string> kept = run(false);
            EXPECT_EQ(kept.size(), 3u);
            EXPECT_EQ(kept, run(true));
        });
        SetDispatcherServices(saved);
        InstallCommandBody(traits.body, before);
    }
    SetParserLookupHooks(plain);
}

// A kept line list whose tokens change between two runs: in place (the
// same handle and size), a line handle replaced, a line turned into a
// control keyword.
TEST_F(DecodedCode, AMethodEditedBetweenTwoRunsRunsItsNewTokens) {
    fProcesses.Run([] {
        std::vector<CodeHandle> codes = {ParseLine("r:=1+2"), ParseLine("s:=r*10"), ParseLine("t:=s")};
        const Handle lines = LineList(codes);
        CallMethod(lines, -3, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(Real("t"), 30.0);
        // The same size and handle, another constant.
        const CodeHandle other = ParseLine("r:=1+5");
        ASSERT_EQ(mac::GetHandleSize(other), mac::GetHandleSize(codes[0]));
        std::memcpy(mac::HandleData(codes[0]), mac::HandleData(other), size_t(mac::GetHandleSize(other)));
        mac::DisposeHandle(other);
        CallMethod(lines, -3, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(Real("t"), 60.0);
        // Another line in the list.
        const CodeHandle replaced = ParseLine("s:=r-1");
        std::memcpy(mac::HandleData(lines) + 4, &replaced, 4);
        mac::DisposeHandle(codes[1]);
        codes[1] = replaced;
        CallMethod(lines, -3, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(Real("t"), 5.0);
        // A line that becomes a condition: the lines after it are skipped.
        const CodeHandle condition = ParseLine("If (r>100)");
        std::memcpy(mac::HandleData(lines) + 4, &condition, 4);
        mac::DisposeHandle(codes[1]);
        codes[1] = condition;
        SetReal("s", 0);
        CallMethod(lines, -3, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(Real("t"), 5.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
        DisposeLineList(lines, codes.size());
    });
}

// A project method whose kept tokens a command changes in place while the
// caller runs: the call after the command runs the new tokens, and so does
// a call from code run from its tokens.
TEST_F(DecodedCode, AMethodACommandEditsWhileItsCallerRunsRunsItsNewTokens) {
    fMethods.Add("Twice", "$0:=$1*2");
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        int16_t count = 0;
        const Handle lines = design::LoadMethodTokens(1, &count);
        ASSERT_EQ(count, -1);
        CodeHandle line = 0;
        std::memcpy(&line, mac::HandleData(lines), 4);
        const CodeHandle other = ParseLine("$0:=$1*3");
        ASSERT_EQ(mac::GetHandleSize(other), mac::GetHandleSize(line));
        std::memcpy(mac::HandleData(line), mac::HandleData(other), size_t(mac::GetHandleSize(other)));
        mac::DisposeHandle(other);
    }));
    fProcesses.Run([] {
        RunMethodText("a:=Twice(5)\nb:=Twice(5)\nInsert element(list;1)\nc:=Twice(5)\nd:=Twice(5)+0");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("a"), 10.0);
        EXPECT_EQ(Real("b"), 10.0);
        EXPECT_EQ(Real("c"), 15.0);
        EXPECT_EQ(Real("d"), 15.0);
    });
}

// A method of numbers whose last line a method it calls edits in place while its calls run
// straight: the calls after the edit run the new tokens, from the tokens and decoded.
TEST_F(DecodedCode, AMethodOfNumbersEditedWhileItsCallsRunStraightRunsItsNewTokens) {
    fMethods.Add("Poke", "Insert element(list;1)\n$0:=0");
    fMethods.Add("Outer", "If ($1>0)\n$0:=Poke+Outer($1-1)\nElse\n$0:=10\nEnd if");
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        int16_t count = 0;
        const Handle lines = design::LoadMethodTokens(2, &count);
        ASSERT_EQ(count, -5);
        CodeHandle line = 0;
        std::memcpy(&line, mac::HandleData(lines) + 3 * 4, 4);
        const CodeHandle other = ParseLine(Real("w") == 0 ? "$0:=10" : "$0:=20");
        ASSERT_EQ(mac::GetHandleSize(other), mac::GetHandleSize(line));
        std::memcpy(mac::HandleData(line), mac::HandleData(other), size_t(mac::GetHandleSize(other)));
        mac::DisposeHandle(other);
    }));
    fProcesses.Run([] {
        for (const bool decoded : {true, false}) {
            UseDecodedLines(decoded);
            // Straight calls of the lines as they were first, then of their edit.
            SetReal("w", 0);
            RunMethodText("a:=Outer(3)\nw:=1\nb:=Outer(3)\nc:=Outer(0)");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("a"), 10.0);
            EXPECT_EQ(Real("b"), 20.0);
            EXPECT_EQ(Real("c"), 20.0);
            SetReal("w", 0);
            RunMethodText("d:=Outer(1)");
            EXPECT_EQ(Real("d"), 10.0);
        }
        UseDecodedLines(true);
    });
}

// A line of a running loop of statements edited by a method the loop calls, then held to its
// new tokens by a deeper call of the loop's method on the same line: the passes after it run
// the new line, from the tokens and decoded.
TEST_F(DecodedCode, ALineOfARunningLoopEditedByAMethodItCallsRunsAsEdited) {
    fMethods.Add("Poke", "If ($1=2)\nInsert element(list;1)\nEnd if\n$0:=0");
    fMethods.Add("Looped", "If ($1>0)\nFor ($i;1;4)\n$0:=Poke($i)+Looped(0)\nw:=w+1\nEnd for\nEnd if\n$0:=0");
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) { RewriteLine(2, 3, "w:=w+7"); }));
    fProcesses.Run([] {
        for (const bool decoded : {true, false}) {
            UseDecodedLines(decoded);
            // Each run edits the line anew: it is put back first.
            RewriteLine(2, 3, "w:=w+1");
            SetReal("w", 0);
            RunMethodText("Looped(1)");
            EXPECT_EQ(PendingRuntimeError(), 0);
            // The first pass adds 1, the three after the edit 7 each.
            EXPECT_EQ(Real("w"), 22.0) << decoded;
        }
        UseDecodedLines(true);
    });
}

// The same kept lines run again after their variables went and came back:
// each record is looked for again.
// A method of decoded statements and Ifs whose lines a command in a method
// it calls turns into a loop while it runs (its deeper call holds them to
// their new tokens): the rest of its walk runs the loop.
TEST_F(DecodedCode, LinesOfARunningMethodTurnedIntoALoopRunAsOne) {
    fMethods.Add("Rewrite", "Insert element(list;1)");
    fMethods.Add("Grow", "If ($1=1)\n$0:=Rewrite\n$0:=Grow(0)\nEnd if\nw:=w+1000\nw:=w+1\nw:=w+10000");
    static int edits;
    edits = 0;
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        ++edits;
        int16_t count = 0;
        design::LoadMethodTokens(2, &count);
        ASSERT_EQ(count, -7);
        for (const auto& [n, text] : {std::pair{4, "Repeat"}, std::pair{6, "Until (w>($1*100))"}})
            RewriteLine(2, n, text);
    }));
    fProcesses.Run([] {
        SetReal("w", 0);
        RunMethodText("Grow(1)");
        EXPECT_EQ(edits, 1);
        EXPECT_EQ(PendingRuntimeError(), 0);
        // The deeper call's loop stops at 1, the first call's goes on to 101.
        EXPECT_EQ(Real("w"), 101.0);
    });
}

TEST_F(DecodedCode, VariablesMadeOrDroppedBetweenLinesAreFoundAgain) {
    fMethods.Add("Bump", "k:=k+1\n$0:=k");
    fProcesses.Run([] {
        VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
        SetReal("k", 0);
        RunMethodText("a:=Bump\nb:=Bump");
        EXPECT_EQ(Real("b"), 2.0);
        DeleteVariable(table, *PName("k"));
        SetReal("k", 10);
        RunMethodText("a:=Bump");
        EXPECT_EQ(Real("a"), 11.0);
        // Other variables come first in the table: the record of k moves in it but stays k's.
        for (const char* name : {"aa", "ab", "ac"}) SetReal(name, 9);
        RunMethodText("a:=Bump");
        EXPECT_EQ(Real("a"), 12.0);
        DeleteVariable(table, *PName("k"));
        SetLong("k", 40);
        RunMethodText("a:=Bump");
        EXPECT_EQ(Real("a"), 41.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

// A command run by a method runs so many other line lists that the cache
// of decoded methods lets them go: each disposed after its run, or all of
// them kept until the command ends, so that the cache lets everything go,
// the running method with it. The method goes on with its lines, which are
// freed when its call ends.
TEST_F(DecodedCode, AMethodTheCacheLetsGoOfWhileItRunsGoesOn) {
    const struct {
        const char* what;
        CommandBody run;
    } commands[] = {
        {"each disposed", [](CommandCall&, std::span<const int32_t>) {
             for (int i = 0; i < 2100; ++i) RunMethodText("w:=w+1");
         }},
        {"all kept", [](CommandCall&, std::span<const int32_t>) {
             std::vector<Handle> kept;
             for (int i = 0; i < 2100; ++i) {
                 kept.push_back(LineList({ParseLine("w:=w+1")}));
                 CallMethod(kept.back(), -1, 0, 0, 0, 0, 0, -1, 0, 0);
             }
             for (const Handle lines : kept) DisposeLineList(lines, 1);
         }},
    };
    for (const auto& command : commands) {
        ASSERT_TRUE(InstallCommandBody(227, command.run));
        fProcesses.Run([&] {
            SetReal("w", 0);
            RunMethodText("a:=1\nInsert element(list;1)\nb:=a+1\nc:=b+w");
            EXPECT_EQ(PendingRuntimeError(), 0) << command.what;
            EXPECT_EQ(Real("w"), 2100.0) << command.what;
            EXPECT_EQ(Real("c"), 2102.0) << command.what;
            // And again, from a fresh cache.
            RunMethodText("a:=1\nInsert element(list;1)\nb:=a+1\nc:=b+w");
            EXPECT_EQ(Real("c"), 4202.0) << command.what;
        });
    }
}

// A line list disposed, and its handle's id given again to a list of other
// lines (of the same count, and with line handles of the same ids): the
// new lines run, whether the old list ran last or others ran since.
TEST_F(DecodedCode, ALineListWhoseHandleIsGivenAgainRunsItsOwnLines) {
    fProcesses.Run([] {
        for (const bool othersBetween : {false, true}) {
            const CodeHandle first = ParseLine("r:=1+2");
            const Handle lines = LineList({first});
            CallMethod(lines, -1, 0, 0, 0, 0, 0, -1, 0, 0);
            EXPECT_EQ(Real("r"), 3.0);
            DisposeLineList(lines, 1);
            if (othersBetween)
                for (int i = 0; i < 100; ++i) RunMethodText("w:=1");
            // The ids come back once the slots' generations have come round.
            Handle again = 0;
            CodeHandle code = 0;
            for (int i = 0; i < 1000 && (again != lines || code != first); ++i) {
                if (again != 0) DisposeLineList(again, 1);
                code = ParseLine("r:=5*7");
                again = LineList({code});
            }
            ASSERT_EQ(again, lines) << othersBetween;
            ASSERT_EQ(code, first) << othersBetween;
            CallMethod(again, -1, 0, 0, 0, 0, 0, -1, 0, 0);
            EXPECT_EQ(Real("r"), 35.0) << othersBetween;
            EXPECT_EQ(PendingRuntimeError(), 0) << othersBetween;
            DisposeLineList(again, 1);
        }
    });
}

// Code run alone, as a query runs its formula for each record: the answers of its tokens,
// run after run, and those of new tokens once the block was rewritten in place, or freed and
// its handle given to other code.
TEST_F(DecodedCode, CodeRunAloneAnswersWhatItsTokensAnswer) {
    fMethods.Add("Twice", "$0:=$1*2");
    fProcesses.Run([] {
        SetReal("x", 3);
        SetLong("n", 7);
        const char* expressions[] = {"x*2+1", "(n%3)=1", "(x<4)&((n%3)=2)", "\"a\"+\"b\"", "Twice(x)+n", "x/0"};
        for (const char* text : expressions) {
            const CodeHandle code = ParseLine(text);
            LangValue expected;
            UseDecodedLines(false);
            RunCode(0, 0, code, false, &expected, 0, 0, 0, -1, 0, nullptr);
            UseDecodedLines(true);
            for (int run = 0; run < 3; ++run) {
                LangValue got;
                RunCodeAlone(code, false, &got, 0);
                EXPECT_EQ(got.Kind(), expected.Kind()) << text;
                if (got.Kind() == kKindText)
                    EXPECT_EQ(test_values::TextOf(got), test_values::TextOf(expected)) << text;
                else
                    EXPECT_EQ(std::memcmp(got.bytes + 1, expected.bytes + 1, 9), 0) << text;
                ClearValue(got);
            }
            ClearValue(expected);
            mac::DisposeHandle(code);
            EXPECT_EQ(PendingRuntimeError(), 0) << text;
        }
        // Rewritten in place with bytes of the same size.
        const CodeHandle code = ParseLine("x+0.25");
        const CodeHandle other = ParseLine("x-0.75");
        ASSERT_EQ(mac::GetHandleSize(code), mac::GetHandleSize(other));
        LangValue v;
        RunCodeAlone(code, false, &v, 0);
        EXPECT_EQ(v.Real(kOffPayload), 3.25);
        std::memcpy(mac::HandleData(code), mac::HandleData(other), size_t(mac::GetHandleSize(code)));
        RunCodeAlone(code, false, &v, 0);
        EXPECT_EQ(v.Real(kOffPayload), 2.25);
        mac::DisposeHandle(other);
        // Freed, and its handle given to other code.
        mac::DisposeHandle(code);
        CodeHandle again = 0;
        for (int i = 0; i < 1000 && again != code; ++i) {
            if (again != 0) mac::DisposeHandle(again);
            again = ParseLine("x*10");
        }
        ASSERT_EQ(again, code);
        RunCodeAlone(again, false, &v, 0);
        EXPECT_EQ(v.Real(kOffPayload), 30.0);
        mac::DisposeHandle(again);
        // As a statement.
        const CodeHandle statement = ParseLine("y:=x+n");
        RunCodeAlone(statement, true, nullptr, 0);
        EXPECT_EQ(Real("y"), 10.0);
        mac::DisposeHandle(statement);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

// Code made ready once and run again and again, as a query tests its formula on each record of a
// walk: each run answers what RunCodeAlone answers of the block's tokens as they are then, after
// they were rewritten in place, with bytes of another size, or while lines run from their tokens.
TEST_F(DecodedCode, CodeRunAgainAndAgainAnswersWhatItsTokensAnswerNow) {
    fProcesses.Run([] {
        SetReal("x", 3);
        SetLong("n", 7);
        const CodeHandle code = ParseLine("x+0.25");
        const CodeHandle same = ParseLine("x-0.75");
        const CodeHandle longer = ParseLine("(x*100)+(n*10)");
        ASSERT_EQ(mac::GetHandleSize(code), mac::GetHandleSize(same));
        CodeAloneRuns runs(code, 0);
        const auto run = [&] {
            LangValue v;
            runs.Evaluate(v);
            EXPECT_EQ(v.Kind(), kKindReal);
            const double answer = v.Real(kOffPayload);
            ClearValue(v);
            return answer;
        };
        EXPECT_EQ(run(), 3.25);
        EXPECT_EQ(run(), 3.25);
        std::memcpy(mac::HandleData(code), mac::HandleData(same), size_t(mac::GetHandleSize(code)));
        EXPECT_EQ(run(), 2.25);
        SetReal("x", 5);
        EXPECT_EQ(run(), 4.25);
        mac::SetHandleSize(code, mac::GetHandleSize(longer));
        std::memcpy(mac::HandleData(code), mac::HandleData(longer), size_t(mac::GetHandleSize(code)));
        EXPECT_EQ(run(), 570.0);
        UseDecodedLines(false);
        EXPECT_EQ(run(), 570.0);
        UseDecodedLines(true);
        SetLong("n", 1);
        EXPECT_EQ(run(), 510.0);
        mac::DisposeHandle(same);
        mac::DisposeHandle(longer);
        mac::DisposeHandle(code);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

// The same, met deep in straight calls of a method of numbers: the calls above it and after
// it find the method again, from their tokens as decoded.
TEST_F(DecodedCode, StraightCallsWhoseMethodTheCacheLetsGoOfGoOn) {
    fMethods.Add("Drop", "Insert element(list;1)\n$0:=w");
    fMethods.Add("Spend", "If ($1<1)\n$0:=Drop-w+1\nElse\n$0:=Spend($1-1)+Spend($1-1)+1\nEnd if");
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) {
        for (int i = 0; i < 2100; ++i) RunMethodText("w:=w+1");
    }));
    fProcesses.Run([] {
        for (const bool decoded : {true, false}) {
            UseDecodedLines(decoded);
            SetReal("w", 0);
            RunMethodText("a:=Spend(2)\nb:=Spend(1)");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("a"), 7.0);
            EXPECT_EQ(Real("b"), 3.0);
            EXPECT_EQ(Real("w"), 6.0 * 2100);
        }
        UseDecodedLines(true);
    });
}

// What a decoded call keeps of its argument walk holds for its own command
// and while the syntax it was found in stays loaded: a syntax let go, or
// loaded again, leaves it to be found anew. The form given the generation its
// caller read answers as the one reading it.
TEST(KeptArgumentWalk, HoldsForItsCommandWhileItsSyntaxStaysLoaded) {
    RecordedWalk walk;
    const auto kept = [&walk](int16_t command) {
        const bool answer = WalkKeptFor(walk, command);
        EXPECT_EQ(WalkKeptFor(walk, command, syntax::SyntaxGeneration()), answer) << command;
        return answer;
    };
    ASSERT_TRUE(syntax::LoadSyntaxResource());
    EXPECT_FALSE(EntryKeptFor(walk, 12));
    walk.recorded = true;
    walk.command = 12;
    walk.generation = syntax::SyntaxGeneration();
    EXPECT_FALSE(kept(12));  // recorded, but no entry
    walk.recorded = false;
    walk.entry = syntax::SyntaxEntryFor(12);
    ASSERT_NE(walk.entry, nullptr);
    EXPECT_TRUE(EntryKeptFor(walk, 12));
    EXPECT_FALSE(EntryKeptFor(walk, 13));
    EXPECT_FALSE(kept(12));  // the entry alone: no walk recorded
    walk.recorded = true;
    EXPECT_TRUE(kept(12));
    EXPECT_FALSE(kept(13));
    syntax::ResetSyntaxResources();
    EXPECT_FALSE(EntryKeptFor(walk, 12));
    EXPECT_FALSE(kept(12));
    ASSERT_TRUE(syntax::LoadSyntaxResource());
    EXPECT_FALSE(kept(12));
    syntax::ResetSyntaxResources();
}

}  // namespace
}  // namespace interpreter_test
