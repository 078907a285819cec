// The flat walk: a scanned method's lines made into one list of steps once,
// quick lines among them, and run as the scanned walk runs the lines.
//
// While only quick steps run, nothing else can change what the walk tests at
// each line's start (a pending error, an abort, a line changed, a debugger
// hook, the tables of the process): those tests are made again only once
// something else ran, a line as before or a yield that gave the processor up.
#include "language/interpreter/FlatCode.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <memory>

#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/TableEntries.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/DecodedProgram.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/LineWalk.h"
#include "language/interpreter/QuickLines.h"
#include "language/values/DeclaredKinds.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "platform/fiber/Fiber.h"
#include "platform/toolbox/BlockChanges.h"

namespace lang {

namespace flat {
namespace {

// ---- making the steps

// Of a kVariableModK's c: its remainder stays whole when the target three steps on holds a
// declared longint, or whatever the target holds.
inline constexpr uint8_t kWholeIntoLongint = 1;
inline constexpr uint8_t kAlwaysWhole = 2;

class Maker {
public:
    Maker(MethodLines& l, Program& p) : fL(l), fP(p) {}

    void Make() {
        const int32_t count = fL.Count();
        fP.count = count;
        fP.starts.reserve(size_t(count) + 1);
        for (int32_t n = 1; n <= count; ++n) Line(n);
        fP.starts.push_back(int32_t(fP.steps.size()));
        Add({.op = Op::kExit});
        // Lines are known by their steps now.
        for (const Fix& fix : fFixes) {
            Step& s = fP.steps[size_t(fix.step)];
            (fix.other ? s.other : s.next) = fP.Start(fix.line);
        }
        for (int32_t n = 1; n <= count;) n += DeclarationRuns(n);
        KeepSlotsAcrossCommands();
        // Another statement than a call keeps only slots: with none, its checks would be all it did.
        const bool straight =
            std::none_of(fP.slots.begin(), fP.slots.end(), [](const Slot& slot) { return slot.Dereference(); });
        fP.keepsOverCalls = straight && (fP.fields.empty() || !fP.slots.empty());
        fP.keepsOverStatements = straight && !fP.slots.empty();
        const auto plain = [&](int32_t at) {
            return at >= 0 && size_t(at) < fP.steps.size() && fP.steps[size_t(at)].op == Op::kLine &&
                   fP.steps[size_t(at)].other == 0;
        };
        // A loop's end, its yields counted and no value function called.
        const auto counted = [&](int32_t at) {
            return at >= 0 && size_t(at) < fP.steps.size() && fP.steps[size_t(at)].op == Op::kLine &&
                   fP.steps[size_t(at)].other != 0 && fP.steps[size_t(at)].x == 0;
        };
        // A quick branch's test going to the next branch passes its kArm, which a clean run
        // passes when it calls no value function.
        for (Step& s : fP.steps)
            if (s.op == Op::kCaseTest && size_t(s.other) < fP.steps.size() &&
                fP.steps[size_t(s.other)].op == Op::kArm && fP.steps[size_t(s.other)].x == 0)
                ++s.other;
        for (Step& s : fP.steps)
            s.plain = (s.plain & (kOnlyDeclaredLeft | kIndexLeft)) | (plain(s.next) ? 1u : 0u) |
                      (plain(s.other) ? 2u : 0u) | (counted(s.next) ? 16u : 0u) | (counted(s.other) ? 32u : 0u);
    }

private:
    struct Fix {
        int32_t step;
        int32_t line;
        bool other;
    };

    int32_t Add(const Step& s) {
        fP.steps.push_back(s);
        return int32_t(fP.steps.size() - 1);
    }
    int32_t Here() const { return int32_t(fP.steps.size()); }
    void NextToLine(int32_t step, int32_t line) { fFixes.push_back({step, line, false}); }
    // A step of line ln going to line x's start (next, once lines are known by their steps).
    int32_t Goto(int16_t ln, int32_t x) {
        const int32_t step = Add({.op = Op::kGoto, .line = ln, .x = x});
        NextToLine(step, x);
        return step;
    }
    void OtherToLine(int32_t step, int32_t line) { fFixes.push_back({step, line, true}); }

    // The quick steps of line n's statement or condition (AddQuick gives them the step a
    // failure bails out to); false when the line has none.
    bool Quick(int32_t n, bool statement, std::vector<Step>& out) {
        const DecodedLine& line = fL.Line(n);
        return statement ? quick::ReadStatement(fP, line, out) : quick::ReadCondition(fP, line, out);
    }

    // A statement that adds a whole constant to the variable it assigns: its first step
    // does the three steps' work at once when the variable holds a longint.
    void Bump(std::vector<Step>& steps) const {
        if (steps.size() != 3 || steps[0].op != Op::kVariable || steps[2].op != Op::kStoreVariable ||
            (steps[1].op != Op::kAddK && steps[1].op != Op::kSubK) || steps[0].x != steps[2].x ||
            steps[0].a != steps[1].a || steps[0].a != steps[2].a || fP.slots[size_t(steps[0].x)].Dereference())
            return;
        const decoded::Number& c = fP.constants[size_t(steps[1].x)];
        if (c.kind != kKindLongint && !(c.kind == kKindReal && c.b)) return;
        // A whole real's value is in i, within the longints' range, so that its negation is too.
        if (c.kind == kKindLongint && steps[1].op == Op::kSubK && c.i == INT32_MIN) return;
        steps[0].op = Op::kBumpVariable;
        steps[0].other = steps[1].op == Op::kSubK ? -c.i : c.i;
        // A real's sum is one the store rounds, and only a declared longint takes a real.
        steps[0].negate = c.kind == kKindReal;
    }

    // "v:=(v*m)+k" (or minus k) and "v:=v\d" of a variable named alone and whole constants: its
    // first step does the steps' work at once when the variable holds a longint (declared, when
    // the value is a real: only a declared longint takes one). A product of m within 2^20 and a
    // 32-bit longint is exact in a real, and so is its sum with k: rounded into the longint, it
    // is the wrapped sum of the whole numbers.
    void Scale(std::vector<Step>& steps) const {
        const auto whole = [&](const Step& step) {
            const decoded::Number& c = fP.constants[size_t(step.x)];
            return c.kind == kKindLongint || (c.kind == kKindReal && c.b);
        };
        const size_t n = steps.size();
        if ((n != 3 && n != 4) || steps[0].op != Op::kVariable || steps[n - 1].op != Op::kStoreVariable ||
            steps[0].x != steps[n - 1].x || fP.slots[size_t(steps[0].x)].Dereference())
            return;
        for (const Step& step : steps)
            if (step.a != 0) return;
        if (n == 3) {
            if (steps[1].op != Op::kFoldConstant || steps[1].fold != kOpBackslash) return;
            const decoded::Number& d = fP.constants[size_t(steps[1].x)];
            if (d.kind != kKindReal || !d.b || d.i == 0) return;
            steps[0].op = Op::kDivideVariable;
            steps[0].other = d.i;
            steps[0].b = d.i > 1 && std::has_single_bit(uint32_t(d.i)) ? uint8_t(std::countr_zero(uint32_t(d.i))) : 0;
            return;
        }
        if (steps[1].op != Op::kMulK || (steps[2].op != Op::kAddK && steps[2].op != Op::kSubK) || !whole(steps[1]) ||
            !whole(steps[2]))
            return;
        const decoded::Number& m = fP.constants[size_t(steps[1].x)];
        const decoded::Number& k = fP.constants[size_t(steps[2].x)];
        if (m.i < -(1 << 20) || m.i > (1 << 20) || (steps[2].op == Op::kSubK && k.i == INT32_MIN)) return;
        steps[0].op = Op::kScaleVariable;
        steps[0].other = steps[2].op == Op::kSubK ? -k.i : k.i;
        steps[0].b = uint8_t((m.kind == kKindReal ? 1 : 0) | (k.kind == kKindReal ? 2 : 0));
    }

    // A kCompareAlone before the test step its own for that test (op).
    void AloneBefore(int32_t test, Op op) {
        if (fP.steps[size_t(test) - 2].op == Op::kCompareAlone) fP.steps[size_t(test) - 2].op = op;
    }

    // A parameter alone, the whole of an If's or a Case of branch's condition: its step answers
    // the test after it.
    static void ParameterTest(std::vector<Step>& steps) {
        if (steps.size() == 1 && steps[0].op == Op::kParameter && steps[0].a == 0) steps[0].op = Op::kParameterTest;
    }

    // Whether the steps from..to (not included) read and write no register below low.
    static bool AboveRegisters(const std::vector<Step>& steps, size_t from, size_t to, uint8_t low) {
        for (size_t k = from; k < to; ++k) {
            const Step& m = steps[k];
            const bool readsB = m.op == Op::kElement || m.op == Op::kElement2 || m.op == Op::kFold ||
                                (m.op >= Op::kAddR && m.op <= Op::kModV && (int32_t(m.op) - int32_t(Op::kAddR)) % 3 == 0);
            if (m.a < low || (readsB && m.b < low) || (m.op == Op::kElement2 && m.c < low)) return false;
        }
        return true;
    }

    // "v:=v+(...)" of a variable v named alone: its read dropped, and the sum's step given v to
    // read once the rest is folded (the rest reads no register of v's, and no read of a
    // variable alone leaves a statement's end anything but its declared flag, which the
    // store's own read sets; a read through a pointer leaves its variable's scope and no
    // index pending, as the store through the same pointer leaves them).
    void Accumulate(std::vector<Step>& steps) const {
        AccumulateInto(steps, Op::kVariable, Op::kStoreVariable, Op::kAccumulate);
    }

    // "[T]f:=$x": the parameter's step gives a text to an alpha field itself.
    static void TextIntoField(std::vector<Step>& steps) {
        if (steps.size() == 2 && steps[0].op == Op::kParameter && steps[0].a == 0 &&
            steps[1].op == Op::kStoreField && steps[1].a == 0)
            steps[0].op = Op::kParameterToField;
    }

    // "[T]f:=[T]f+(...)" of a number field: the same, the field read by the sum's step (the rest
    // changes no field, and a field's read leaves the line's state as it was).
    void AccumulateField(std::vector<Step>& steps) const {
        AccumulateInto(steps, Op::kField, Op::kStoreField, Op::kAccumulateField);
    }

    // A line whose first step reads (by read) what its last stores (by store), a sum just
    // before the store: the read dropped and the sum made to read, add and store at once.
    void AccumulateInto(std::vector<Step>& steps, Op read, Op store, Op accumulate) const {
        const size_t n = steps.size();
        if (n < 4 || steps[0].op != read || steps[0].a != 0 || steps[n - 1].op != store || steps[n - 1].a != 0 ||
            steps[n - 1].x != steps[0].x || steps[n - 2].op != Op::kAddR || steps[n - 2].a != 0 ||
            steps[n - 2].b == 0 || !AboveRegisters(steps, 1, n - 2, 1))
            return;
        steps[n - 2].op = accumulate;
        steps[n - 2].x = steps[0].x;
        steps.erase(steps.begin());
    }

    // "a{v}:=a{v}+(...)" of an array of one dimension at a variable named alone: the element's
    // read (at the target's index, read first) dropped, and the sum's step given the element to
    // read, add to and store at once (the rest reads and writes neither index's register, and
    // the store's end leaves its own index and flag whatever the reads noted).
    void AccumulateElement(std::vector<Step>& steps) const {
        const size_t n = steps.size();
        if (n < 6 || steps[0].op != Op::kVariable || steps[0].a != 0 || steps[1].op != Op::kVariable ||
            steps[1].a != 1 || steps[1].x != steps[0].x || steps[2].op != Op::kElement || steps[2].a != 1 ||
            steps[2].b != 1 || steps[n - 1].op != Op::kStoreElement || steps[n - 1].a != 1 || steps[n - 1].b != 0 ||
            steps[n - 1].x != steps[2].x || steps[n - 2].op != Op::kAddR || steps[n - 2].a != 1 ||
            steps[n - 2].b < 2 || !AboveRegisters(steps, 3, n - 2, 2))
            return;
        steps[n - 2].op = Op::kAccumulateElement;
        steps[n - 2].x = steps[2].x;
        steps[n - 2].c = 0;
        steps.erase(steps.begin() + 1, steps.begin() + 3);
        // The index a variable named alone holds: its read made by the sum's step too.
        if (!fP.slots[size_t(steps[0].x)].Dereference()) {
            steps[n - 4].op = Op::kAccumulateElementAtVariable;
            steps[n - 4].other = steps[0].x;
            steps.erase(steps.begin());
        }
    }

    // A variable compared with a constant or another variable in a condition (or among a
    // statement's terms: condition false): the variable's step compares the two at once when
    // both are longints.
    void Compare(std::vector<Step>& steps, bool condition = true) const {
        for (size_t k = 0; k + 1 < steps.size(); ++k) CompareAt(steps[k], steps[k + 1]);
        // A variable taken modulo a whole constant, then compared with a whole constant.
        for (size_t k = 0; k + 2 < steps.size(); ++k) {
            Step& read = steps[k];
            const Step& modulo = steps[k + 1];
            if (read.op != Op::kVariable || modulo.op != Op::kModK || modulo.a != read.a ||
                fP.slots[size_t(read.x)].Dereference())
                continue;
            const decoded::Number& m = fP.constants[size_t(modulo.x)];
            const Op op = steps[k + 2].op;
            if (m.kind != kKindReal || !m.b || op < Op::kLtR || op > Op::kGeV ||
                (int32_t(op) - int32_t(Op::kAddR)) % 3 != 1)
                continue;
            CompareAt(read, steps[k + 2]);
            if (read.op != Op::kCompareVariable) continue;
            read.op = Op::kCompareRemainder;
            fP.comparesWholes = true;
            // A power of two's remainder is taken from the low bits.
            read.negate = m.i > 1 && std::has_single_bit(uint32_t(m.i));
        }
        // The whole condition, its test made next: the compare answers the test at once.
        if (condition && steps.size() == 2 && steps[0].op == Op::kCompareVariable) steps[0].op = Op::kCompareAlone;
    }
    void CompareAt(Step& read, const Step& compare) const {
        if (read.op != Op::kVariable || compare.a != read.a || compare.op < Op::kLtR || compare.op > Op::kGeV ||
            fP.slots[size_t(read.x)].Dereference())
            return;
        const int32_t at = int32_t(compare.op) - int32_t(Op::kAddR);
        const int32_t source = at % 3;
        if (source == 0) return;
        if (source == 1) {
            const decoded::Number& c = fP.constants[size_t(compare.x)];
            if (c.kind != kKindLongint && !(c.kind == kKindReal && c.b)) return;
        } else if (fP.slots[size_t(compare.x)].Dereference()) {
            return;
        }
        read.op = Op::kCompareVariable;
        read.fold = kNumberOperators[at / 3];
        // The answers when the variable is below, equal to or above the other, as bits 0 to 2.
        read.c = 0;
        for (int32_t order = 0; order < 3; ++order) {
            bool answer = false;
            CompareLongints(read.fold, order - 1, 0, answer);
            if (answer) read.c = uint8_t(read.c | (1u << order));
        }
        read.b = uint8_t(source);
        // A whole real compared for equality or order meets the tolerance, known only as it runs.
        if (source == 1 && fP.constants[size_t(compare.x)].kind == kKindReal && read.fold != kOpLessOrEqual &&
            read.fold != kOpGreaterOrEqual) {
            read.b = 3;
            fP.comparesWholes = true;
        }
        read.other = compare.x;
    }

    // "a{v}{w}:=(...)" of a two-dimensional array at two variables named alone (slots below 256):
    // their reads dropped, and the store given their slots to read (the value reads and writes
    // neither index's register, and the store's end leaves its own indexes and flag whatever the
    // reads noted).
    void StoreElement2AtVariables(std::vector<Step>& steps) const {
        const size_t n = steps.size();
        if (n < 4 || steps[0].op != Op::kVariable || steps[0].a != 0 || steps[1].op != Op::kVariable ||
            steps[1].a != 1 || steps[n - 1].op != Op::kStoreElement2 || steps[n - 1].b != 0 || steps[n - 1].c != 1 ||
            steps[n - 1].a < 2 || steps[0].x > UINT8_MAX || steps[1].x > UINT8_MAX ||
            fP.slots[size_t(steps[0].x)].Dereference() || fP.slots[size_t(steps[1].x)].Dereference() ||
            !AboveRegisters(steps, 2, n - 1, 2))
            return;
        steps[n - 1].op = Op::kStoreElement2AtVariables;
        steps[n - 1].b = uint8_t(steps[0].x);
        steps[n - 1].c = uint8_t(steps[1].x);
        steps.erase(steps.begin(), steps.begin() + 2);
    }
    // "a{v}:=(...)" of an array of one dimension at a variable named alone: its read dropped, and
    // the store given its slot to read (as above).
    void StoreElementAtVariable(std::vector<Step>& steps) const {
        const size_t n = steps.size();
        if (n < 3 || steps[0].op != Op::kVariable || steps[0].a != 0 || steps[n - 1].op != Op::kStoreElement ||
            steps[n - 1].b != 0 || steps[n - 1].a < 1 || fP.slots[size_t(steps[0].x)].Dereference() ||
            !AboveRegisters(steps, 1, n - 1, 1))
            return;
        for (size_t k = 1; k + 1 < n; ++k)
            if (steps[k].op == Op::kAccumulateElement) return;  // it reads the index's register
        steps[n - 1].op = Op::kStoreElementAtVariable;
        steps[n - 1].other = steps[0].x;
        steps.erase(steps.begin());
    }
    static bool StoresElement(const Step& s) {
        return s.op == Op::kStoreElement || s.op == Op::kStoreElement2 || s.op == Op::kStoreElement2AtVariables ||
               s.op == Op::kStoreElementAtVariable;
    }

    // Of a variable taken modulo a whole constant (its step k, the remainder's register a) whose
    // sum is stored at once into a declared longint named by the step three on: kWholeIntoLongint
    // (0: none), that target's kind then deciding. A whole remainder leaves the same 32 bits
    // there as the real one would: added to a register, or multiplied by one and added to the
    // target itself (the remainder below 2^20, so that the real product and sum are exact).
    // Added to an element and stored there, or stored there alone, it always does (kAlwaysWhole):
    // a real element's sum is the same real, a longint's or an integer's the same 32 or 16 bits.
    uint8_t WholeRemainderTarget(const std::vector<Step>& steps, size_t k, int32_t modulus) const {
        const uint8_t a = steps[k].a;
        const size_t n = steps.size();
        const auto sumOf = [&](size_t at, uint8_t operand) {
            return at < n && (steps[at].op == Op::kAddR || steps[at].op == Op::kAccumulate) && steps[at].b == operand;
        };
        if (sumOf(k + 2, a) && k + 3 < n && steps[k + 3].op == Op::kStoreVariable && steps[k + 3].a == steps[k + 2].a &&
            !fP.slots[size_t(steps[k + 3].x)].Dereference())
            return kWholeIntoLongint;
        if (k + 2 < n && (steps[k + 2].op == Op::kAccumulateElement || steps[k + 2].op == Op::kAccumulateElementAtVariable) &&
            steps[k + 2].b == a)
            return kAlwaysWhole;
        if (k + 2 < n && StoresElement(steps[k + 2]) && steps[k + 2].a == a) return kAlwaysWhole;
        if (k + 4 < n && steps[k + 2].op == Op::kMulR && steps[k + 2].b == a && steps[k + 3].op == Op::kAccumulate &&
            steps[k + 3].b == steps[k + 2].a && steps[k + 4].op == Op::kStoreVariable &&
            !fP.slots[size_t(steps[k + 3].x)].Dereference() && modulus > -(1 << 20) && modulus < (1 << 20))
            return kWholeIntoLongint;
        return 0;
    }

    void AddQuick(std::vector<Step>& steps, int16_t n, int32_t bail) {
        // A variable read to be taken modulo a whole constant: both in its step.
        for (size_t k = 0; k + 1 < steps.size(); ++k)
            if (steps[k].op == Op::kVariable && steps[k + 1].op == Op::kModK && steps[k].a == steps[k + 1].a &&
                !fP.slots[size_t(steps[k].x)].Dereference()) {
                const decoded::Number& c = fP.constants[size_t(steps[k + 1].x)];
                if (c.kind == kKindReal && c.b) {
                    steps[k].op = Op::kVariableModK;
                    steps[k].other = c.i;
                    steps[k].c = WholeRemainderTarget(steps, k, c.i);
                }
            }
        // "v:=v+(w%k)", the remainder left whole when v is a declared longint: the line in the
        // remainder's step.
        if (steps.size() == 4 && steps[0].op == Op::kVariableModK && steps[0].c == kWholeIntoLongint &&
            steps[2].op == Op::kAccumulate && steps[2].b == steps[0].a && steps[3].op == Op::kStoreVariable &&
            steps[3].x == steps[2].x)
            steps[0].op = Op::kAccumulateRemainder;
        // "v:=w%k" and "v:=(w%k)+c" (or minus c) of a whole c, v a declared longint named alone: the
        // line in the remainder's step. The real remainder and its sum with c are whole and exact,
        // and rounded into v they are the 32-bit remainder and sum.
        if ((steps.size() == 3 || steps.size() == 4) && steps[0].op == Op::kVariableModK && steps[0].a == 0 &&
            steps[1].op == Op::kModK && steps.back().op == Op::kStoreVariable && steps.back().a == 0 &&
            !fP.slots[size_t(steps.back().x)].Dereference()) {
            const bool sum = steps.size() == 4;
            const Step& c = steps[2];
            const decoded::Number* k = sum ? &fP.constants[size_t(c.x)] : nullptr;
            if (!sum || ((c.op == Op::kAddK || c.op == Op::kSubK) && c.a == 0 &&
                         (k->kind == kKindLongint || (k->kind == kKindReal && k->b)))) {
                steps[0].op = Op::kStoreRemainder;
                steps[0].b = sum ? 1 : 0;
                steps[0].negate = sum && c.op == Op::kSubK;
            }
        }
        // A register taken modulo a whole constant and stored into an element at once: its
        // remainder left whole, as above.
        for (size_t k = 0; k + 1 < steps.size(); ++k)
            if (steps[k].op == Op::kModK && fP.constants[size_t(steps[k].x)].kind == kKindReal &&
                fP.constants[size_t(steps[k].x)].b && StoresElement(steps[k + 1]) && steps[k + 1].a == steps[k].a)
                steps[k].op = Op::kWholeModK;
        // A variable read to be moved, multiplied or divided by a real constant: both in its step.
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
            const Op op = steps[k + 1].op;
            if (steps[k].op == Op::kVariable &&
                (op == Op::kAddK || op == Op::kSubK || op == Op::kMulK || op == Op::kDivK) &&
                steps[k].a == steps[k + 1].a && !fP.slots[size_t(steps[k].x)].Dereference() &&
                fP.constants[size_t(steps[k + 1].x)].kind == kKindReal) {
                const bool moved = op == Op::kAddK || op == Op::kSubK;
                steps[k].op = moved ? Op::kVariableMovedByK : Op::kVariableScaledByK;
                steps[k].other = steps[k + 1].x;
                steps[k].negate = op == Op::kSubK || op == Op::kDivK;
            }
        }
        // A variable added to, taken from or multiplied by another: both in the first step.
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
            const Op op = steps[k + 1].op;
            if (steps[k].op == Op::kVariable && (op == Op::kAddV || op == Op::kSubV || op == Op::kMulV) &&
                steps[k + 1].a == steps[k].a && !fP.slots[size_t(steps[k].x)].Dereference() &&
                !fP.slots[size_t(steps[k + 1].x)].Dereference()) {
                steps[k].op = Op::kVariableWithVariable;
                steps[k].other = steps[k + 1].x;
                steps[k].fold = op == Op::kAddV ? kOpPlus : op == Op::kSubV ? kOpMinus : kOpTimes;
            }
        }
        // A variable given to the square root or an elementary function: both in its step.
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
            const Step& call = steps[k + 1];
            if (steps[k].op == Op::kVariable && call.op == Op::kFunction && call.a == steps[k].a &&
                (call.x == kSquareRootCommand || (call.x >= kSineCommand && call.x <= kLogarithmCommand)) &&
                !fP.slots[size_t(steps[k].x)].Dereference()) {
                steps[k].op = Op::kFunctionOfVariable;
                steps[k].fold = call.x == kSquareRootCommand ? 1 : 0;
            }
        }
        // A parameter taken apart as a date by a value function: both in its step.
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
            const Step& call = steps[k + 1];
            if (steps[k].op == Op::kParameter && call.op == Op::kFunction && call.a == steps[k].a &&
                quick::QuickFunctionTakesDate(int16_t(call.x)) && call.x != kAddToDateCommand)
                steps[k].op = Op::kDatePartOfParameter;
        }
        // The integer division by a whole constant other than zero: a longint's in its step.
        for (Step& s : steps)
            if (s.op == Op::kFoldConstant && s.fold == kOpBackslash) {
                const decoded::Number& c = fP.constants[size_t(s.x)];
                if (c.kind == kKindReal && c.b && c.i != 0) {
                    s.op = Op::kWholeDivK;
                    s.other = c.i;
                }
            }
        // An element read at the index a variable holds: both in its step.
        for (size_t k = 0; k + 1 < steps.size(); ++k)
            if (steps[k].op == Op::kVariable && steps[k + 1].op == Op::kElement && steps[k + 1].a == steps[k].a &&
                steps[k + 1].b == steps[k].a && !fP.slots[size_t(steps[k].x)].Dereference()) {
                steps[k].op = Op::kElementOfVariable;
                steps[k].other = steps[k + 1].x;
            }
        // An element of a two-dimensional array read at the indexes two variables hold: the three
        // in the first step.
        for (size_t k = 0; k + 2 < steps.size(); ++k)
            if (steps[k].op == Op::kVariable && steps[k + 1].op == Op::kVariable && steps[k + 2].op == Op::kElement2 &&
                steps[k + 1].a == steps[k].a + 1 && steps[k + 2].a == steps[k].a && steps[k + 2].b == steps[k].a &&
                steps[k + 2].c == steps[k + 1].a && !fP.slots[size_t(steps[k].x)].Dereference() &&
                !fP.slots[size_t(steps[k + 1].x)].Dereference())
                steps[k].op = Op::kElement2OfVariables;
        for (Step& s : steps) {
            s.line = n;
            s.bail = bail;
            s.code = fL.Line(n).code;
            Add(s);
        }
    }
    // What a line's quick steps, as they run, leave its end besides the last read's declared
    // flag: nothing (kOnlyDeclaredLeft), the last element's index (kIndexLeft), or anything (0),
    // when a step notes a scope (its variable read through a pointer) or makes a yield.
    uint32_t LeftToEnd(const std::vector<Step>& steps) const {
        const auto straight = [&](int32_t x) { return !fP.slots[size_t(x)].Dereference(); };
        bool elements = false;
        for (const Step& s : steps) {
            switch (s.op) {
                case Op::kConstant:
                case Op::kParameter:
                case Op::kParameterTest:
                case Op::kParameterToField:
                case Op::kNegate:
                case Op::kFold:
                case Op::kFoldConstant:
                case Op::kModK:
                case Op::kWholeModK:
                case Op::kWholeDivK:
                case Op::kField:
                case Op::kStoreParameter:
                case Op::kStoreField:
                case Op::kStoreElement:
                case Op::kStoreElement2:
                case Op::kAccumulateField:
                case Op::kAccumulateElement:
                case Op::kStoreElement2AtVariables:
                case Op::kStoreElementAtVariable:
                case Op::kAccumulateElementAtVariable:
                // A store (and the read it makes of its target) leaves what a fresh line leaves
                // but its target's scope, through a pointer or not.
                case Op::kStoreVariable:
                case Op::kAccumulate: break;
                case Op::kVariable:
                case Op::kBumpVariable:
                case Op::kScaleVariable:
                case Op::kDivideVariable:
                case Op::kVariableModK:
                case Op::kAccumulateRemainder:
                case Op::kStoreRemainder:
                case Op::kVariableMovedByK:
                case Op::kVariableScaledByK:
                case Op::kFunctionOfVariable:
                    if (!straight(s.x)) return 0;
                    break;
                case Op::kCompareVariable:
                case Op::kCompareAlone:
                case Op::kCompareAloneWhile:
                case Op::kCompareAloneUntil:
                case Op::kCompareRemainder:
                    if (!straight(s.x) || (s.b == 2 && !straight(s.other))) return 0;
                    break;
                case Op::kElement:
                case Op::kElement2:
                    if (!straight(s.x)) return 0;
                    elements = true;
                    break;
                case Op::kElementOfVariable:
                    if (!straight(s.x) || !straight(s.other)) return 0;
                    elements = true;
                    break;
                case Op::kVariableWithVariable:
                    if (!straight(s.x) || !straight(s.other)) return 0;
                    break;
                case Op::kElement2OfVariables:
                    // Its two variables' steps follow it, and are seen as themselves.
                    if (!straight(s.x)) return 0;
                    break;
                default:
                    // The number operators' steps, of a register, a constant or a variable.
                    if (s.op < Op::kAddR || s.op > Op::kModV) return 0;
                    if ((int32_t(s.op) - int32_t(Op::kAddR)) % 3 == 2 && !straight(s.x)) return 0;
                    break;
            }
        }
        return elements ? kIndexLeft : kOnlyDeclaredLeft;
    }

    // The value functions and declarations among a line's quick steps: each yields after its call
    // (Position's step after its Characters' too).
    static int32_t FunctionsIn(const std::vector<Step>& steps) {
        int32_t calls = 0;
        for (const Step& s : steps) {
            if (s.op == Op::kFunction || s.op == Op::kDeclare || s.op == Op::kTextLength ||
                s.op == Op::kSelectionCount || s.op == Op::kAppendCharacter || s.op == Op::kStoreText)
                ++calls;
            if (s.op == Op::kTextPosition) calls += 1 + s.b;
        }
        return calls;
    }

    void Line(int32_t n) {
        const DecodedLine& line = fL.Line(n);
        const int16_t ln = int16_t(n);
        fP.starts.push_back(Here());
        const int32_t start = Add({.op = Op::kLine, .line = ln});
        std::vector<Step> quick;
        switch (line.keyword) {
            case tkEnd:
            case tkEndIf:
            case tkEndCase:
            case tkComment: NextToLine(Add({.op = Op::kNothing, .line = ln}), n + 1); break;
            case tkElse:
            case tkCaseBranch: Goto(ln, line.jump); break;
            case tkEndWhile: {
                // The While whose End while this is: its pass starts again at its line's start.
                Step step{.op = Op::kEndWhile, .line = ln, .other = -1};
                for (const Loop& loop : fWhiles)
                    if (loop.end == n) step.other = loop.start;
                const int32_t endWhile = Add(step);
                if (step.other > 0) NextToLine(endWhile, step.other);
                break;
            }
            case tkRepeat:
                fRepeats.push_back(n);
                Add({.op = Op::kRepeat, .line = ln});
                break;
            case tkFor:
                Add({.op = Op::kFor, .line = ln});
                if (line.jump > n && line.jump <= fL.Count())
                    fCounters.push_back({line.jump, quick::ReadForCounter(fP, line), n + 1});
                break;
            case tkEndFor: {
                // The counter of the For whose End for this is, for the End for moved in its slot.
                Step step{.op = Op::kEndFor, .line = ln, .x = -1};
                for (const Counter& counter : fCounters)
                    if (counter.endFor == n) step.x = counter.slot, step.other = counter.returnLine;
                const int32_t endFor = Add(step);
                if (step.x >= 0) NextToLine(endFor, step.other);
                break;
            }
            case tkCaseOf: CaseOf(n); break;
            case tkIf:
            case tkWhile: {
                const bool loop = line.keyword == tkWhile;
                if (loop && line.jump > n + 1 && line.jump <= fL.Count() + 1) fWhiles.push_back({line.jump - 1, n});
                if (Quick(n, false, quick)) {
                    Compare(quick);
                    if (!loop) ParameterTest(quick);
                    const int32_t bail = Here() + int32_t(quick.size()) + 1;
                    AddQuick(quick, ln, bail);
                    const int32_t test = Add({.op = loop ? Op::kWhileTest : Op::kIfTest,
                                              .line = ln,
                                              .bail = bail,
                                              .code = line.code,
                                              .plain = LeftToEnd(quick)});
                    NextToLine(test, n + 1);
                    OtherToLine(test, line.jump);
                    if (loop) AloneBefore(test, Op::kCompareAloneWhile);
                }
                Add({.op = loop ? Op::kWhile : Op::kIf, .line = ln, .x = line.jump});
                break;
            }
            case tkUntil: {
                // The Repeat these lines nest it in, whose next pass starts at the line after it.
                const int32_t repeat = fRepeats.empty() ? -1 : fRepeats.back();
                if (!fRepeats.empty()) fRepeats.pop_back();
                if (Quick(n, false, quick)) {
                    Compare(quick);
                    const int32_t bail = Here() + int32_t(quick.size()) + 2;
                    Add({.op = Op::kUntilOpen, .line = ln});
                    AddQuick(quick, ln, bail);
                    const int32_t test = Add({.op = Op::kUntilTest,
                                              .line = ln,
                                              .x = repeat,
                                              .bail = bail,
                                              .code = line.code,
                                              .plain = LeftToEnd(quick)});
                    NextToLine(test, n + 1);
                    if (repeat > 0) OtherToLine(test, repeat + 1);
                    AloneBefore(test, Op::kCompareAloneUntil);
                }
                Add({.op = Op::kUntil, .line = ln});
                break;
            }
            default:
                if (Quick(n, true, quick)) {
                    Bump(quick);
                    Scale(quick);
                    Accumulate(quick);
                    AccumulateField(quick);
                    AccumulateElement(quick);
                    StoreElement2AtVariables(quick);
                    StoreElementAtVariable(quick);
                    TextIntoField(quick);
                    Compare(quick, false);
                    const int32_t bail = Here() + int32_t(quick.size());
                    AddQuick(quick, ln, bail);
                    fP.steps[size_t(bail - 1)].plain = LeftToEnd(quick);
                    NextToLine(bail - 1, n + 1);
                } else if (quick::ReadQueryLine(fP, line, quick)) {
                    // The value's steps, then the call's, which bails out to the line as before.
                    AddQuick(quick, ln, Here() + int32_t(quick.size()));
                    assert(fP.steps.back().op == Op::kQueryLine);
                    NextToLine(Here() - 1, n + 1);
                } else if (quick.clear(); quick::ReadCallLine(fP, fL.Line(n), quick)) {
                    // The arguments' steps, then the call's; each bails out to the line as before.
                    Compare(quick, false);
                    AddQuick(quick, ln, Here() + int32_t(quick.size()));
                    assert(fP.steps.back().op == Op::kCallLine);
                    NextToLine(Here() - 1, n + 1);
                } else if (Command command; quick::ReadCommandOfVariables(fP, line, command.number, command.variables)) {
                    command.step = Here();
                    fCommands.push_back(std::move(command));
                }
                NextToLine(Add({.op = Op::kStatement, .line = ln}), n + 1);
                break;
        }
        // Where the line runs as before: its last step (a Case of's branches make their own tests).
        fP.steps[size_t(start)].bail = line.keyword == tkCaseOf ? start + 1 : Here() - 1;
        fP.steps[size_t(start)].x = FunctionsIn(quick);
        fP.steps[size_t(start)].other = ClosesLoop(line.keyword) || FunctionsIn(quick) != 0 ? 1 : 0;
    }

    // Line n's declaration step when the line is one declaration and nothing else (-1: not).
    int32_t DeclarationOf(int32_t n) const {
        const int32_t start = fP.Start(n);
        if (fP.steps[size_t(start)].op != Op::kLine || fP.steps[size_t(start) + 1].op != Op::kDeclare ||
            fP.steps[size_t(start) + 1].next != fP.Start(n + 1))
            return -1;
        return start + 1;
    }

    // The run of declaration lines from line n, each line of it two or more from its end
    // starting one of its own (a start that reads the clock leaves the rest to the next); the
    // lines it took (1 at least).
    int32_t DeclarationRuns(int32_t n) {
        std::vector<int32_t> run;  // its lines' declaration steps
        std::vector<int16_t> named;
        for (int32_t k = n; k <= fL.Count(); ++k) {
            const int32_t step = DeclarationOf(k);
            if (step < 0) break;
            const Step& start = fP.steps[size_t(step) - 1];
            // A later line's start makes its yield as the run counts it.
            if (!run.empty() && (start.other == 0 || start.x < 0)) break;
            const Declaration& d = fP.declarations[size_t(fP.steps[size_t(step)].x)];
            const auto first = named.size();
            bool twice = first + size_t(d.count) > size_t(flat::DeclarationRun::kMostEntries);
            for (int32_t i = 0; i < d.count; ++i) {
                twice = twice || std::find(named.begin(), named.end(), d.parameters[i]) != named.end();
                named.push_back(d.parameters[i]);
            }
            if (twice) {
                named.resize(first);
                break;
            }
            run.push_back(step);
        }
        for (size_t from = 0; from + 1 < run.size(); ++from) {
            flat::DeclarationRun r;
            for (size_t k = from; k < run.size(); ++k) {
                const Step& step = fP.steps[size_t(run[k])];
                const Declaration& d = fP.declarations[size_t(step.x)];
                for (int32_t i = 0; i < d.count; ++i)
                    r.entries.push_back({int32_t(d.parameters[i]) * kLangValueSize, d.kind, d.emptyScalar});
                r.highest = std::max(r.highest, d.highest);
                r.lines.push_back({step.x, run[k], uint32_t(fP.steps[size_t(run[k]) - 1].x),
                                   int32_t(r.entries.size())});
            }
            const uint32_t functions = r.lines[1].functions;
            if (functions <= uint32_t(INT32_MAX) &&
                std::all_of(r.lines.begin() + 1, r.lines.end(),
                            [&](const flat::DeclarationRun::Line& line) { return line.functions == functions; }))
                r.laterFunctions = int32_t(functions);
            fP.steps[size_t(run[from])].other = int32_t(fP.declarationRuns.size()) + 1;
            fP.declarationRuns.push_back(std::move(r));
        }
        return std::max<int32_t>(1, int32_t(run.size()));
    }

    // Where a loop's pass ends: its line's start makes the yield of the quick lines counted
    // since the last (every other line runs at most once between two loop ends).
    static bool ClosesLoop(uint8_t keyword) {
        return keyword == tkEndWhile || keyword == tkUntil || keyword == tkEndFor;
    }

    // The Case of at line n: its branches at its own depth as its scan meets them, each a
    // quick condition or one as before, then where the scan ends (past an Else or the End
    // case, or past the last line).
    // The branches of the Case of at line n as a case table, when each of them compares one
    // variable named alone with a whole constant that fits a longint; -1 otherwise.
    int32_t CaseTableOf(int32_t n, int32_t& slot) {
        CaseTable table;
        slot = -1;
        int32_t depth = 0;
        for (int32_t k = n + 1; k <= fL.Count(); ++k) {
            const uint8_t keyword = fL.Keyword(k);
            if (keyword == tkIf || keyword == tkCaseOf) {
                ++depth;
            } else if (keyword == tkEndIf) {
                if (depth > 0) --depth;
            } else if (keyword == tkEndCase || keyword == tkElse) {
                if (depth == 0) break;
                if (keyword == tkEndCase) --depth;
            } else if (keyword == tkCaseBranch && depth == 0) {
                std::vector<Step> quick;
                if (!Quick(k, false, quick) || quick.size() != 2 || quick[0].op != Op::kVariable || quick[0].a != 0 ||
                    quick[1].op != Op::kEqK || quick[1].a != 0 || (slot >= 0 && quick[0].x != slot) ||
                    fP.slots[size_t(quick[0].x)].Dereference())
                    return -1;
                slot = quick[0].x;
                const decoded::Number& c = fP.constants[size_t(quick[1].x)];
                if (c.kind != kKindLongint && !(c.kind == kKindReal && c.b)) return -1;
                table.branches.push_back({c.i, k, fL.Line(k).code});
                table.lastCode = fL.Line(k).code;
            }
        }
        if (table.branches.empty()) return -1;
        // The first branch of a value is the one its tests would take.
        std::stable_sort(table.branches.begin(), table.branches.end(),
                         [](const CaseTable::Branch& a, const CaseTable::Branch& b) { return a.value < b.value; });
        table.branches.erase(std::unique(table.branches.begin(), table.branches.end(),
                                         [](const CaseTable::Branch& a, const CaseTable::Branch& b) {
                                             return a.value == b.value;
                                         }),
                             table.branches.end());
        fP.caseTables.push_back(std::move(table));
        return int32_t(fP.caseTables.size() - 1);
    }

    void CaseOf(int32_t n) {
        int32_t depth = 0;
        std::vector<int32_t> pending;  // steps whose other is the next branch's first step
        int32_t slot = -1;
        const int32_t table = CaseTableOf(n, slot);
        if (table >= 0) Add({.op = Op::kCaseTable, .line = int16_t(n), .x = slot, .other = table, .bail = Here() + 1});
        // Where the walk goes on past the branches: the table's, when none is taken.
        const auto after = [&](int32_t step) {
            if (table >= 0) fP.caseTables[size_t(table)].after = step;
        };
        auto reach = [&] {
            for (const int32_t step : pending) fP.steps[size_t(step)].other = Here();
            pending.clear();
        };
        for (int32_t k = n + 1; k <= fL.Count(); ++k) {
            const uint8_t keyword = fL.Keyword(k);
            if (keyword == tkIf || keyword == tkCaseOf) {
                ++depth;
            } else if (keyword == tkEndIf) {
                if (depth > 0) --depth;
            } else if (keyword == tkEndCase) {
                if (depth == 0) {
                    reach();
                    after(Goto(int16_t(n), k + 1));
                    return;
                }
                --depth;
            } else if (keyword == tkElse && depth == 0) {
                reach();
                after(Goto(int16_t(n), k + 1));
                return;
            } else if (keyword == tkCaseBranch && depth == 0) {
                reach();
                std::vector<Step> quick;
                const int16_t kn = int16_t(k);
                if (Quick(k, false, quick)) {
                    Compare(quick);
                    ParameterTest(quick);
                    const int32_t bail = Here() + int32_t(quick.size()) + 2;
                    Add({.op = Op::kArm, .line = kn, .x = FunctionsIn(quick), .bail = bail});
                    AddQuick(quick, kn, bail);
                    const int32_t test = Add({.op = Op::kCaseTest,
                                              .line = kn,
                                              .bail = bail,
                                              .code = fL.Line(k).code,
                                              .plain = LeftToEnd(quick)});
                    NextToLine(test, k + 1);
                    pending.push_back(test);
                }
                const int32_t branch = Add({.op = Op::kCaseBranch, .line = kn, .x = n});
                NextToLine(branch, k + 1);
                pending.push_back(branch);
            }
        }
        reach();
        after(Goto(int16_t(n), fL.Count() + 1));
    }

    // The command statements after which the slots found may still hold (kKeepsSlots): each
    // command changes only the variables its arguments name, none of them one a slot names
    // (by the names' comparison, whatever the scopes), and no slot reads through a pointer,
    // which could designate one of them.
    void KeepSlotsAcrossCommands() {
        if (std::any_of(fP.slots.begin(), fP.slots.end(), [](const Slot& slot) { return slot.Dereference(); }))
            return;
        const auto named = [&](const VariableSlot& v) {
            return std::any_of(fP.slots.begin(), fP.slots.end(), [&](const Slot& slot) {
                return ComparePStringsIntlMode1(slot.variable.name, v.name) == kOrderEqual;
            });
        };
        for (const Command& command : fCommands) {
            const CommandTraits& traits = CommandTraitsOf(command.number);
            if (traits.kind != CommandClass::kBody || !traits.changesNamedOnly ||
                std::any_of(command.variables.begin(), command.variables.end(), named))
                continue;
            assert(fP.steps[size_t(command.step)].op == Op::kStatement);
            fP.steps[size_t(command.step)].x = kKeepsSlots;
        }
    }

    struct Counter {
        int32_t endFor;
        int32_t slot;
        int32_t returnLine;
    };
    // A statement's line that is one command of variables named alone.
    struct Command {
        int32_t step = 0;  // its kStatement
        int16_t number = 0;
        std::vector<VariableSlot> variables;
    };
    struct Loop {
        int32_t end;
        int32_t start;
    };

    MethodLines& fL;
    Program& fP;
    std::vector<Fix> fFixes;
    std::vector<Counter> fCounters;
    std::vector<Loop> fWhiles;  // each While's End while line and its own
    std::vector<int32_t> fRepeats;  // the Repeat lines not yet closed by an Until
    std::vector<Command> fCommands;
};

std::unique_ptr<Program> MakeProgram(MethodLines& l) {
    auto p = std::make_unique<Program>();
    Maker(l, *p).Make();
    return p;
}

// ---- the walk

// The open While, Repeat and For loops, innermost last, as the scanned walk's loop records
// hold them: a For's record of its own, a While's or a Repeat's line alone.
class Loops {
public:
    bool Empty() const { return fCount == 0; }
    void Push(int32_t line) { PushOpen({uint16_t(line), false}); }
    // Asked by the steps of While and Repeat loops, whose own line is on top.
    uint16_t TopReturn() const {
        if (Top().record) [[unlikely]]
            return fFors.back().returnLine;
        return Top().returnLine;
    }
    void Pop() {
        if (Top().record) [[unlikely]] {
            fFors.pop_back();
            PoppedRecord();
        }
        PopOpen();
    }
    // StartFor's record, pushed (the records' vector changed by the walk is followed by
    // PushedFor or ForsPopped).
    std::vector<walk::LoopRecord>& Fors() { return fFors; }
    void PushedFor() {
        PushOpen({0, true});
        PushedRecord();
    }
    // The innermost loop's For record; null when no loop is open or the innermost is a While's
    // or a Repeat's (an End for's test, made at every pass, in one look: a While's pass pushes
    // and pops no For).
    walk::LoopRecord* InnermostFor() const { return fCount == fInnermostForLevel ? fInnermostFor : nullptr; }
    // The innermost loop as a For's record (a While's or a Repeat's made one, as the
    // scanned walk's End for would take it).
    void TopAsFor() {
        if (Top().record) return;
        walk::LoopRecord loop;
        loop.returnLine = Top().returnLine;
        fFors.push_back(loop);
        Top().record = true;
        PushedRecord();
    }
    // End for's pop of the innermost loop, seen in the For records.
    void ForsPopped(size_t before) {
        if (fFors.size() < before) {
            PoppedRecord();
            PopOpen();
        }
    }
    // The scanned walk's loop records, for the walk that goes on in its place.
    std::vector<walk::LoopRecord> Records() const {
        std::vector<walk::LoopRecord> records;
        size_t f = 0;
        for (size_t k = 0; k < fCount; ++k) {
            const Open& open = At(k);
            if (open.record) {
                records.push_back(fFors[f++]);
            } else {
                walk::LoopRecord loop;
                loop.returnLine = open.returnLine;
                records.push_back(loop);
            }
        }
        return records;
    }

private:
    struct Open {
        uint16_t returnLine;  // a record's: the open loops at the record before it (0: none)
        bool record;
    };
    // The loops a method nests at once are few: they are held here, and only deeper ones in
    // a vector, so that a While's pass (a push and a pop) allocates and calls nothing.
    static constexpr size_t kHeld = 16;
    const Open& At(size_t k) const { return k < kHeld ? fHeld[k] : fDeeper[k - kHeld]; }
    Open& Top() { return fCount <= kHeld ? fHeld[fCount - 1] : fDeeper.back(); }
    const Open& Top() const { return fCount <= kHeld ? fHeld[fCount - 1] : fDeeper.back(); }
    void PushOpen(Open open) {
        if (fCount < kHeld)
            fHeld[fCount] = open;
        else
            fDeeper.push_back(open);
        ++fCount;
    }
    void PopOpen() {
        assert(fCount > 0);
        --fCount;
        if (fCount >= kHeld) fDeeper.pop_back();
    }
    // The top loop's record made the innermost (fFors.back()), and taken off again.
    void PushedRecord() {
        Top().returnLine = uint16_t(fInnermostForLevel);
        fInnermostForLevel = fCount;
        fInnermostFor = &fFors.back();
    }
    void PoppedRecord() {
        fInnermostForLevel = Top().returnLine;
        fInnermostFor = fFors.empty() ? nullptr : &fFors.back();
    }
    size_t fCount = 0;
    Open fHeld[kHeld];
    std::vector<Open> fDeeper;
    std::vector<walk::LoopRecord> fFors;
    // The innermost record, and the open loops at its loop (0: none).
    walk::LoopRecord* fInnermostFor = nullptr;
    size_t fInnermostForLevel = 0;
};

// A line changed, or the debugger may follow: the scanned walk goes on in place of the flat one.
// Apart from the walk, so that the walk's start builds nothing for this rare case.
[[gnu::noinline, gnu::cold]] void HandOver(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                          int16_t& line, int16_t n, bool startMade, const Loops& loops) {
    std::vector<walk::LoopRecord> records = loops.Records();
    walk::ContinueScannedLines(l, frame, tables, line, n, records, startMade);
}

// The record's blocks, looked up for a field of its table in this run, serve another: those of
// the nearest field named before it that was found (an alpha one never is).
[[gnu::always_inline]] inline const FieldSlot* FoundBeside(const FieldSlot* fields, const FieldSlot& f,
                                                          uint64_t epoch) {
    const FieldSlot* other = f.beside >= 0 ? &fields[f.beside] : nullptr;
    while (other != nullptr && !(other->epoch == epoch && other->found))
        other = other->beside >= 0 ? &fields[other->beside] : nullptr;
    return other;
}

// A number, date or boolean parameter written to a field's cell as kParameter reads it into a
// register and kStoreField writes the register: false, nothing written, where that store bails.
[[gnu::always_inline]] inline bool AssignParameterToField(const QuickFieldCell& cell, uint8_t kind,
                                                          const LangValue& parameter) {
    switch (kind) {
        case kKindLongint: return AssignQuickNumberField(cell, true, parameter.I32(kOffPayload), 0);
        case kKindReal: return AssignQuickNumberField(cell, false, 0, parameter.Real(kOffPayload));
        case kKindDate:
            return AssignQuickDateOrBoolean(cell, kKindDate, parameter.I32(kOffDateDay), parameter.U16(kOffDateYear),
                                            false);
        case kKindBoolean: return AssignQuickDateOrBoolean(cell, kKindBoolean, 0, 0, parameter.U8(kOffPayload) != 0);
        default: return false;
    }
}

// Yield's common case, the slice going on: true when that was all the yield had to do.
[[gnu::always_inline]] inline bool YieldedQuickly() {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    if (*k.noYield) return true;
    if (*k.processRunning && *k.yieldsBeforeClock != 0) {
        --*k.yieldsBeforeClock;
        return true;
    }
    return false;
}

// Quick lines that count as one yield between two readings of the clock.
inline constexpr uint32_t kQuickLinesPerYield = 4;

// After a slow yield in a slice: whether it only read the clock and the slice goes on. A
// reading that finds the slice going on counts the yields to the next one again; a slice
// opened anew counts them from none.
[[gnu::always_inline]] inline bool SliceWentOn() { return *kernel_cells::yield.yieldsBeforeClock != 0; }

void FindSlot(uint64_t epoch, Slot& slot, CallTables& tables, Slot* slots, MethodCallFrame* frame);

// At the start of a line after one that ran as before: when fewer quick yields are left than
// the line's value functions make after its own yield, that yield reads the clock, as a clean
// start's does, so that its quick steps do not all give way to the line as before.
[[gnu::always_inline]] inline void ReadClockForFunctions(uint32_t functions, bool inSlice, uint32_t* yieldsBeforeClock) {
    if (functions != 0 && inSlice && *yieldsBeforeClock <= functions) *yieldsBeforeClock = 0;
}

// A line's start after a statement, its value functions' yields given (see
// ReadClockForFunctions): its yield, answering whether the processor was kept, nothing else
// having run (a slice that goes on after a reading of the clock keeps it).
[[gnu::noinline]] bool YieldKeepingProcessor(uint32_t functions) {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    ReadClockForFunctions(functions, *k.processRunning, k.yieldsBeforeClock);
    if (YieldedQuickly()) return true;
    const bool inSlice = *k.processRunning;
    const uint64_t slices = SlicesOpened();
    YieldSlowly();
    return inSlice && SlicesOpened() == slices;
}

// The statement of a line that is a command changing only variables no slot names
// (kKeepsSlots), run in a clean run: whether the slots found still hold after it, no other
// process having run, no handler looked for and nothing left that stops the walk (the tests
// of the next line's start made).
// (The statement is run's: walk::StepStatement's, or a quick call's made as it.)
// Its tests once the statement ran (slices: the slices opened before it), in line in the query
// and call steps too: their lines take no second frame for them.
[[gnu::always_inline]] inline bool SlotsMayHold(uint64_t slices, bool nothingPending, const MethodLines& l,
                                                const Program* p, CallTables& tables, const taskuser* record) {
    return nothingPending && SlicesOpened() == slices && tables.Current() == record && record->abortFlag == 0 &&
           record->killRequested == 0 && EditRequestWord() == 0 && l.Flat() == p && !DebuggerInstalled();
}
template <class Run>
[[gnu::always_inline]] inline bool StepKeepingSlotsWith(const MethodLines& l, const Program* p, CallTables& tables,
                                                        const taskuser* record, const Run& run) {
    const uint64_t slices = SlicesOpened();
    const bool nothingPending = run();
    return SlotsMayHold(slices, nothingPending, l, p, tables, record);
}
[[gnu::always_inline]] inline bool StepKeepingSlotsHere(MethodLines& l, const Program* p, int16_t line,
                                                        MethodCallFrame* frame, CallTables& tables, bool stackClear,
                                                        const taskuser* record) {
    return StepKeepingSlotsWith(l, p, tables, record,
                                [&] { return walk::StepStatement(l.Line(line), frame, tables, stackClear); });
}
[[gnu::noinline, gnu::hot]] bool StepKeepingSlots(MethodLines& l, const Program* p, int16_t line,
                                                  MethodCallFrame* frame, CallTables& tables, bool stackClear,
                                                  const taskuser* record) {
    return StepKeepingSlotsHere(l, p, line, frame, tables, stackClear, record);
}

// What a statement run in a clean run leaves the next line's start to make.
enum class After : uint8_t {
    // The start of any line after a statement: its yield, then the tests of a clean run's start.
    kNothing,
    // Its yield alone; when that kept the processor the run goes on clean with the slots found.
    kSlotsKept,
    // As kSlotsKept, the frame's parameters found again: blocks moved, but none a slot found.
    kSlotsChecked,
    // Its yield alone; when that kept the processor the run starts clean again with every slot
    // forgotten: the statement left nothing that those tests could find (the current process,
    // no error, kill, abort or edit request, the line and the debugger as they were).
    kCleanStart,
};

// Whether a found number's or date's slot is what FindSlot would find now: its record looked up
// as SlotRecord would (the table and its generation as they were), and its bytes where they were,
// of the size, kind and declaration found.
[[gnu::always_inline]] inline bool SlotFoundWhereItWas(const Slot& slot, CallTables& tables) {
    const VariableSlot& v = slot.variable;
    const VQ7Variables* table = tables.Table(v.scope);
    if (table == nullptr || v.table != table || v.generation != table->Generation()) return false;
    const mac::detail::MasterPointer* mp = mac::detail::Lookup(v.record);
    return mp != nullptr && mp->data == slot.data && mp->size == slot.size;
}

// The statement of a line run as before (a project method's call, a command, an assignment)
// in a clean run of a program that keepsOverStatements: whether the slots found still hold
// after it. Beside StepKeepingSlots's tests, no walk of this program started since (a call of
// the method itself finds them for its own frame), and each found slot is a number's or a
// date's, still of the kind and declaration found (a write by name can change an undeclared
// variable's kind in its record): an array's, whose elements could have moved within their
// block, or any other leaves them all to be found again, the run started clean once more when
// StepKeepingSlots's tests alone hold. When a block moved or was resized, each found slot's
// record must also lie where it was found, and the frame's parameters are found again
// (kSlotsChecked).
// Its checks once the statement ran (changes and slices: the block changes and the slices
// opened before it, read in that order), apart, so that a step making its statement itself
// passes no closure of its own state (one whose captures it then keeps in memory).
[[gnu::always_inline]] inline After SlotsAfterStatement(uint64_t changes, uint64_t slices, bool nothingPending,
                                                        const MethodLines& l, const Program* p, CallTables& tables,
                                                        const taskuser* record, uint64_t epoch, bool call) {
    if (!SlotsMayHold(slices, nothingPending, l, p, tables, record) || CurrentProcessRecord() != record)
        return After::kNothing;
    if (p->epoch != epoch) return After::kCleanStart;
    const bool moved = mac::BlockChanges() != changes;
    for (const Slot& slot : p->slots) {
        if (slot.epoch != epoch) continue;
        // A variable found missing may have been made by a statement: only a call's caller
        // leaves it missing until its next run.
        if (slot.data == nullptr) {
            if (call) continue;
            return After::kCleanStart;
        }
        // A number's or a date's slot holds no array: only an array's has elements or a row.
        assert(slot.kind == 0 || (slot.block == nullptr && slot.row < 0));
        if (slot.kind == 0 || (moved && !SlotFoundWhereItWas(slot, tables)) || slot.value[kOffKind] != slot.kind ||
            decoded::RecordDeclared(slot.data) != slot.declared)
            return After::kCleanStart;
    }
    return moved ? After::kSlotsChecked : After::kSlotsKept;
}
template <class Run>
[[gnu::always_inline]] inline After StepKeepingSlotsOverStatementWith(const MethodLines& l, const Program* p,
                                                                      CallTables& tables, const taskuser* record,
                                                                      uint64_t epoch, bool call, const Run& run) {
    const uint64_t changes = mac::BlockChanges();
    const uint64_t slices = SlicesOpened();
    const bool nothingPending = run();
    return SlotsAfterStatement(changes, slices, nothingPending, l, p, tables, record, epoch, call);
}
// StepKeepingSlotsOverStatement's checks around the line's statement run as before.
[[gnu::noinline, gnu::hot]] After StepKeepingSlotsOverStatement(MethodLines& l, const Program* p, int16_t line,
                                                                MethodCallFrame* frame, CallTables& tables,
                                                                bool stackClear, const taskuser* record,
                                                                uint64_t epoch, bool call) {
    return StepKeepingSlotsOverStatementWith(l, p, tables, record, epoch, call, [&] {
        return walk::StepStatement(l.Line(line), frame, tables, stackClear);
    });
}

// Whether a line's decoded statement calls a project method.
[[gnu::always_inline]] inline bool CallsMethod(const DecodedLine& line) {
    return line.statement != nullptr && !line.statement->calls.empty();
}

// A longint declared a real or a real declared a longint: the declaration converts it, which
// the quick steps make in place (ConvertDeclaredNumber).
[[gnu::always_inline]] inline bool OtherNumberKind(uint8_t declared, uint8_t kind) {
    return (declared == kKindLongint && kind == kKindReal) || (declared == kKindReal && kind == kKindLongint);
}

// A run of declaration lines at once: the yields of its lines' starts and declarations
// counted as each line would count them, on copies; the lines whose quick steps would have
// gone on before the first start that would read the clock, their parameters then checked
// against the frame's, the undefined ones emptied and the counts given back (0: none,
// nothing changed, and the lines go one after the other). A start that reads the clock
// runs as its step (its line's run, after it, the rest).
// (What it leaves comes back by value: a local of the walk whose address is taken is kept in
// memory for the whole walk.)
struct DeclarationsRun {
    int32_t done = 0;
    uint32_t clock = 0;
    uint32_t quickStarts = 0;
    bool resetPending = false;
    // A later line's start read the clock and the slice went on: the room its start leaves.
    bool read = false;
    uint16_t room = 0;
};
static_assert(sizeof(DeclarationsRun) == 16, "given back in two registers");
// The kinds of parameters 0 to highest (at most 7), each its byte at a shift of its own: the key
// a declaration run keeps of the kinds it met. From the highest down with no test between.
[[gnu::always_inline]] inline uint64_t ParameterKinds(const LangValue* values, int32_t highest) {
    assert(highest <= DeclarationRun::kMostKnown);
    const auto kindAt = [values](int32_t n) { return uint64_t(values[n].bytes[kOffKind]) << (8 * n); };
    uint64_t kinds = 0;
    switch (highest) {
        case 7: kinds |= kindAt(7); [[fallthrough]];
        case 6: kinds |= kindAt(6); [[fallthrough]];
        case 5: kinds |= kindAt(5); [[fallthrough]];
        case 4: kinds |= kindAt(4); [[fallthrough]];
        case 3: kinds |= kindAt(3); [[fallthrough]];
        case 2: kinds |= kindAt(2); [[fallthrough]];
        case 1: kinds |= kindAt(1); [[fallthrough]];
        default: kinds |= kindAt(0);
    }
    return kinds;
}
// The yield's state is read here, as the step found it (only a yield changes it): fewer
// arguments to pass at each call.
[[gnu::noinline, gnu::hot]] DeclarationsRun RunDeclarations(DeclarationRun& run, const Program& p, LangValue* values,
                                                            int32_t room, uint32_t quickStarts) {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    const bool quiet = *k.noYield, running = *k.processRunning;
    const uint32_t clock = *k.yieldsBeforeClock;
    const int32_t parameterCount = room - 1, blockSize = room * kLangValueSize;
    const int32_t count = int32_t(run.lines.size());
    if (!run.checked) {
        bool reset = false;
        for (DeclarationRun::Line& line : run.lines) {
            const Declaration& d = p.declarations[size_t(line.declaration)];
            if (!d.walkChecked) return {};
            reset = reset || d.resetPending;
            line.resetThrough = reset;
        }
        run.checked = true;
    }
    if (run.highest > parameterCount || (run.highest + 1) * kLangValueSize > blockSize) return {};
    uint32_t yields = clock, starts = quickStarts;
    int32_t done = 1;
    bool read = false;
    uint16_t readRoom = 0;
    if (quiet) {
        starts = 0;
        done = count;
    } else {
        // The first line's start has been made.
        if (!running || yields == 0) return {};
        --yields;
        // Later starts alike (the lines from one on), from a count short of a yield: each
        // later line takes its declaration's yield and, every kQuickLinesPerYield starts, one
        // for them. With its functions' yields still left after the last line, no line would
        // have stopped the loop below, which would have taken the same.
        const auto alikeFrom = [&](int32_t from) {
            const uint32_t later = uint32_t(count - from);
            const uint32_t startYields = (starts + later) / kQuickLinesPerYield;
            if (run.laterFunctions < 0 || starts >= kQuickLinesPerYield ||
                uint64_t(yields) < uint64_t(later) + startYields + uint32_t(run.laterFunctions))
                return false;
            yields -= later + startYields;
            starts = (starts + later) % kQuickLinesPerYield;
            done = count;
            return true;
        };
        alikeFrom(1);
        for (; done < count; ++done) {
            // The line's start (kLine, clean), then its declaration's own yield.
            const uint32_t functions = run.lines[size_t(done)].functions;
            const uint32_t started = starts + 1;
            // Its start reads the clock when the count is spent, or when the yields of the quick
            // starts leave too few.
            const bool spent = yields <= functions;
            bool reads = spent;
            if (!spent && started >= kQuickLinesPerYield) {
                reads = yields - functions <= started / kQuickLinesPerYield;
                if (!reads) {
                    yields -= started / kQuickLinesPerYield;
                    starts = started % kQuickLinesPerYield;
                }
            } else if (!spent) {
                starts = started;
            }
            if (reads) {
                // The start reads the clock, as kLine's does: the run goes on when the slice does,
                // the count begun again.
                if (!ReadClockGoingOn()) break;
                yields = *k.yieldsBeforeClock;
                assert(yields != 0);
                starts = spent ? started : started % kQuickLinesPerYield;
                read = true;
                readRoom = functions != 0 ? 0 : uint16_t(std::min<uint32_t>(yields * kQuickLinesPerYield, UINT16_MAX));
                --yields;
                if (alikeFrom(done + 1)) break;
                continue;
            }
            --yields;
        }
    }
    // Only the parameters of the lines it makes: a line after them starts the run of its own,
    // which checks its lines' (the counting above reads no parameter).
    const DeclarationRun::Line& end = run.lines[size_t(done) - 1];
    assert(end.entriesEnd <= int32_t(run.entries.size()) && end.entriesEnd <= DeclarationRun::kMostEntries);
    // The entries of undefined parameters and of numbers of the other kind, by bit.
    uint32_t empty = 0, converted = 0;
    const DeclarationRun::Entry* const entries = run.entries.data();
    // The parameters' kinds as the whole run met them before: the same entries to empty and
    // convert, found without looking at each entry (a call mostly gives the same kinds).
    uint64_t kinds = 0;
    const bool keyed = done == count && run.highest <= DeclarationRun::kMostKnown;
    if (keyed) {
        kinds = ParameterKinds(values, run.highest);
    }
    if (keyed && run.kindsMet && kinds == run.metKinds) {
        empty = run.metEmpty;
        converted = run.metConverted;
    } else {
        for (int32_t i = 0; i < end.entriesEnd; ++i) {
            const uint8_t kind = entries[i].In(values).Kind();
            if (kind == entries[i].kind) continue;
            if (kind == kKindUndefined && entries[i].emptyScalar)
                empty |= 1u << i;
            else if (OtherNumberKind(entries[i].kind, kind))
                converted |= 1u << i;
            else if (read) {
                // Nothing made: the count as before the reading, which changed nothing else.
                *k.yieldsBeforeClock = clock;
                return {};
            } else
                return {};
        }
        if (keyed) {
            run.kindsMet = true;
            run.metKinds = kinds;
            run.metEmpty = empty;
            run.metConverted = converted;
        }
    }
    for (; empty != 0; empty &= empty - 1) {
        const DeclarationRun::Entry& e = entries[std::countr_zero(empty)];
        EmptyDeclaredScalar(e.kind, e.In(values));
    }
    for (; converted != 0; converted &= converted - 1) {
        const DeclarationRun::Entry& e = entries[std::countr_zero(converted)];
        ConvertDeclaredNumber(e.kind, e.In(values));
    }
    return {done, yields, starts, end.resetThrough, read, readRoom};
}

// RunDeclarations's answer where a call gives its parameters the kinds the run met whole the
// last time and every later line's start and yield fit in the count left, as its alike way
// counts them (no clock read): the same yields, starts and values, without its frame. done is
// 0 (nothing made) where that does not hold, for RunDeclarations to take from the start.
[[gnu::always_inline]] inline DeclarationsRun RunDeclarationsMetAlike(DeclarationRun& run, LangValue* values,
                                                                      int32_t room, uint32_t quickStarts) {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    const uint32_t clock = *k.yieldsBeforeClock;
    const int32_t highest = run.highest;
    if (!run.checked || !run.kindsMet || run.lines.empty() || run.laterFunctions < 0 ||
        highest > DeclarationRun::kMostKnown || highest > room - 1 || *k.noYield || !*k.processRunning || clock == 0 ||
        quickStarts >= kQuickLinesPerYield)
        return {};
    const uint32_t later = uint32_t(run.lines.size()) - 1;
    const uint32_t startYields = (quickStarts + later) / kQuickLinesPerYield;
    // The first line's yield, then the later ones' (alikeFrom(1) of RunDeclarations).
    const uint32_t yields = clock - 1;
    if (uint64_t(yields) < uint64_t(later) + startYields + uint32_t(run.laterFunctions)) return {};
    const uint64_t kinds = ParameterKinds(values, highest);
    if (kinds != run.metKinds) return {};
    const DeclarationRun::Entry* const entries = run.entries.data();
    for (uint32_t empty = run.metEmpty; empty != 0; empty &= empty - 1) {
        const DeclarationRun::Entry& e = entries[std::countr_zero(empty)];
        EmptyDeclaredScalar(e.kind, e.In(values));
    }
    for (uint32_t converted = run.metConverted; converted != 0; converted &= converted - 1) {
        const DeclarationRun::Entry& e = entries[std::countr_zero(converted)];
        ConvertDeclaredNumber(e.kind, e.In(values));
    }
    const int32_t count = int32_t(later) + 1;
    return {count,
            yields - (later + startYields),
            (quickStarts + later) % kQuickLinesPerYield,
            run.lines[size_t(count) - 1].resetThrough,
            false,
            0};
}

// The pointer record a dereference slot's holder holds (null: it holds no pointer).
const uint8_t* HeldPointer(uint64_t epoch, const Slot& slot, CallTables& tables, Slot* slots,
                           MethodCallFrame* frame) {
    Handle pointer = 0;
    if (slot.holder >= 0) {
        Slot& holder = slots[slot.holder];
        if (holder.epoch != epoch) FindSlot(epoch, holder, tables, slots, frame);
        if (holder.value == nullptr || holder.size < kOffVarValue + kOffPayload + 4 ||
            holder.value[kOffKind] != kKindPointer)
            return nullptr;
        std::memcpy(&pointer, holder.value + kOffPayload, 4);
    } else {
        const LangValue* parameter = ParameterSlot(frame, slot.holderParameter);
        if (parameter == nullptr || parameter->Kind() != kKindPointer) return nullptr;
        pointer = parameter->HandleAt(kOffPayload);
    }
    const mac::detail::MasterPointer* mp = mac::detail::Lookup(pointer);
    if (mp == nullptr || mp->data == nullptr || mp->size < kPointerRecordSize) return nullptr;
    return mp->data;
}

// The variable a dereference slot's pointer designates as its slot's variable: false when
// it designates anything else (a field, an element, another frame's local), which the
// evaluator reads.
bool TakePointedVariable(uint64_t epoch, Slot& slot, CallTables& tables, Slot* slots, MethodCallFrame* frame) {
    const uint8_t* record = HeldPointer(epoch, slot, tables, slots, frame);
    if (record == nullptr || record[kOffPtrKind] == 0) return false;
    int32_t element = 0;
    uint16_t frameKey = 0;
    std::memcpy(&element, record + kOffPtrElement, 4);
    std::memcpy(&frameKey, record + kOffPtrFrameKey, 2);
    if (element != kWholeVariable || frameKey != 0) return false;
    uint8_t name[32] = {};
    name[0] = std::min<uint8_t>(record[kOffPtrName], 31);
    std::memcpy(name + 1, record + kOffPtrName + 1, name[0]);
    VariableSlot& v = slot.variable;
    if (v.scope != record[kOffPtrScope] || std::memcmp(v.name, name, 32) != 0) {
        v = VariableSlot{};
        v.scope = record[kOffPtrScope];
        std::memcpy(v.name, name, 32);
    }
    return true;
}

// The slot's record found for the epoch: its bytes, and an array's elements.
[[gnu::noinline, gnu::hot]] void FindSlot(uint64_t epoch, Slot& slot, CallTables& tables, Slot* slots,
                                          MethodCallFrame* frame) {
    slot.epoch = epoch;
    slot.data = nullptr;
    slot.size = 0;
    slot.block = nullptr;
    slot.blockSize = 0;
    slot.kind = 0;
    slot.declared = false;
    slot.arrayKind = 0;
    slot.elements = 0;
    slot.row = -1;
    slot.rowElements = 0;
    slot.value = nullptr;
    if (slot.Dereference() && !TakePointedVariable(epoch, slot, tables, slots, frame)) return;
    const mac::detail::MasterPointer* mp = mac::detail::Lookup(SlotRecord(slot.variable, tables));
    if (mp == nullptr || mp->data == nullptr) return;
    slot.data = mp->data;
    slot.size = mp->size;
    slot.value = slot.data + kOffVarValue;
    slot.declared = decoded::RecordDeclared(slot.data);
    const uint8_t kind = slot.data[kOffVarValue + kOffKind];
    if ((kind == kKindLongint && slot.size == kVariableRecordFixedSize + 4) ||
        (kind == kKindReal && slot.size == kVariableRecordFixedSize + 8) ||
        (kind == kKindBoolean && slot.size == kVariableRecordFixedSize + 2) ||
        (kind == kKindDate && slot.size == kVariableRecordFixedSize + 6))
        slot.kind = kind;
    if (slot.size < quick::kArrayRecordSize || !quick::IsQuickArray(slot.data[kOffVarValue + kOffKind])) return;
    Handle block;
    std::memcpy(&block, slot.data + kOffVarValue + kOffArrayBlock, 4);
    if (const mac::detail::MasterPointer* b = mac::detail::Lookup(block); b != nullptr && b->data != nullptr) {
        slot.block = b->data;
        slot.blockSize = b->size;
        int32_t count = 0;
        quick::ArrayHeadOf(slot.data, slot.arrayKind, count);
        slot.elements = quick::ElementsWithin(slot.arrayKind, count, slot.blockSize);
    }
}

// Element n of the 1-dimensional array a slot holds read into out: false (out as it was) when
// it holds none.
[[gnu::always_inline]] inline bool ReadElementOfSlot(const Slot& slot, int32_t n, quick::Number& out) {
    if (uint32_t(n) >= uint32_t(slot.elements)) return false;
    assert(slot.block != nullptr);
    return quick::ReadElementWithin(slot.arrayKind, slot.block, n, out);
}
// Element n of the one-dimensional array a slot holds written: false where ReadElementOfSlot
// finds none or WriteElement takes no such value.
[[gnu::always_inline]] inline bool StoreElementOfSlot(const Slot& slot, int32_t n, const quick::Number& v) {
    if (uint32_t(n) >= uint32_t(slot.elements)) return false;
    assert(slot.block != nullptr);
    return quick::WriteElementWithin(slot.arrayKind, slot.block, n, v);
}
// Row n of the 2-dimensional array a slot holds made its row: false when it holds no such row
// (a row of a kind no quick step reads, or whose block is not there, holds no elements).
[[gnu::noinline]] bool TakeRow(Slot& slot, int32_t n) {
    if (uint32_t(n) >= uint32_t(slot.elements) || slot.arrayKind != kKindArray2D) return false;
    assert(slot.block != nullptr);
    const uint8_t* head = quick::ElementAtWithin(kKindArray2D, slot.block, n);
    int32_t count = 0;
    Handle block;
    slot.rowKind = head[kOffKind];
    std::memcpy(&count, head + kOffArrayCount, 4);
    std::memcpy(&block, head + kOffArrayBlock, 4);
    slot.rowElements = 0;
    slot.rowBlock = nullptr;
    if (const mac::detail::MasterPointer* mp = mac::detail::Lookup(block);
        slot.rowKind != kKindArray2D && mp != nullptr && mp->data != nullptr) {
        slot.rowBlock = mp->data;
        slot.rowElements = quick::ElementsWithin(slot.rowKind, count, mp->size);
    }
    slot.row = n;
    return true;
}
// Element (n, m) of the 2-dimensional array a slot holds read into out: false (out as it was)
// when it holds none.
[[gnu::always_inline]] inline bool ReadElement2OfSlot(Slot& slot, int32_t n, int32_t m, quick::Number& out) {
    if (n != slot.row && !TakeRow(slot, n)) return false;
    if (uint32_t(m) >= uint32_t(slot.rowElements)) return false;
    return quick::ReadElementWithin(slot.rowKind, slot.rowBlock, m, out);
}
// Element (n, m) of the 2-dimensional array a slot holds written: false where
// ReadElement2OfSlot finds none or WriteElement takes no such value.
[[gnu::always_inline]] inline bool StoreElement2OfSlot(Slot& slot, int32_t n, int32_t m, const quick::Number& v) {
    if (n != slot.row && !TakeRow(slot, n)) return false;
    if (uint32_t(m) >= uint32_t(slot.rowElements)) return false;
    return quick::WriteElementWithin(slot.rowKind, slot.rowBlock, m, v);
}

// The number field of a found cell given its sum with v, a longint or a real (false, nothing
// written, for anything else or a cell the quick steps do not write).
[[gnu::always_inline]] inline bool AccumulateIntoField(const QuickFieldCell& cell, const quick::Number& v) {
    if (!QuickFieldReadsAsNumber(cell) || (v.kind != kKindReal && v.kind != kKindLongint)) return false;
    return AssignQuickNumberField(cell, false, 0,
                                  ReadQuickNumberField(cell) + (v.kind == kKindReal ? v.d : double(v.i)));
}
// Element n of the one-dimensional array a slot holds given its sum with v (into sum): kNoElement
// when it holds none, kNoSum (nothing stored) when the pair does not fold or the element does
// not take it.
enum class Summed : uint8_t { kStored, kNoElement, kNoSum };
[[gnu::always_inline]] inline Summed AccumulateIntoElement(const Slot& slot, int32_t n, quick::Number& sum,
                                                           const quick::Number& v, double epsilon) {
    if (!ReadElementOfSlot(slot, n, sum)) return Summed::kNoElement;
    if ((!quick::FoldNumbers<kOpPlus>(sum, v, epsilon) && !quick::FoldDates(sum, kOpPlus, false, v)) ||
        !StoreElementOfSlot(slot, n, sum))
        return Summed::kNoSum;
    return Summed::kStored;
}

// What the quick steps of a line leave for its end: the element index the last element
// read set pending (or a dereference: what its pointer designates, whole or an element, its
// scope too), and the declared flag of the last variable read (-1: none read).
struct LineState {
    int32_t pendingIndex = kWholeVariable;
    int16_t pendingScope = -1;  // none set
    int8_t declared = -1;
    bool indexSet = false;
    bool operator==(const LineState&) const = default;
};
static_assert(sizeof(LineState) == 8, "made anew at every line in one store");

// A read of the slot's variable (an element of it: index) as its pending reference leaves it.
[[gnu::always_inline]] inline void NoteRead(LineState& state, const Slot& slot, int32_t index) {
    state.declared = slot.declared ? 1 : 0;
    if (index != kWholeVariable || slot.Dereference()) {
        state.pendingIndex = index;
        state.indexSet = true;
    }
    if (slot.Dereference()) state.pendingScope = slot.variable.scope;
}

// The reads a condition made and the evaluation's start, as its line's run leaves them.
[[gnu::always_inline]] inline void EndCondition(taskuser* record, const LineState& state) {
    if (state.declared >= 0) record->lastReadDeclared = uint8_t(state.declared);
    if (state.pendingScope >= 0) record->pendingScope = uint8_t(state.pendingScope);
    if (state.indexSet) record->pendingIndex = state.pendingIndex;
    record->pendingSecondIndex = kWholeVariable;
    detail::gReferenceMode = false;
}
// The same for a statement, its target pending as the reference parser left it, then as the
// reads of its value left it.
[[gnu::always_inline]] inline void EndStatement(taskuser* record, uint8_t scope, int32_t index, int32_t second) {
    record->pendingScope = scope;
    record->pendingIndex = index;
    record->pendingSecondIndex = second;
    detail::gReferenceMode = false;
}
// The state fresh again after a line whose steps read elements, none through a pointer
// (kIndexLeft): what else it holds, no read changed.
[[gnu::always_inline]] inline void ForgetElementReads(LineState& state) {
    assert(state.pendingScope < 0);
    state.declared = -1;
    state.pendingIndex = kWholeVariable;
    state.indexSet = false;
    assert(state == LineState{});
}
// EndCondition of a line whose steps left only the last read's declared flag
// (kOnlyDeclaredLeft), the state made fresh again: nothing else of it was changed.
[[gnu::always_inline]] inline void EndConditionOnlyDeclared(taskuser* record, LineState& state) {
    assert(state.pendingIndex == kWholeVariable && state.pendingScope < 0 && !state.indexSet);
    if (state.declared >= 0) record->lastReadDeclared = uint8_t(state.declared);
    record->pendingSecondIndex = kWholeVariable;
    detail::gReferenceMode = false;
    state.declared = -1;
    assert(state == LineState{});
}
// The same of a line whose steps read elements too (kIndexLeft): the last one's index pending.
[[gnu::always_inline]] inline void EndConditionIndexLeft(taskuser* record, LineState& state) {
    assert(state.declared >= 0 && state.indexSet && state.pendingScope < 0);
    record->lastReadDeclared = uint8_t(state.declared);
    record->pendingIndex = state.pendingIndex;
    record->pendingSecondIndex = kWholeVariable;
    detail::gReferenceMode = false;
    ForgetElementReads(state);
}
[[gnu::always_inline]] inline uint8_t ScopeAfterReads(const LineState& state, uint8_t targetScope) {
    return state.pendingScope >= 0 ? uint8_t(state.pendingScope) : targetScope;
}

// The arguments of a query line's call (kQueryLine) as its kept walk of fields then values
// makes them: the table's and the field's nodes it holds, then the comparator and the value,
// each matched against its node's kind. The nodes and the comparator are made only for the
// body's call: the quick query line reads them where they are.
struct QueryArguments {
    LangValue values[4];
    const RecordedWalk* walk = nullptr;
    const CommandTraits* body = nullptr;
    bool resetPending = false;
    bool made = false;  // values[0] to [2] made
};

// The nodes and the comparator made into the arguments as the argument parser makes them;
// false when the comparator's node does not take it.
[[gnu::always_inline]] inline bool MakeNodeArguments(const QueryCall& query, QueryArguments& a) {
    for (int32_t i = 0; i < 2; ++i) {
        // A table's or a field's node is read no further than a pointer's record, where its
        // numbers and path lie (as the kept walk copies it); any other node is taken whole.
        const LangValue& node = *a.walk->fields[size_t(i)];
        std::memcpy(a.values[i].bytes, node.bytes,
                    node.Kind() == kKindReference ? size_t(kPointerRecordSize) : sizeof node.bytes);
        a.values[i].SetU8(kOffFlags, 1);
    }
    // The comparator's characters, as the argument parser puts a text constant in a string value.
    SetUndefinedFast(a.values[2]);
    a.values[2].SetKind(kKindString);
    const uint8_t* text = query.comparator.bytes + kOffStringText;
    std::memcpy(a.values[2].bytes + kOffStringText, text, size_t(text[0]) + 1);
    a.made = true;
    if (!AcceptsValue(a.walk->valueKinds[0], a.values[2])) return false;
    a.values[2].SetU8(kOffFlags, 0);
    return true;
}

// The arguments made (false, nothing changed, when the line's call has no such walk kept for
// the syntax loaded, or a node does not take its value). A comparator its node takes as the
// string it is waits for the body's call.
[[gnu::always_inline]] inline bool MakeQueryArguments(const DecodedLine& line, const QueryCall& query,
                                                      const quick::Number& value, QueryArguments& a) {
    const LineProgram* program = line.statement;
    if (program == nullptr || program->kind != LineProgram::kCommandStatement ||
        (program->syntaxGeneration != 0 && program->syntaxGeneration != syntax::SyntaxGeneration()))
        return false;
    const decoded::CommandCall& call = program->commands[size_t(program->target)];
    const RecordedWalk& walk = call.walk;
    if (call.number != query.command || !walk.fieldsThenValues || walk.count != 2 || walk.valueCount != 2 ||
        walk.body == nullptr || walk.pendingScope >= 0 || !EntryKeptFor(walk, query.command))
        return false;
    a.walk = &walk;
    const uint8_t comparatorKind = walk.valueKinds[0];
    if (comparatorKind != 3 && comparatorKind != 9 && comparatorKind != 10 && !MakeNodeArguments(query, a))
        return false;
    decoded::NumberValue(value, a.values[3]);
    if (!AcceptsValue(walk.valueKinds[1], a.values[3])) return false;
    a.values[3].SetU8(kOffFlags, 0);
    a.body = walk.body;
    a.resetPending = walk.resetPending;
    return true;
}

// A query line's statement as its line as before runs it, the arguments made: its line entered
// (the frame current at it, its code locked and the running method's), the call dispatched to
// the command's run on what the line knows, or else to its body as its kept walk dispatches
// it, then the kill and edit checks and the handler after it, as walk::StepStatement makes
// them; whether they left no error pending.
[[gnu::noinline]] bool StepQueryLine(const DecodedLine& line, MethodCallFrame* frame, CallTables& tables,
                                     QueryArguments& a, const QueryCall& query, taskuser* record, LineState reads) {
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* const caller = state.currentFrame;
    state.currentFrame = frame;
    frame->code = line.code;
    // Its code's state read and locked in one look at the block.
    mac::detail::MasterPointer* const block = mac::detail::StateOf(line.code);
    const int8_t lockState = block != nullptr ? block->flags : int8_t(0);
    if (block != nullptr) block->flags = int8_t(block->flags | mac::kHandleLocked);
    const int32_t savedMethod = RunningMethodRef();
    SetRunningMethodRef(int32_t(line.code));
    // The pending reference as the walk's fields left it, then as the value's reads did.
    if (a.resetPending) ResetPendingIndexes();
    if (reads.declared >= 0) record->lastReadDeclared = uint8_t(reads.declared);
    if (reads.pendingScope >= 0) record->pendingScope = uint8_t(reads.pendingScope);
    if (reads.indexSet) record->pendingIndex = reads.pendingIndex;
    LangValue result;
    SetUndefinedFast(result);
    const int16_t command = query.command;
    if (a.made ||
        !DispatchQuickQueryLine(state, *a.body, command, {a.walk->fields[0], a.walk->fields[1], query.op, &a.values[3]},
                                result, frame)) {
        // Its node took the comparator as it is when the arguments were made.
        if (!a.made) MakeNodeArguments(query, a);
        LangValue* const pointers[4] = {&a.values[0], &a.values[1], &a.values[2], &a.values[3]};
        DispatchMadeBody(*a.body, command, pointers, 4, result, frame);
        // The comparator made a text for a node of texts owns its block.
        if (a.values[2].Kind() == kKindText) ClearValue(a.values[2]);
    }
    tables.Refresh();
    if (result.Kind() != kKindUndefined) ClearValue(result);
    SetRunningMethodRef(savedMethod);
    mac::HSetState(line.code, lockState);
    // The process's block is locked: its state is where it was once the process runs again.
    state.currentFrame = caller;
    walk::CheckLineInterruptOf(tables.Current());
    if (PendingError() == 0) return true;
    if (walk::ErrorHandlerStep()) walk::CheckLineInterruptOf(tables.Current());
    return false;
}
}  // namespace
}  // namespace flat

bool FlatWalkAllowed() { return UsesDecodedLines() && !CompiledCodeLoaded() && !DebuggerInstalled(); }

[[gnu::hot]] void RunFlatLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line) {
    using flat::Op;
    using flat::Step;
    using quick::Number;
    KnowJumps(l);
    if (l.Flat() == nullptr) l.SetFlat(flat::MakeProgram(l));
    flat::Program* const p = l.Flat();
    flat::Loops loops;
    // The free bytes compared as they are: the clamp to 32 bits that others take changes no answer here.
    const bool stackClear = fiber::FreeStackBytes() >= int64_t(ExpressionStackGuard(false)) + kPlainStatementRoom;
    // Since the tests of the last line's start, only quick steps ran and every yield kept the
    // processor: nothing can have set an error, a kill or an edit request, an abort or a line
    // changed since, and the next line's start need not test them again. Quick steps run
    // only then.
    bool clean = false;
    // What the statement just run left the next line's start (see kStatement); only that start reads it.
    flat::After after = flat::After::kNothing;
    taskuser* record = nullptr;
    flat::LineState state;
    // Left unmade: a register is written before it is read.
    union Registers {
        Registers() {}
        Number r[quick::kRegisters];
    } registers;
    // Named as the array itself, not a pointer: its elements are read at their place in the frame,
    // where a pointer held across the steps' jumps took registers and a copy at every step.
    auto& r = registers.r;
    const Number* const constants = p->constants.data();
    flat::Slot* const slots = p->slots.data();
    const Step* const steps = p->steps.data();
    const double& epsilon = NumberTextState().realEpsilon;
    // Whether the tolerance (below one, not negative) leaves two whole numbers equal only when
    // they are: read once a clean run of a program whose steps ask starts, as only a command
    // changes it.
    bool wholesApart = false;
    const bool* const noYield = kernel_cells::yield.noYield;
    const bool* const processRunning = kernel_cells::yield.processRunning;
    uint32_t* const yieldsBeforeClock = kernel_cells::yield.yieldsBeforeClock;
    // The epoch of this walk's quick steps (the program's moves with every walk's).
    uint64_t epoch = 0;
    // The value functions run straight in this clean run: the log notes no command, and the
    // syntax their steps were read against is loaded.
    bool functions = false;
    LanguageProcessState* callState = nullptr;
    // The yields of the value functions the line's quick steps ran, made once the line ends
    // as they would be: each is the quick kind, which only counts.
    uint32_t lineYields = 0;
    // The quick lines started since the clock was last read: a quick line's work is bounded
    // (no command, no call), so kQuickLinesPerYield of them count as one of the yields
    // between two readings, and the slice still ends within microseconds of its time. Their
    // yields are made where a loop's pass ends, so that the other lines' starts only count.
    uint32_t quickStarts = 0;
    // Below room, a loop's end (a line of no value functions) makes its yields without a look
    // at the count: room is four times the yields left when a loop's end last made them, so
    // that the count runs out at the same loop end as when each made its own. The yields
    // passed so (those of the starts counted up to the last such end, endedStarts) are made
    // before anything else reads or makes yields (settleYields). The room holds for a clean
    // run: only its quick lines change the count in it.
    uint32_t room = 0;
    uint32_t endedStarts = 0;
    const auto settleYields = [&] {
        if (endedStarts == 0) return;
        const uint32_t yields = endedStarts / flat::kQuickLinesPerYield;
        *yieldsBeforeClock -= yields;
        quickStarts -= yields * flat::kQuickLinesPerYield;
        // The room is what the count left allows: less by as much (it goes on in a clean run).
        room -= std::min(room, yields * flat::kQuickLinesPerYield);
        endedStarts = 0;
    };
    const auto roomAfter = [&](uint32_t functions) {
        room = functions != 0 ? 0
                              : uint32_t(std::min<uint64_t>(uint64_t(*yieldsBeforeClock) * flat::kQuickLinesPerYield,
                                                            UINT32_MAX));
    };
    // A slot as its step reads it: forgotten at each clean run's start (flat::Slot::Forget), so
    // that a read of one not yet found this run fails as a read of no record would, and the
    // step then finds it (Q7_FIND_OR_BAIL) and runs again.
    const auto found = [&](int32_t x) -> flat::Slot& { return slots[x]; };
    // Whether the slot was not yet found this run: it is now.
    const auto foundAnew = [&](int32_t x) {
        flat::Slot& slot = slots[x];
        if (slot.epoch == epoch) return false;
        flat::FindSlot(epoch, slot, tables, slots, frame);
        return true;
    };
    // The frame's parameters, found once a clean run as a slot's record is and forgotten with
    // the slots: no quick step resizes their block, and no block moves while only they run.
    // Their room: the values ParameterSlot answers for (0 until found this run).
    LangValue* parameterValues = nullptr;
    int32_t parameterRoom = 0;
    bool parametersFound = false;
    // A parameter within the room found is the one common case: its test is the only one made,
    // and its value's address, never null, is the caller's null test too.
    const auto parameterAt = [&](int32_t n) -> LangValue* {
        if (uint32_t(n) < uint32_t(parameterRoom)) [[likely]] {
            LangValue* const value = parameterValues + n;
            if (value == nullptr) __builtin_unreachable();
            return value;
        }
        if (parametersFound) return nullptr;
        parametersFound = true;
        if (frame != nullptr && frame->parameters != 0 && frame->parameterCount >= 0) {
            const mac::HandleBytes block = mac::BytesOfHandle(frame->parameters);
            parameterValues = reinterpret_cast<LangValue*>(block.data);
            // The block holds them all but where it was cut short: its size divided only then.
            const int32_t count = int32_t(frame->parameterCount) + 1;
            parameterRoom = block.data == nullptr                      ? 0
                            : int64_t(count) * kLangValueSize <= block.size ? count
                                                                         : block.size / kLangValueSize;
        }
        return uint32_t(n) < uint32_t(parameterRoom) ? parameterValues + n : nullptr;
    };
    // The records may have moved: every slot is found again before it is read (and every
    // field, whose look-up keys on the epoch).
    const auto forgetSlots = [&] {
        epoch = ++p->epoch;
        for (flat::Slot& slot : p->slots) slot.Forget();
        parameterRoom = 0;
        parametersFound = false;
    };
    flat::FieldSlot* const fieldSlots = p->fields.data();
    const auto foundField = [&](int32_t x) -> flat::FieldSlot& {
        flat::FieldSlot& f = fieldSlots[x];
        if (f.epoch != epoch) {
            f.epoch = epoch;
            const flat::FieldSlot* other = flat::FoundBeside(fieldSlots, f, epoch);
            f.found = other != nullptr ? FindQuickNumberFieldBeside(other->cell, f.table, f.field, f.cell)
                                       : FindQuickNumberField(f.table, f.field, f.cell);
        }
        return f;
    };
    // A clean run goes on from here, its slots as found.
    const auto goOnClean = [&] {
        clean = true;
        wholesApart = p->comparesWholes && epsilon >= 0 && epsilon < 1;
        room = 0;
        functions = p->syntaxGeneration != 0 && p->syntaxGeneration == syntax::SyntaxGeneration() && !CommandsTraced();
        callState = functions ? &CurrentLanguageState() : nullptr;
    };
    // The start of a clean run: only a line of a process that may go on runs quick steps.
    // (No lambda here calls another: one that is called keeps its captures in memory, read
    // through it at every use, and built at every walk's start.)
    const auto startClean = [&](taskuser* current) {
        if (current == nullptr || current->abortFlag != 0 || current->killRequested != 0 || !stackClear ||
            EditRequestWord() != 0 || PendingError() != 0)
            return false;
        record = current;
        return true;
    };
#define Q7_START_CLEAN(current) (startClean(current) && (forgetSlots(), goOnClean(), true))
    // The value functions' yields at a line's end.
    const auto yieldsMade = [&] {
        if (lineYields == 0) return;
        assert(endedStarts == 0 && room == 0);
        *yieldsBeforeClock -= lineYields;
        lineYields = 0;
    };
    // A quick line's end: its yields made and its state left as the next line's start needs it.
    const auto lineEnded = [&] {
        if (lineYields != 0) {
            assert(endedStarts == 0 && room == 0);
            *yieldsBeforeClock -= lineYields;
            lineYields = 0;
        }
        state = flat::LineState{};
    };
    static const void* const kDispatch[] = {
#define Q7_FLAT_STEP_LABEL(name) &&step_##name,
        Q7_FLAT_STEPS(Q7_FLAT_STEP_LABEL)
#undef Q7_FLAT_STEP_LABEL
    };
    static_assert(std::size(kDispatch) == size_t(Op::kDatePartOfParameter) + 1);
    const Step* s = steps;
#define Q7_NEXT() goto* kDispatch[uint8_t(s->op)]
#define Q7_GO(step)    \
    do {               \
        s = steps + (step); \
        Q7_NEXT();     \
    } while (false)
#define Q7_GO_LINE(n) Q7_GO(p->Start(n))
#define Q7_ON() \
    do {        \
        ++s;    \
        Q7_NEXT(); \
    } while (false)
#define Q7_BAIL() Q7_GO(s->bail)
    // A step that failed on what its slot holds: run again once the slot is found, when it was
    // not yet this run; else its line runs as before.
#define Q7_FIND_OR_BAIL(x)         \
    do {                           \
        if (foundAnew(x)) Q7_NEXT(); \
        Q7_BAIL();                 \
    } while (false)
    // The variable of slot s->x read into register s->a as n, and its number as a real a; a
    // variable that is neither a longint nor a real goes on to the line's own steps.
    // (Read from the slot itself, the register written once.)
#define Q7_READ_NUMBER_VARIABLE(n, a)                                          \
    const flat::Slot& slot = found(s->x);                                      \
    double a;                                                                  \
    if (slot.kind == kKindLongint) {                                           \
        a = double(int32_t(mac::LoadLE32(slot.value + kOffPayload)));          \
    } else if (slot.kind == kKindReal) {                                       \
        std::memcpy(&a, slot.value + kOffPayload, 8);                          \
    } else {                                                                   \
        if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);            \
        flat::NoteRead(state, slot, kWholeVariable);                           \
        Q7_ON();                                                               \
    }                                                                          \
    flat::NoteRead(state, slot, kWholeVariable);                               \
    Number& n = r[s->a]
    // A step of a clean run going to a line's start (bit: which of its targets it is): a line
    // that makes no yields is started here as kLine starts it, only counted.
#define Q7_GO_START(target, bit)                                           \
    do {                                                                   \
        if ((s->plain & (bit)) != 0) {                                     \
            s = steps + (target);                                          \
            assert(clean && s->op == Op::kLine && s->other == 0);          \
            assert(state == flat::LineState{} && lineYields == 0);         \
            line = s->line;                                                \
            ++quickStarts;                                                 \
            ++s;                                                           \
            Q7_NEXT();                                                     \
        }                                                                  \
        if ((s->plain & ((bit) << 4)) != 0 && quickStarts + 1 < room) {    \
            /* A loop's end, counted as kLine counts it within the room. */ \
            s = steps + (target);                                          \
            assert(clean && s->op == Op::kLine && s->other != 0 && s->x == 0); \
            assert(state == flat::LineState{} && lineYields == 0);         \
            line = s->line;                                                \
            endedStarts = ++quickStarts;                                   \
            ++s;                                                           \
            Q7_NEXT();                                                     \
        }                                                                  \
        Q7_GO(target);                                                     \
    } while (false)
    // The first line's start, as kLine makes it after a line as before: the state is fresh, no
    // statement left it anything and the program is the line list's own.
    if (s->op == Op::kLine) {
        line = s->line;
        if (PendingError() != 0 || (tables.Current() != nullptr && tables.Current()->abortFlag != 0)) return;
        if (DebuggerInstalled()) {
            flat::HandOver(l, frame, tables, line, s->line, false, loops);
            return;
        }
        flat::ReadClockForFunctions(uint32_t(s->x), *processRunning, yieldsBeforeClock);
        Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        if (PendingError() != 0) {
            walk::ErrorHandlerStep();
            Q7_GO_LINE(s->line + 1);
        }
        if (Q7_START_CLEAN(tables.Current())) Q7_ON();
        Q7_BAIL();
    }
    Q7_NEXT();

step_kLine: {
    const int16_t n = s->line;
    line = n;
    if (clean) {
        // Counted here, its yield made at the next loop end (or line of value functions). The
        // quick steps that end a line leave its state as a new line's, so that a start of a
        // clean run has nothing to reset.
        ++quickStarts;
        assert(state == flat::LineState{} && lineYields == 0);
        if (s->other == 0) Q7_ON();
        if (quickStarts < room && s->x == 0) {
            endedStarts = quickStarts;
            Q7_ON();
        }
        settleYields();
        if (*noYield) {
            quickStarts = 0;
            Q7_ON();
        }
        // The value functions' yields after their calls come in the same run of quick yields
        // as the line's own (else the clock is read now, a few yields early).
        const uint32_t functions = uint32_t(s->x);
        if (*processRunning && *yieldsBeforeClock > functions) {
            if (quickStarts < flat::kQuickLinesPerYield) {
                roomAfter(functions);
                Q7_ON();
            }
            const uint32_t yields = quickStarts / flat::kQuickLinesPerYield;
            quickStarts %= flat::kQuickLinesPerYield;
            if (*yieldsBeforeClock - functions > yields) {
                *yieldsBeforeClock -= yields;
                roomAfter(functions);
                Q7_ON();
            }
        }
        const bool inSlice = *processRunning;
        // Too few quick yields left for the line's: its yield reads the clock.
        if (inSlice) *yieldsBeforeClock = 0;
        YieldSlowly();
        if (inSlice && flat::SliceWentOn()) {
            // The count begun again: this line's functions come out of it as its yields.
            roomAfter(functions);
            Q7_ON();
        }
        // The yield gave the processor up: anything may have changed since.
        clean = false;
        if (l.Flat() != p || DebuggerInstalled()) {
            tables.Refresh();
            SetEditRequestWord(0);
            if (PendingError() != 0) {
                walk::ErrorHandlerStep();
                Q7_GO_LINE(n + 1);
            }
            flat::HandOver(l, frame, tables, line, n, true, loops);
            return;
        }
    } else {
        settleYields();
        // A line as before, or a bail, may have left its quick steps' state.
        state = flat::LineState{};
        lineYields = 0;
        if (after != flat::After::kNothing) {
            // After a statement that tested what this start tests (kStatement): its yield, and
            // when that kept the processor the run goes on clean, its slots kept or found anew.
            const flat::After kept = after;
            after = flat::After::kNothing;
            // The common yield, which only counts, made here.
            flat::ReadClockForFunctions(uint32_t(s->x), *processRunning, yieldsBeforeClock);
            if (flat::YieldedQuickly() || flat::YieldKeepingProcessor(0)) {
                if (kept == flat::After::kCleanStart)
                    forgetSlots();
                else if (kept == flat::After::kSlotsChecked)
                    parameterRoom = 0, parametersFound = false;
                goOnClean();
                Q7_ON();
            }
            goto yielded;
        }
        if (PendingError() != 0 || (tables.Current() != nullptr && tables.Current()->abortFlag != 0)) return;
        if (l.Flat() != p || DebuggerInstalled()) {
            flat::HandOver(l, frame, tables, line, n, false, loops);
            return;
        }
        flat::ReadClockForFunctions(uint32_t(s->x), *processRunning, yieldsBeforeClock);
        Yield();
    }
yielded:
    tables.Refresh();
    SetEditRequestWord(0);
    if (PendingError() != 0) {
        walk::ErrorHandlerStep();
        Q7_GO_LINE(n + 1);
    }
    if (Q7_START_CLEAN(tables.Current())) Q7_ON();
    Q7_BAIL();
}
step_kStatement: {
    settleYields();
    if (clean && s->x == flat::kKeepsSlots) {
        after = flat::StepKeepingSlots(l, p, s->line, frame, tables, stackClear, record) ? flat::After::kSlotsKept
                                                                                         : flat::After::kNothing;
        clean = false;
        Q7_GO(s->next);
    }
    if (const bool call = flat::CallsMethod(l.Line(s->line));
        clean && (call ? p->keepsOverCalls : p->keepsOverStatements)) {
        after = flat::StepKeepingSlotsOverStatement(l, p, s->line, frame, tables, stackClear, record, epoch, call);
        // The statement may have loaded another record or changed the structure: the slots
        // kept, the fields are found again.
        if (after == flat::After::kSlotsKept || after == flat::After::kSlotsChecked)
            for (flat::FieldSlot& f : p->fields) f.epoch = 0;
        clean = false;
        Q7_GO(s->next);
    }
    walk::StepStatement(l.Line(s->line), frame, tables, stackClear);
    clean = false;
    Q7_GO(s->next);
}
step_kNothing:
    // next: the next line's start.
    if (clean) Q7_GO_START(s->next, 1);
    Q7_ON();
step_kIf: {
    settleYields();
    int32_t next = s->line + 1;
    if (RunLineCondition(l.Line(s->line), frame, tables) != 1 && PendingError() == 0) next = s->x;
    if (PendingError() != 0) walk::ErrorHandlerStep();
    clean = false;
    Q7_GO_LINE(next);
}
step_kGoto:
    // next: the start of line x.
    if (clean) Q7_GO_START(s->next, 1);
    Q7_GO(s->next);
step_kCaseBranch: {
    settleYields();
    clean = false;
    if (RunLineCondition(l.Line(s->line), frame, tables) == 1 || PendingError() != 0) {
        if (PendingError() != 0) walk::ErrorHandlerStep();
        Q7_GO(s->next);
    }
    if (l.Flat() != p) {
        // A line changed: the rest of the scan reads the lines as they are.
        const int32_t next = walk::ScanCaseOf(l, s->line, frame, tables);
        if (PendingError() != 0) walk::ErrorHandlerStep();
        Q7_GO_LINE(next);
    }
    Q7_GO(s->other);
}
step_kWhile: {
    settleYields();
    int32_t next = s->line + 1;
    if (RunLineCondition(l.Line(s->line), frame, tables) == 1)
        loops.Push(s->line);
    else if (PendingError() == 0)
        next = s->x;
    if (PendingError() != 0) walk::ErrorHandlerStep();
    clean = false;
    Q7_GO_LINE(next);
}
step_kEndWhile: {
    if (loops.Empty()) Q7_GO_LINE(0);
    const int32_t next = loops.TopReturn();
    loops.Pop();
    // Its own While's start found once (other: that line, next: its start).
    if (next == s->other) {
        if (clean) Q7_GO_START(s->next, 1);
        Q7_GO(s->next);
    }
    Q7_GO_LINE(next);
}
step_kRepeat:
    loops.Push(s->line);
    Q7_ON();
step_kUntil: {
    settleYields();
    int32_t next = s->line + 1;
    if (loops.Empty()) {
        next = 0;
    } else if (RunLineCondition(l.Line(s->line), frame, tables) == 0) {
        next = loops.TopReturn() + 1;
    } else {
        loops.Pop();
    }
    if (PendingError() != 0) walk::ErrorHandlerStep();
    clean = false;
    Q7_GO_LINE(next);
}
step_kFor: {
    settleYields();
    const int32_t next = walk::StartFor(l, s->line, frame, loops.Fors());
    loops.PushedFor();
    if (PendingError() != 0) walk::ErrorHandlerStep();
    clean = false;
    Q7_GO_LINE(next);
}
step_kEndFor: {
    if (walk::LoopRecord* const innermost = loops.InnermostFor(); innermost != nullptr && clean && s->x >= 0) {
        walk::LoopRecord& loop = *innermost;
        const flat::Slot& slot = found(s->x);
        if (slot.kind != kKindLongint && slot.kind != kKindReal && foundAnew(s->x)) Q7_NEXT();
        if (loop.started && loop.returnLine == s->other && slot.kind == kKindLongint) {
            // The longint counter of this End for's own For, moved as EndForInRecord moves it.
            record->lastReadDeclared = slot.declared ? 1 : 0;
            // Held here: the stores through it could otherwise be the slot's own bytes.
            uint8_t* const bytes = slot.value;
            uint32_t n;
            std::memcpy(&n, bytes + kOffPayload, 4);
            n += uint32_t(int32_t(loop.wholeStep));
            uint8_t* const counter = bytes - kOffVarValue;
            mac::StoreLE32(counter + kOffVarChangeCount, mac::LoadLE32(counter + kOffVarChangeCount) + 1);
            std::memcpy(bytes + kOffPayload, &n, 4);
            bytes[kOffFlags] = 0;
            // The For's next pass at the start found once (next: the start of line other).
            if (walk::WholeGoesOn(loop, int32_t(n))) Q7_GO_START(s->next, 1);
            loops.Pop();
            Q7_GO_LINE(s->line + 1);
        }
        if (loop.started && loop.returnLine == s->other && slot.kind == kKindReal) {
            // A real counter, moved as EndForInRecord moves it.
            record->lastReadDeclared = slot.declared ? 1 : 0;
            uint8_t* const bytes = slot.value;
            double value;
            std::memcpy(&value, bytes + kOffPayload, 8);
            value += loop.step;
            uint8_t* const counter = bytes - kOffVarValue;
            mac::StoreLE32(counter + kOffVarChangeCount, mac::LoadLE32(counter + kOffVarChangeCount) + 1);
            std::memcpy(bytes + kOffPayload, &value, 8);
            bytes[kOffFlags] = 0;
            if (!std::isnan(value) &&
                (loop.step >= 0 ? value <= loop.end + walk::kForTolerance : value >= loop.end - walk::kForTolerance))
                Q7_GO_START(s->next, 1);
            loops.Pop();
            Q7_GO_LINE(s->line + 1);
        }
    }
    if (loops.Empty()) Q7_GO_LINE(0);
    settleYields();
    int32_t next = 0;
    loops.TopAsFor();
    const size_t before = loops.Fors().size();
    Handle counter = 0;
    if (!walk::EndForInRecord(s->line, loops.Fors(), tables, next, counter)) {
        // Moved by value, the variable read and written by name.
        next = walk::EndForByValue(s->line, loops.Fors(), counter);
        clean = false;
    }
    loops.ForsPopped(before);
    if (PendingError() != 0) {
        walk::ErrorHandlerStep();
        clean = false;
    }
    Q7_GO_LINE(next);
}
step_kUntilOpen:
    if (loops.Empty()) Q7_GO_LINE(0);
    Q7_ON();
step_kArm:
    if (clean && s->x == 0) {
        // A clean run's lines and branches end with the state fresh, and no value function to
        // find room for.
        assert(state == flat::LineState{} && lineYields == 0);
        Q7_ON();
    }
    state = flat::LineState{};
    lineYields = 0;
    if (!clean) {
        tables.Refresh();
        if (DebuggerInstalled() || !Q7_START_CLEAN(tables.Current())) Q7_BAIL();
    }
    if (s->x != 0) {
        settleYields();
        if (!*noYield && !(*processRunning && *yieldsBeforeClock >= uint32_t(s->x))) Q7_BAIL();
    }
    Q7_ON();
step_kExit:
    settleYields();
    line = int16_t(p->count + 1);
    return;

    // ---- quick steps
step_kConstant:
    r[s->a] = constants[s->x];
    Q7_ON();
step_kVariable: {
    const flat::Slot& slot = found(s->x);
    if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, kWholeVariable);
    Q7_ON();
}
step_kParameter: {
    const LangValue* slot = parameterAt(s->x);
    if (slot == nullptr) Q7_BAIL();
    Number& n = r[s->a];
    n.kind = slot->Kind();
    if (n.kind == kKindLongint)
        n.i = slot->I32(kOffPayload);
    else if (n.kind == kKindReal)
        n.d = slot->Real(kOffPayload);
    else if (n.kind == kKindBoolean)
        n.b = slot->U8(kOffPayload) != 0;
    else if (n.kind == kKindDate) {
        n.i = slot->I32(kOffDateDay);
        n.year = slot->U16(kOffDateYear);
    } else
        Q7_BAIL();
    Q7_ON();
}
step_kElement: {
    int32_t index = 0;
    const flat::Slot& slot = found(s->x);
    if (!quick::IndexOf(r[s->b], index) || !flat::ReadElementOfSlot(slot, index, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, index);
    Q7_ON();
}
step_kElement2: {
    int32_t index = 0, second = 0;
    flat::Slot& slot = found(s->x);
    if (!quick::IndexOf(r[s->b], index) || !quick::IndexOf(r[s->c], second) ||
        !flat::ReadElement2OfSlot(slot, index, second, r[s->a]))
        Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, index);
    Q7_ON();
}
step_kNegate: {
    Number& n = r[s->a];
    if (n.kind == kKindLongint)
        n.i = int32_t(0u - uint32_t(n.i));
    else if (n.kind == kKindReal)
        n.d = -n.d;
    else
        Q7_BAIL();
    Q7_ON();
}
step_kFold: {
    // Two booleans joined, as a condition's comparisons are, before the kinds a fold may meet
    // (a boolean is never signed).
    Number& n = r[s->a];
    const Number& v = r[s->b];
    if (n.kind == kKindBoolean && v.kind == kKindBoolean) {
        if (s->fold == kOpAnd) {
            n.b = n.b && v.b;
            Q7_ON();
        }
        if (s->fold == kOpOr) {
            n.b = n.b || v.b;
            Q7_ON();
        }
    }
    if (!quick::Fold(n, s->fold, s->negate, v)) Q7_BAIL();
    Q7_ON();
}
step_kFoldConstant:
    if (!quick::Fold(r[s->a], s->fold, false, constants[s->x])) Q7_BAIL();
    Q7_ON();
    // The number operators' steps; a date meeting them is folded as the value operators fold it.
#define Q7_NUMBER_FOLD_STEPS(Name, kOp)                                                              \
    step_k##Name##R:                                                                                 \
    if (!quick::FoldNumbers<kOp>(r[s->a], r[s->b], epsilon) &&                                       \
        !quick::MoveDateToADayUpTo28th(r[s->a], kOp, r[s->b]) &&                                     \
        !quick::FoldDates(r[s->a], kOp, false, r[s->b]))                                             \
        Q7_BAIL();                                                                                   \
    Q7_ON();                                                                                         \
    step_k##Name##V: {                                                                               \
        Number v;                                                                                    \
        const flat::Slot& slot = found(s->x);                                                        \
        if (!quick::ReadSlot(slot, v) ||                                                             \
            (!quick::FoldNumbers<kOp>(r[s->a], v, epsilon) && !quick::FoldDates(r[s->a], kOp, false, v))) \
            Q7_FIND_OR_BAIL(s->x);                                                                   \
        state.declared = slot.declared ? 1 : 0;                                                      \
        Q7_ON();                                                                                     \
    }
#define Q7_NUMBER_FOLD_CONSTANT_STEP(Name, kOp)                                    \
    step_k##Name##K:                                                               \
    if (!quick::FoldNumbers<kOp>(r[s->a], constants[s->x], epsilon) &&            \
        !quick::FoldDates(r[s->a], kOp, false, constants[s->x]))                   \
        Q7_BAIL();                                                                 \
    Q7_ON();
    Q7_NUMBER_FOLD_STEPS(Add, kOpPlus)
    Q7_NUMBER_FOLD_STEPS(Sub, kOpMinus)
    Q7_NUMBER_FOLD_STEPS(Div, kOpDivide)
    Q7_NUMBER_FOLD_STEPS(Mul, kOpTimes)
    Q7_NUMBER_FOLD_STEPS(Lt, kOpLess)
    Q7_NUMBER_FOLD_STEPS(Gt, kOpGreater)
    Q7_NUMBER_FOLD_STEPS(Eq, kOpEqual)
    Q7_NUMBER_FOLD_STEPS(Ne, kOpNotEqual)
    Q7_NUMBER_FOLD_STEPS(Le, kOpLessOrEqual)
    Q7_NUMBER_FOLD_STEPS(Ge, kOpGreaterOrEqual)
    Q7_NUMBER_FOLD_STEPS(Mod, kOpModulo)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Add, kOpPlus)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Sub, kOpMinus)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Div, kOpDivide)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Mul, kOpTimes)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Lt, kOpLess)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Gt, kOpGreater)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Eq, kOpEqual)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Ne, kOpNotEqual)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Le, kOpLessOrEqual)
    Q7_NUMBER_FOLD_CONSTANT_STEP(Ge, kOpGreaterOrEqual)
#undef Q7_NUMBER_FOLD_STEPS
#undef Q7_NUMBER_FOLD_CONSTANT_STEP
step_kModK: {
    const Number& c = constants[s->x];
    Number& n = r[s->a];
    if (n.kind == kKindLongint && c.kind == kKindReal && c.b) {
        quick::ModuloByWhole(n, c.i);
        Q7_ON();
    }
    if (!quick::FoldNumbers<kOpModulo>(n, c, epsilon)) Q7_BAIL();
    Q7_ON();
}

    // A quick statement's end, as its line leaves it run as before; of the checks after it
    // (a kill or an edit request, an error for the handler) a clean run meets none.
step_kStoreVariable:
    if (!quick::StoreSlot(found(s->x), r[s->a])) Q7_FIND_OR_BAIL(s->x);
stored_variable: {
    const flat::Slot& slot = found(s->x);
    // The store reads the variable first: its flag is the last read's.
    record->lastReadDeclared = slot.declared ? 1 : 0;
    frame->code = s->code;
    if ((s->plain & flat::kOnlyDeclaredLeft) != 0) {
        // Nothing pending but the target, no yield, and the state fresh once its flag is.
        assert(state.pendingIndex == kWholeVariable && state.pendingScope < 0 && lineYields == 0);
        flat::EndStatement(record, slot.variable.scope, kWholeVariable, kWholeVariable);
        state.declared = -1;
        assert(state == flat::LineState{});
        Q7_GO_START(s->next, 1);
    }
    if ((s->plain & flat::kIndexLeft) != 0) {
        // The last element's index pending after the target, no yield.
        assert(lineYields == 0);
        flat::EndStatement(record, slot.variable.scope, state.pendingIndex, kWholeVariable);
        flat::ForgetElementReads(state);
        Q7_GO_START(s->next, 1);
    }
    flat::EndStatement(record, flat::ScopeAfterReads(state, slot.variable.scope), state.pendingIndex,
                       kWholeVariable);
    lineEnded();
    Q7_GO_START(s->next, 1);
}
    // The end of a store whose target leaves nothing pending of its own (a parameter, a
    // field): the line's state as its value's reads left it.
#define Q7_END_STORE_OF_READS()                                                            \
    do {                                                                                   \
        frame->code = s->code;                                                             \
        if ((s->plain & flat::kOnlyDeclaredLeft) != 0) {                                   \
            assert(lineYields == 0);                                                       \
            record->pendingIndex = kWholeVariable;                                         \
            flat::EndConditionOnlyDeclared(record, state);                                 \
            Q7_GO_START(s->next, 1);                                                       \
        }                                                                                  \
        if ((s->plain & flat::kIndexLeft) != 0) {                                          \
            assert(lineYields == 0);                                                       \
            flat::EndConditionIndexLeft(record, state);                                    \
            Q7_GO_START(s->next, 1);                                                       \
        }                                                                                  \
        if (state.declared >= 0) record->lastReadDeclared = uint8_t(state.declared);       \
        if (state.pendingScope >= 0) record->pendingScope = uint8_t(state.pendingScope);   \
        record->pendingIndex = state.pendingIndex;                                         \
        record->pendingSecondIndex = kWholeVariable;                                       \
        detail::gReferenceMode = false;                                                    \
        lineEnded();                                                                       \
        Q7_GO_START(s->next, 1);                                                           \
    } while (false)
step_kStoreParameter: {
    const Number& v = r[s->a];
    LangValue* slot = parameterAt(s->x);
    if (slot == nullptr || !IsPlainScalar(slot->Kind()) || (slot->Flags() != 0 && slot->Kind() != v.kind)) Q7_BAIL();
    decoded::NumberValue(v, *slot);
    Q7_END_STORE_OF_READS();
}
step_kStoreElement:
step_kStoreElement2: {
    int32_t index = 0, second = kWholeVariable;
    flat::Slot& slot = found(s->x);
    if (s->op == Op::kStoreElement) {
        if (!quick::IndexOf(r[s->b], index) || !flat::StoreElementOfSlot(slot, index, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    } else if (!quick::IndexOf(r[s->b], index) || !quick::IndexOf(r[s->c], second) ||
               !flat::StoreElement2OfSlot(slot, index, second, r[s->a])) {
        Q7_FIND_OR_BAIL(s->x);
    }
    quick::ArrayWrittenBack(slot.data);
    record->lastReadDeclared = slot.declared ? 1 : 0;
    flat::EndStatement(record, slot.variable.scope, index, second);
    frame->code = s->code;
    if ((s->plain & flat::kOnlyDeclaredLeft) != 0) {
        // Its own index pending: its value's reads left only their flag, and no yield.
        assert(state.pendingIndex == kWholeVariable && state.pendingScope < 0 && lineYields == 0);
        state.declared = -1;
        assert(state == flat::LineState{});
        Q7_GO_START(s->next, 1);
    }
    if ((s->plain & flat::kIndexLeft) != 0) {
        assert(lineYields == 0);
        flat::ForgetElementReads(state);
        Q7_GO_START(s->next, 1);
    }
    lineEnded();
    Q7_GO_START(s->next, 1);
}
    // A condition's end: one that left only the declared flag (and an element's index) has
    // nothing else to leave.
#define Q7_END_CONDITION()                                  \
    do {                                                    \
        frame->code = s->code;                              \
        if ((s->plain & flat::kOnlyDeclaredLeft) != 0) {    \
            assert(lineYields == 0);                        \
            flat::EndConditionOnlyDeclared(record, state);  \
        } else if ((s->plain & flat::kIndexLeft) != 0) {    \
            assert(lineYields == 0);                        \
            flat::EndConditionIndexLeft(record, state);     \
        } else {                                            \
            flat::EndCondition(record, state);              \
            lineEnded();                                    \
        }                                                   \
    } while (false)
step_kIfTest:
step_kCaseTest: {
    const Number& v = r[s->a];
    if (v.kind != kKindBoolean) Q7_BAIL();
    Q7_END_CONDITION();
    if (v.b) Q7_GO_START(s->next, 1);
    Q7_GO_START(s->other, 2);
}
step_kWhileTest: {
    const Number& v = r[s->a];
    if (v.kind != kKindBoolean) Q7_BAIL();
    Q7_END_CONDITION();
    if (!v.b) Q7_GO_START(s->other, 2);
    loops.Push(s->line);
    Q7_GO_START(s->next, 1);
}
step_kUntilTest: {
    const Number& v = r[s->a];
    if (v.kind != kKindBoolean) Q7_BAIL();
    Q7_END_CONDITION();
    if (!v.b) {
        // The next pass of its own Repeat (x: that line) at the start found once (other).
        const int32_t repeat = loops.TopReturn();
        if (repeat == s->x) Q7_GO_START(s->other, 2);
        Q7_GO_LINE(repeat + 1);
    }
    loops.Pop();
    Q7_GO_START(s->next, 1);
}
    // A value function, as the dispatcher calls its body and yields after it: the call state
    // it leaves, and its yield, the quick kind (or none), made with the line's end.
step_kFunction: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields)) ||
        !quick::ComputeFunction(int16_t(s->x), r + s->a, s->b, s->c))
        Q7_BAIL();
    callState->currentCommandNumber = int16_t(s->x);
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    Q7_ON();
}
    // A number field read as a new value reads it: a real.
step_kField: {
    const flat::FieldSlot& f = foundField(s->x);
    if (!f.found || !QuickFieldReadsAsNumber(f.cell)) Q7_BAIL();
    Number& n = r[s->a];
    n.d = ReadQuickNumberField(f.cell);
    n.kind = kKindReal;
    Q7_ON();
}
    // The assignment of a field, its target read as the reference parser reads a field.
step_kStoreField: {
    const Number& v = r[s->a];
    const flat::FieldSlot& f = foundField(s->x);
    // A register's flag is set only when it holds a boolean.
    const bool flag = v.kind == kKindBoolean && v.b;
    if (!f.found || !AssignQuickField(f.cell, v.kind, v.i, v.year, flag, v.d)) Q7_BAIL();
    Q7_END_STORE_OF_READS();
}
    // The end of such a store whose line read a parameter alone ("[T]f:=$x"): the read noted
    // nothing, so the state is fresh and only the reference's ends are left, as the store's
    // end above leaves them then.
#define Q7_END_STORE_OF_PARAMETER()                                                        \
    do {                                                                                   \
        assert(state == flat::LineState{} && lineYields == 0);                             \
        frame->code = s->code;                                                             \
        record->pendingIndex = kWholeVariable;                                             \
        record->pendingSecondIndex = kWholeVariable;                                       \
        detail::gReferenceMode = false;                                                    \
        Q7_GO_START(s->next, 1);                                                           \
    } while (false)
    // "[T]f:=$x": a text parameter given to an alpha field as the line as before gives it, a
    // number, date or boolean written as the two steps write it, the store's step (next) ending
    // the line; anything else is the two steps'.
step_kParameterToField: {
    const LangValue* parameter = parameterAt(s->x);
    if (parameter == nullptr) Q7_BAIL();
    if (const uint8_t kind = parameter->Kind(); kind != kKindText) {
        if (kind != kKindLongint && kind != kKindReal && kind != kKindDate && kind != kKindBoolean)
            goto step_kParameter;
        const flat::FieldSlot& f = foundField(s[1].x);
        if (!f.found || !flat::AssignParameterToField(f.cell, kind, *parameter)) goto step_kParameter;
        ++s;
        Q7_END_STORE_OF_PARAMETER();
    }
    // The write may yield (a purge waiting on the cache's writer): the yields counted are made first.
    settleYields();
    const uint64_t switches = fiber::SwitchCount();
    const uint64_t changes = mac::BlockChanges();
    const flat::FieldSlot& alpha = fieldSlots[s[1].x];
    const flat::FieldSlot* beside = flat::FoundBeside(fieldSlots, alpha, epoch);
    if (!AssignQuickText(alpha.table, alpha.field, *parameter, s->code, beside != nullptr ? &beside->cell : nullptr))
        Q7_BAIL();
    ++s;
    if (fiber::SwitchCount() != switches) [[unlikely]] {
        // Another process ran while the write waited: the line ends as a statement's, its kill
        // and edit checks made, and the next line starts as after one.
        frame->code = s->code;
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = kWholeVariable;
        detail::gReferenceMode = false;
        lineEnded();
        walk::CheckLineInterruptOf(tables.Current());
        if (PendingError() != 0 && walk::ErrorHandlerStep()) walk::CheckLineInterruptOf(tables.Current());
        clean = false;
        Q7_GO_LINE(s->line + 1);
    }
    // A write that moved or resized a block (the value's own block made by a purge or a
    // compaction) leaves every slot to be found again; any other leaves them as found.
    if (mac::BlockChanges() != changes) forgetSlots();
    Q7_END_STORE_OF_PARAMETER();
}
    // A declaration of parameters that already hold its kind changes none: what is left is the
    // call state, the pending indexes and the yield its statement leaves, as after the walk
    // its first run kept (so the list is known to parse to those parameters). The declaration
    // lines that follow it go on in this step, each line's start and yield counted as its own
    // steps count them; what each leaves that the next one's overwrites (the call state, the
    // pending indexes, the frame's code, the count of yields) is left once, by the last one run.
step_kDeclare: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    if (!functions || frame == nullptr) Q7_BAIL();
    // The parameters as the clean run found them (an empty scalar made in place allocates
    // nothing), and the yield's state, which only a yield changes.
    LangValue* const values = parameterAt(0);
    const int32_t parameterCount = parameterRoom - 1;
    const int32_t blockSize = parameterRoom * kLangValueSize;
    const bool quiet = *noYield;
    const bool running = *processRunning;
    uint32_t clock = *yieldsBeforeClock;
    const flat::Declaration* last = nullptr;
    bool resetPending = false;
    // In line at each use: a closure of the walk's state built at every such step costs more
    // than the copies.
    const auto leave = [&](const Step* at) __attribute__((always_inline)) {
        *yieldsBeforeClock = clock;
        if (last == nullptr) return;
        if (resetPending && record == CurrentProcessRecord()) {
            // ResetPendingIndexes, in the record at hand.
            record->pendingIndex = -1;
            record->pendingSecondIndex = -1;
        } else if (resetPending) {
            ResetPendingIndexes();
        }
        callState->currentCommandNumber = last->command;
        callState->evaluatorByte = 0;
        callState->compiledResultWord = 0;
        frame->code = at->code;
    };
    if (s->other > 0) {
        flat::DeclarationRun& run = p->declarationRuns[size_t(s->other - 1)];
        assert(lineYields == 0);
        flat::DeclarationsRun ran = flat::RunDeclarationsMetAlike(run, values, parameterRoom, quickStarts);
        if (ran.done == 0) ran = flat::RunDeclarations(run, *p, values, parameterRoom, quickStarts);
        if (ran.done > 0) {
            clock = ran.clock;
            quickStarts = ran.quickStarts;
            if (ran.read) room = ran.room;
            resetPending = ran.resetPending;
            const flat::DeclarationRun::Line& end = run.lines[size_t(ran.done - 1)];
            last = &p->declarations[size_t(end.declaration)];
            const Step* const at = steps + end.step;
            line = at->line;
            leave(at);
            Q7_GO(at->next);
        }
    }
    const Step* ran = s;
    for (;;) {
        flat::Declaration& d = p->declarations[size_t(s->x)];
        if (!quiet && !(running && clock > lineYields)) {
            leave(ran);
            Q7_BAIL();
        }
        if (!d.walkChecked) {
            const LineProgram* program = l.Line(s->line).statement;
            if (program == nullptr || program->kind != LineProgram::kCommandStatement) {
                leave(ran);
                Q7_BAIL();
            }
            // WalkKeptFor, the syntax loaded known: since the clean run began it is the one its
            // functions were read against (only quick steps ran). Once it holds it holds for
            // this program: a walk kept for the syntax loaded is not recorded again, and a
            // line whose tokens change makes a new program.
            const RecordedWalk& walk = program->commands[size_t(program->target)].walk;
            if (!walk.recorded || walk.entry == nullptr || walk.command != d.command ||
                walk.generation != p->syntaxGeneration || walk.count != d.count || walk.pendingScope >= 0) {
                leave(ran);
                Q7_BAIL();
            }
            d.walkChecked = true;
            d.resetPending = walk.resetPending;
        }
        // An undefined parameter (as $0 is at a call's start) is given the kind's empty value,
        // as the declaration gives it, once every one is known to be of the two.
        if (d.highest > parameterCount || (d.highest + 1) * kLangValueSize > blockSize) {
            leave(ran);
            Q7_BAIL();
        }
        bool changed = false;
        for (int32_t k = 0; k < d.count; ++k) {
            assert(d.parameters[k] <= d.highest);
            const uint8_t kind = values[d.parameters[k]].Kind();
            if (kind == d.kind) continue;
            if (!(kind == kKindUndefined && d.emptyScalar) && !flat::OtherNumberKind(d.kind, kind)) {
                leave(ran);
                Q7_BAIL();
            }
            changed = true;
        }
        // One after the other, as the declaration takes them: a parameter named twice is
        // changed once.
        if (changed) {
            for (int32_t k = 0; k < d.count; ++k) {
                if (LangValue& parameter = values[d.parameters[k]]; parameter.Kind() == kKindUndefined)
                    EmptyDeclaredScalar(d.kind, parameter);
                else if (parameter.Kind() != d.kind)
                    ConvertDeclaredNumber(d.kind, parameter);
            }
        }
        resetPending = resetPending || d.resetPending;
        last = &d;
        ran = s;
        if (!quiet) ++lineYields;
        clock -= lineYields;
        lineYields = 0;
        // The next line another declaration: its start as kLine makes it in a clean run (only
        // counted, its yield made at the next loop end), unless it is a line that yields.
        const Step* const next = steps + s->next;
        if (next->op != Op::kLine || next[1].op != Op::kDeclare || next->other != 0 ||
            (!quiet && !(running && clock > uint32_t(next->x)))) {
            leave(ran);
            Q7_GO(s->next);
        }
        ++quickStarts;
        line = next->line;
        state = flat::LineState{};
        s = next + 1;
    }
}
    // A Case of's branches tested at once: each test up to the one taken (or every one) would
    // read the variable and leave what a condition leaves, the code of the last line tested
    // the frame's; a value that is no longint, or a tolerance that could make a whole number
    // equal another, tests them one after the other.
step_kCaseTable: {
    if (!clean || !(epsilon < 0.5)) Q7_BAIL();
    const flat::Slot& slot = found(s->x);
    if (slot.kind != kKindLongint) Q7_FIND_OR_BAIL(s->x);
    int32_t value;
    std::memcpy(&value, slot.value + kOffPayload, 4);
    const flat::CaseTable& table = p->caseTables[size_t(s->other)];
    const flat::CaseTable::Branch* branch = table.Find(value);
    record->lastReadDeclared = slot.declared ? 1 : 0;
    record->pendingSecondIndex = kWholeVariable;
    detail::gReferenceMode = false;
    if (branch == nullptr) {
        frame->code = table.lastCode;
        Q7_GO(table.after);
    }
    frame->code = branch->code;
    Q7_GO_LINE(branch->line + 1);
}
    // A longint variable given the 32 bits v by its line's steps (the last one: store), as they
    // leave it: the variable's read and store, its line's end.
#define Q7_STORE_LONGINT_LINE(slot, v, store)                                                       \
    do {                                                                                           \
        uint8_t* const value = (slot).value;                                                       \
        const bool declared = (slot).declared;                                                     \
        const uint8_t scope = (slot).variable.scope;                                               \
        std::memcpy(value + kOffPayload, &(v), 4);                                                 \
        uint8_t* const counter = value - kOffVarValue;                                             \
        mac::StoreLE32(counter + kOffVarChangeCount, mac::LoadLE32(counter + kOffVarChangeCount) + 1); \
        value[kOffFlags] = 0;                                                                      \
        record->lastReadDeclared = declared ? 1 : 0;                                               \
        /* The line's reads are of variables named alone, no dereference: nothing pending past */ \
        /* them, and no value function, so no yield of its own. */                                   \
        flat::EndStatement(record, scope, kWholeVariable, kWholeVariable);                         \
        frame->code = (store).code;                                                                \
        assert(lineYields == 0);                                                                   \
        s = &(store);                                                                              \
        Q7_GO_START(s->next, 1);                                                                   \
    } while (false)
    // v:=v+c for a longint v: the sum of a whole real is exact in a real, and rounding it into
    // the declared longint (its 32 bits) is the wrapped sum of the two, as a longint
    // constant's is. What the three steps leave: the variable's read and store, its line's end.
step_kBumpVariable: {
    flat::Slot& slot = found(s->x);
    if (slot.kind != kKindLongint || (s->negate && !slot.declared)) {
        if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
        flat::NoteRead(state, slot, kWholeVariable);
        Q7_ON();
    }
    uint32_t v;
    std::memcpy(&v, slot.value + kOffPayload, 4);
    v += uint32_t(s->other);
    Q7_STORE_LONGINT_LINE(slot, v, s[2]);
}
    // v:=(v*m)+k for a longint v: the product and the sum of the kinds the constants give them,
    // a real's exact (see Maker::Scale), and a real rounded into the declared longint its 32 bits:
    // the wrapped product and sum either way.
step_kScaleVariable: {
    flat::Slot& slot = found(s->x);
    if (slot.kind != kKindLongint || (s->b != 0 && !slot.declared)) {
        if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
        flat::NoteRead(state, slot, kWholeVariable);
        Q7_ON();
    }
    // The 32 bits of a whole sum are those of the sum of the wrapped product.
    uint32_t v;
    std::memcpy(&v, slot.value + kOffPayload, 4);
    v = v * uint32_t(constants[s[1].x].i) + uint32_t(s->other);
    Q7_STORE_LONGINT_LINE(slot, v, s[3]);
}
    // v:=v\d for a declared longint v: the floor of the real quotient, whole for 32-bit operands
    // (see kWholeDivK), rounded into the longint; a power of two's by a shift.
step_kDivideVariable: {
    flat::Slot& slot = found(s->x);
    if (slot.kind != kKindLongint || !slot.declared) {
        if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
        flat::NoteRead(state, slot, kWholeVariable);
        Q7_ON();
    }
    int32_t a;
    std::memcpy(&a, slot.value + kOffPayload, 4);
    uint32_t v;
    if (s->b != 0) {
        v = uint32_t(a >> s->b);
    } else {
        const int64_t c = s->other;
        int64_t q = int64_t(a) / c;
        if (int64_t(a) % c != 0 && (a < 0) != (c < 0)) --q;
        v = uint32_t(uint64_t(q));
    }
    Q7_STORE_LONGINT_LINE(slot, v, s[2]);
}
    // A longint compared with a longint, or with a whole real constant under a tolerance below
    // one (the difference of two whole numbers is beyond it exactly when it is not zero), as
    // the compare step answers; the line's reads as the two steps leave them.
step_kCompareVariable: {
    const flat::Slot& slot = found(s->x);
    if (slot.kind == kKindLongint) {
        int32_t c = 0;
        bool longints = false;
        int8_t declared = slot.declared ? 1 : 0;
        if (s->b != 2) {
            longints = s->b == 1 || wholesApart;
            c = constants[s->other].i;
        } else if (const flat::Slot& other = found(s->other); other.kind == kKindLongint) {
            std::memcpy(&c, other.value + kOffPayload, 4);
            declared = other.declared ? 1 : 0;
            longints = true;
        } else if (foundAnew(s->other)) {
            Q7_NEXT();
        }
        if (longints) {
            int32_t a;
            std::memcpy(&a, slot.value + kOffPayload, 4);
            Number& n = r[s->a];
            n.b = ((s->c >> (int32_t(a > c) - int32_t(a < c) + 1)) & 1) != 0;
            n.kind = kKindBoolean;
            state.declared = declared;
            s += 2;
            Q7_NEXT();
        }
    }
    if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, kWholeVariable);
    Q7_ON();
}
    // A longint's remainder by a whole constant (a whole number) compared with a whole constant
    // under a tolerance below one, as the three steps answer it (the remainder a real, compared
    // within the tolerance: the difference of two whole numbers is beyond it exactly when it is
    // not zero); the line's reads as they leave them.
step_kCompareRemainder: {
    const flat::Slot& slot = found(s->x);
    if (slot.kind == kKindLongint && wholesApart) {
        int32_t a;
        std::memcpy(&a, slot.value + kOffPayload, 4);
        const int32_t whole = constants[s[1].x].i;
        if (s->negate) {
            // The remainder keeps the dividend's sign, as the division's does.
            const int32_t low = a & (whole - 1);
            a = a < 0 && low != 0 ? low - whole : low;
        } else {
            a = whole == 0 || whole == -1 ? 0 : a % whole;
        }
        const int32_t c = constants[s->other].i;
        Number& n = r[s->a];
        n.b = ((s->c >> (int32_t(a > c) - int32_t(a < c) + 1)) & 1) != 0;
        n.kind = kKindBoolean;
        state.declared = slot.declared ? 1 : 0;
        s += 3;
        Q7_NEXT();
    }
    if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, kWholeVariable);
    Q7_ON();
}
    // The same compare, the whole of its condition, and the test after it at once: its
    // line's only read, from a line's fresh state, leaves what the test's end (EndCondition,
    // lineEnded) leaves, and the state fresh. Anything but two longints goes as the compare.
    // Its answer, and the test's step (two on) made the current one.
#define Q7_COMPARE_ALONE(answer)                                                     \
    const flat::Slot& slot = found(s->x);                                            \
    if (slot.kind != kKindLongint) goto step_kCompareVariable;                       \
    int32_t c = 0;                                                                   \
    int8_t declared = slot.declared ? 1 : 0;                                         \
    if (s->b != 2) {                                                                 \
        if (s->b != 1 && !wholesApart) goto step_kCompareVariable;                   \
        c = constants[s->other].i;                                                   \
    } else {                                                                         \
        const flat::Slot& other = found(s->other);                                   \
        if (other.kind != kKindLongint) goto step_kCompareVariable;                  \
        std::memcpy(&c, other.value + kOffPayload, 4);                               \
        declared = other.declared ? 1 : 0;                                           \
    }                                                                                \
    int32_t a;                                                                       \
    std::memcpy(&a, slot.value + kOffPayload, 4);                                    \
    const bool answer = ((s->c >> (int32_t(a > c) - int32_t(a < c) + 1)) & 1) != 0; \
    record->lastReadDeclared = uint8_t(declared);                                    \
    record->pendingSecondIndex = kWholeVariable;                                     \
    detail::gReferenceMode = false;                                                  \
    s += 2;                                                                          \
    assert(state == flat::LineState{} && lineYields == 0);                           \
    frame->code = s->code
step_kCompareAlone: {
    Q7_COMPARE_ALONE(answer);
    assert(s->op == Op::kIfTest || s->op == Op::kCaseTest);
    if (answer) Q7_GO_START(s->next, 1);
    Q7_GO_START(s->other, 2);
}
step_kCompareAloneWhile: {
    Q7_COMPARE_ALONE(answer);
    assert(s->op == Op::kWhileTest);
    if (!answer) Q7_GO_START(s->other, 2);
    loops.Push(s->line);
    Q7_GO_START(s->next, 1);
}
step_kCompareAloneUntil: {
    Q7_COMPARE_ALONE(answer);
    assert(s->op == Op::kUntilTest);
    if (!answer) {
        const int32_t repeat = loops.TopReturn();
        if (repeat == s->x) Q7_GO_START(s->other, 2);
        Q7_GO_LINE(repeat + 1);
    }
    loops.Pop();
    Q7_GO_START(s->next, 1);
}
#undef Q7_COMPARE_ALONE
    // A query line: its call made on the value as its line as before makes it, the slots kept
    // over it as over that line's statement.
step_kQueryLine: {
    flat::QueryArguments arguments;
    if (!flat::MakeQueryArguments(l.Line(s->line), p->queryCalls[size_t(s->x)], r[s->a], arguments)) Q7_BAIL();
    settleYields();
    // The value's functions yielded before the call.
    yieldsMade();
    const flat::QueryCall& query = p->queryCalls[size_t(s->x)];
    DecodedLine& code = l.Line(s->line);
    const flat::LineState reads = state;
    state = flat::LineState{};
    if (p->keepsOverStatements) {
        const uint64_t changes = mac::BlockChanges();
        const uint64_t slices = SlicesOpened();
        const bool nothingPending = flat::StepQueryLine(code, frame, tables, arguments, query, record, reads);
        after = flat::SlotsAfterStatement(changes, slices, nothingPending, l, p, tables, record, epoch, false);
        if (after == flat::After::kSlotsKept || after == flat::After::kSlotsChecked)
            for (flat::FieldSlot& f : p->fields) f.epoch = 0;
    } else {
        flat::StepQueryLine(code, frame, tables, arguments, query, record, reads);
    }
    clean = false;
    Q7_GO(s->next);
}
    // A project method's call, alone or summed into a variable: its arguments' numbers taken
    // from their registers (each a longint, a real, a date or a boolean, as the steps before it
    // leave one), then its line run as a statement's line as before is, in a clean run.
step_kCallLine: {
    const flat::CallLine& call = p->callLines[size_t(s->x)];
    assert(std::all_of(call.registers, call.registers + call.count, [&](uint8_t x) {
        return x == flat::CallLine::kStandsAlone || r[x].kind == kKindLongint || r[x].kind == kKindReal ||
               r[x].kind == kKindDate || r[x].kind == kKindBoolean;
    }));
    const decoded::GivenNumbers given{r, call.registers};
    DecodedLine& code = l.Line(s->line);
    if (!CallLineReady(code, call.statement)) Q7_BAIL();
    assert(lineYields == 0);  // its arguments' steps call no value function
    settleYields();
    const int32_t declared = state.declared;
    state = flat::LineState{};
    const bool keeps = p->keepsOverCalls;
    const uint64_t changes = keeps ? mac::BlockChanges() : 0;
    const uint64_t slices = keeps ? SlicesOpened() : 0;
    RunCallLine(code, frame, tables, given, declared);
    // Nothing to raise in the common case: the process goes on unkilled and no edit was asked.
    if (const taskuser* const current = tables.Current();
        (current != nullptr && current->killRequested != 0) || EditRequestWord() != 0) [[unlikely]]
        walk::CheckLineInterruptOf(current);
    const bool nothingPending = PendingError() == 0;
    if (!nothingPending && walk::ErrorHandlerStep()) walk::CheckLineInterruptOf(tables.Current());
    if (keeps) {
        after = flat::SlotsAfterStatement(changes, slices, nothingPending, l, p, tables, record, epoch, true);
        if (after == flat::After::kSlotsKept || after == flat::After::kSlotsChecked)
            for (flat::FieldSlot& f : p->fields) f.epoch = 0;
    }
    clean = false;
    Q7_GO(s->next);
}
    // Records in selection: the count its body answers (a real, as into an undefined result) from
    // the entry the process answered last, when that is the table's; its argument's reading left
    // the pending indexes at none.
step_kSelectionCount: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields))) Q7_BAIL();
    const TableSelectionEntry* e = table_entries_detail::LastTableEntryFor(int16_t(s->x));
    if (e == nullptr) Q7_BAIL();
    Number& n = r[s->a];
    n.d = double(e->recordCount);
    n.kind = kKindReal;
    state.pendingIndex = kWholeVariable;
    state.indexSet = true;
    // As its dispatch notes a body that is not known to keep the code (b 1).
    if (s->b != 0) NoteCodeMayChange();
    callState->currentCommandNumber = quick::kSelectionCountCommand;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    Q7_ON();
}
    // Length of a text variable: its body counts the characters of the text lent to it, at
    // most the block's and the limit's, and answers a real into the undefined result.
step_kTextLength: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields))) Q7_BAIL();
    // b 1: the text parameter x holds, which the argument parser reads without a note.
    const uint8_t* value = nullptr;
    const flat::Slot* slot = nullptr;
    if (s->b != 0) {
        const LangValue* parameter = parameterAt(s->x);
        if (parameter == nullptr || parameter->Kind() != kKindText) Q7_BAIL();
        value = parameter->bytes;
    } else {
        slot = &found(s->x);
        if (slot->data == nullptr || slot->size != kVariableRecordFixedSize + 6 || slot->value[kOffKind] != kKindText)
            Q7_FIND_OR_BAIL(s->x);
        value = slot->value;
    }
    uint16_t length;
    std::memcpy(&length, value + kOffTextLength, 2);
    Handle text;
    std::memcpy(&text, value + kOffTextHandle, 4);
    const mac::detail::MasterPointer* block = text != 0 ? mac::detail::Lookup(text) : nullptr;
    if (block == nullptr || block->data == nullptr) Q7_BAIL();
    Number& n = r[s->a];
    n.d = double(std::max(std::min({int32_t(length), block->size, quick::kQuickTextLimit}), 0));
    n.kind = kKindReal;
    if (slot != nullptr) flat::NoteRead(state, *slot, kWholeVariable);
    callState->currentCommandNumber = quick::kTextLengthCommand;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    Q7_ON();
}
    // Position of one text in another: its body finds it in the texts lent to it (a constant
    // as the string value it reads as its text) and answers into the undefined result, as
    // kTextLength's does; a text variable's read is noted, a parameter's is not.
step_kTextPosition: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    // Its Characters' yields and its own, all of the quick kind.
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields + s->b))) Q7_BAIL();
    const flat::TextPosition& position = p->textPositions[size_t(s->x)];
    LangValue lent[2];
    const LangValue* arguments[2] = {};
    const flat::Slot* read[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
        const flat::TextPosition::Operand& operand = position.operands[k];
        if (operand.source == flat::TextPosition::kConstant) {
            arguments[k] = &operand.constant;
            continue;
        }
        if (operand.source == flat::TextPosition::kCharacter) {
            const Number& code = r[operand.index];
            if (code.kind != kKindLongint && code.kind != kKindReal) Q7_BAIL();
            arguments[k] = &lent[k];
            continue;
        }
        const uint8_t* value = nullptr;
        if (operand.source == flat::TextPosition::kParameter) {
            const LangValue* parameter = parameterAt(operand.index);
            if (parameter == nullptr || parameter->Kind() != kKindText) Q7_BAIL();
            value = parameter->bytes;
        } else {
            read[k] = &found(operand.index);
            if (read[k]->data == nullptr || read[k]->size != kVariableRecordFixedSize + 6 ||
                read[k]->value[kOffKind] != kKindText)
                Q7_FIND_OR_BAIL(operand.index);
            value = read[k]->value;
        }
        Handle text;
        std::memcpy(&text, value + kOffTextHandle, 4);
        const mac::detail::MasterPointer* block = text != 0 ? mac::detail::Lookup(text) : nullptr;
        if (block == nullptr || block->data == nullptr) Q7_BAIL();
        SetUndefinedFast(lent[k]);
        lent[k].SetKind(kKindText);
        std::memcpy(lent[k].bytes + kOffTextLength, value + kOffTextLength, 2);
        lent[k].SetHandleAt(kOffTextHandle, text);
        arguments[k] = &lent[k];
    }
    // The Characters' texts made (as their bodies make them, in blocks of their own) once
    // nothing more can bail, the first operand's first, then found in and let go.
    for (int32_t k = 0; k < 2; ++k)
        if (position.operands[k].source == flat::TextPosition::kCharacter)
            quick::MakeCharacter(r[position.operands[k].index], position.operands[k].node, frame, lent[k]);
    const bool answered = quick::FindTextPosition(arguments, frame, r[s->a]);
    for (int32_t k = 0; k < 2; ++k)
        if (position.operands[k].source == flat::TextPosition::kCharacter) ClearValue(lent[k]);
    if (!answered) Q7_BAIL();
    for (const flat::Slot* slot : read)
        if (slot != nullptr) flat::NoteRead(state, *slot, kWholeVariable);
    callState->currentCommandNumber = quick::kTextPositionCommand;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) lineYields += 1 + uint32_t(s->b);
    Q7_ON();
}
    // An element at a longint index, read as the index's variable and then the element are.
step_kElementOfVariable: {
    const flat::Slot& index = found(s->x);
    if (!quick::ReadSlot(index, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, index, kWholeVariable);
    if (r[s->a].kind != kKindLongint) Q7_ON();
    const int32_t at = r[s->a].i;
    const flat::Slot& slot = found(s->other);
    if (!flat::ReadElementOfSlot(slot, at, r[s->a])) Q7_FIND_OR_BAIL(s->other);
    flat::NoteRead(state, slot, at);
    s += 2;
    Q7_NEXT();
}
    // An element of a two-dimensional array at two longint indexes, read as the indexes'
    // variables and then the element are (s[1]: the second index's step, s[2]: the element's).
step_kElement2OfVariables: {
    const flat::Slot& first = found(s->x);
    if (!quick::ReadSlot(first, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, first, kWholeVariable);
    if (r[s->a].kind != kKindLongint) Q7_ON();
    const flat::Slot& second = found(s[1].x);
    if (second.kind != kKindLongint) Q7_ON();
    // Its read's flag is left to the element's, noted after it.
    int32_t column;
    std::memcpy(&column, second.value + kOffPayload, 4);
    const int32_t row = r[s->a].i;
    flat::Slot& slot = found(s[2].x);
    if (!flat::ReadElement2OfSlot(slot, row, column, r[s->a])) Q7_FIND_OR_BAIL(s[2].x);
    flat::NoteRead(state, slot, row);
    s += 3;
    Q7_NEXT();
}
    // A longint modulo a whole real constant, as kModK takes it.
step_kVariableModK: {
    const flat::Slot& slot = found(s->x);
    if (slot.kind == kKindLongint) [[likely]] {
        // The same from the slot itself, the register written once.
        const int32_t w = int32_t(mac::LoadLE32(slot.value + kOffPayload));
        const int32_t whole = s->other;
        const int32_t remainder = whole == 0 || whole == -1 ? 0 : w % whole;
        flat::NoteRead(state, slot, kWholeVariable);
        Number& n = r[s->a];
        if (s->c == flat::kWholeIntoLongint ? found(s[3].x).kind == kKindLongint && found(s[3].x).declared
                                             : s->c != 0) {
            n.i = remainder;
            n.kind = kKindLongint;
        } else {
            n.d = double(remainder);
            n.kind = kKindReal;
        }
        s += 2;
        Q7_NEXT();
    }
    if (!quick::ReadSlot(slot, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    flat::NoteRead(state, slot, kWholeVariable);
    if (r[s->a].kind != kKindLongint) Q7_ON();
    if (s->c == flat::kWholeIntoLongint ? found(s[3].x).kind == kKindLongint && found(s[3].x).declared
                                         : s->c != 0) {
        // Its real sum with a longint is exact, and rounded into the declared longint it is the
        // 32-bit sum; with a real it is the same real.
        const int32_t whole = s->other;
        r[s->a].i = whole == 0 || whole == -1 ? 0 : r[s->a].i % whole;
    } else {
        quick::ModuloByWhole(r[s->a], s->other);
    }
    s += 2;
    Q7_NEXT();
}
    // v:=v+(w%k) of longints, v declared: the remainder added whole, as kVariableModK leaves it
    // for the sum stored in a declared longint, and the sum and the store (s[2], s[3]) make it.
step_kAccumulateRemainder: {
    const flat::Slot& slot = found(s->x);
    const flat::Slot& target = found(s[2].x);
    if (slot.kind != kKindLongint || target.kind != kKindLongint || !target.declared) goto step_kVariableModK;
    int32_t w;
    std::memcpy(&w, slot.value + kOffPayload, 4);
    const int32_t whole = s->other;
    uint32_t v;
    std::memcpy(&v, target.value + kOffPayload, 4);
    v += uint32_t(whole == 0 || whole == -1 ? 0 : w % whole);
    Q7_STORE_LONGINT_LINE(target, v, s[3]);
}
    // A longint or a real plus or minus a real constant, as kAddK and kSubK take them: their
    // real sum.
step_kVariableMovedByK: {
    Q7_READ_NUMBER_VARIABLE(n, a);
    const double c = constants[s->other].d;
    n.d = s->negate ? a - c : a + c;
    n.kind = kKindReal;
    s += 2;
    Q7_NEXT();
}
    // The same times or divided by a real constant, as kMulK and kDivK take them.
step_kVariableScaledByK: {
    Q7_READ_NUMBER_VARIABLE(n, a);
    const double c = constants[s->other].d;
    n.d = s->negate ? a / c : a * c;
    n.kind = kKindReal;
    s += 2;
    Q7_NEXT();
}
    // A longint divided by a whole real as the value operators divide them, the floor of the
    // real quotient: for 32-bit operands that quotient never rounds across a whole number, so
    // it is the floor of the exact one (a zero taking the divisor's sign, as the real's does).
step_kWholeDivK: {
    Number& n = r[s->a];
    if (n.kind == kKindLongint) {
        const int64_t a = n.i, c = s->other;
        int64_t q = a / c;
        if (a % c != 0 && (a < 0) != (c < 0)) --q;
        n.d = a == 0 ? 0.0 / double(c) : double(q);
        n.kind = kKindReal;
        Q7_ON();
    }
    if (!quick::Fold(n, s->fold, false, constants[s->x])) Q7_BAIL();
    Q7_ON();
}
    // The text variable given itself joined with the Character of a code, as its line joins
    // them: the character made by its body from the code as its node takes it, then joined in
    // the variable's own block. A read that set an index or a pointer's scope, a variable
    // holding no text in a block of its own, or a block that cannot grow is the line's as before.
step_kAppendCharacter: {
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields))) Q7_BAIL();
    const Number& code = r[s->a];
    if ((code.kind != kKindLongint && code.kind != kKindReal) || state.indexSet || state.pendingScope >= 0)
        Q7_BAIL();
    flat::Slot& slot = found(s->x);
    if (slot.data == nullptr) Q7_FIND_OR_BAIL(s->x);
    if (slot.size != kVariableRecordFixedSize + 6 || slot.value[kOffKind] != kKindText) Q7_BAIL();
    Handle text;
    std::memcpy(&text, slot.value + kOffTextHandle, 4);
    const mac::detail::MasterPointer* block = text != 0 ? mac::detail::Lookup(text) : nullptr;
    if (block == nullptr || block->data == nullptr) Q7_BAIL();
    const int32_t room = block->capacity;
    LangValue character;
    quick::MakeCharacter(code, s->b, frame, character);
    const bool joined = AppendToTextVariable(SlotRecord(slot.variable, tables), character, record);
    ClearValue(character);
    if (!joined) Q7_BAIL();
    // A block grown past its room may have asked the grow zone to free others: the slots'
    // records are found again.
    if (block = mac::detail::Lookup(text); block == nullptr || block->capacity != room) forgetSlots();
    flat::EndStatement(record, slot.variable.scope, kWholeVariable, kWholeVariable);
    frame->code = s->code;
    callState->currentCommandNumber = quick::kCharacterCommand;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    lineEnded();
    Q7_GO(s->next);
}
    // A text command's answer put in a text variable, as its line puts it: the body given its
    // operands (texts lent where they lie, numbers as their nodes take them), its text then put
    // over the variable's as the store puts a text over a text. A read that set an index or a
    // pointer's scope, an operand of another kind, or a variable holding no text in a record of
    // its own is the line's as before.
step_kStoreText: {
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields)) || state.indexSet ||
        state.pendingScope >= 0)
        Q7_BAIL();
    const flat::TextCall& call = p->textCalls[size_t(s->other)];
    LangValue values[flat::TextCall::kMost];
    LangValue* arguments[flat::TextCall::kMost] = {};
    for (int32_t k = 0; k < call.count; ++k) {
        const flat::TextCall::Operand& operand = call.operands[k];
        LangValue& v = values[k];
        arguments[k] = &v;
        if (operand.source == flat::TextCall::kConstant) {
            arguments[k] = const_cast<LangValue*>(&operand.constant);
            continue;
        }
        if (operand.source == flat::TextCall::kNumber) {
            const Number& n = r[operand.index];
            SetUndefinedFast(v);
            if (n.kind == kKindLongint && operand.node == 1)
                SetValueToLongint(v, n.i);
            else if (n.kind == kKindLongint || n.kind == kKindReal)
                SetValueToReal(v, n.kind == kKindLongint ? double(n.i) : n.d);
            else
                Q7_BAIL();
            continue;
        }
        const uint8_t* value = nullptr;
        if (operand.source == flat::TextCall::kParameter) {
            const LangValue* parameter = parameterAt(operand.index);
            if (parameter == nullptr || parameter->Kind() != kKindText) Q7_BAIL();
            value = parameter->bytes;
        } else {
            const flat::Slot& slot = found(operand.index);
            if (slot.data == nullptr) Q7_FIND_OR_BAIL(operand.index);
            if (slot.size != kVariableRecordFixedSize + 6 || slot.value[kOffKind] != kKindText) Q7_BAIL();
            value = slot.value;
        }
        Handle text;
        std::memcpy(&text, value + kOffTextHandle, 4);
        const mac::detail::MasterPointer* block = text != 0 ? mac::detail::Lookup(text) : nullptr;
        if (block == nullptr || block->data == nullptr) Q7_BAIL();
        SetUndefinedFast(v);
        v.SetKind(kKindText);
        std::memcpy(v.bytes + kOffTextLength, value + kOffTextLength, 2);
        v.SetHandleAt(kOffTextHandle, text);
    }
    flat::Slot& target = found(s->x);
    if (target.data == nullptr) Q7_FIND_OR_BAIL(s->x);
    if (target.size != kVariableRecordFixedSize + 6 || target.value[kOffKind] != kKindText) Q7_BAIL();
    LangValue answer;
    SetUndefinedFast(answer);
    if (!quick::RunTextBody(call.command, std::span<LangValue*>(arguments, size_t(call.count)), frame, answer) ||
        !ReplaceVariableText(SlotRecord(target.variable, tables), answer)) {
        ClearValue(answer);
        Q7_BAIL();
    }
    flat::EndStatement(record, target.variable.scope, kWholeVariable, kWholeVariable);
    frame->code = s->code;
    callState->currentCommandNumber = call.command;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    lineEnded();
    Q7_GO(s->next);
}
    // v:=v+(...), the rest folded into r[b]: a longint or a real v given the sum of its own kind
    // in place, as the read, the sum and the store (s[1]) make it; anything else read, added and
    // left to the store as those steps would.
step_kAccumulate: {
    const flat::Slot& slot = found(s->x);
    const Number& v = r[s->b];
    if (slot.kind == kKindLongint && v.kind == kKindLongint) {
        uint32_t a;
        std::memcpy(&a, slot.value + kOffPayload, 4);
        a += uint32_t(v.i);
        std::memcpy(slot.value + kOffPayload, &a, 4);
    } else if (slot.kind == kKindReal && (v.kind == kKindReal || v.kind == kKindLongint)) {
        double a;
        std::memcpy(&a, slot.value + kOffPayload, 8);
        a += v.kind == kKindReal ? v.d : double(v.i);
        std::memcpy(slot.value + kOffPayload, &a, 8);
    } else {
        Number& n = r[s->a];
        if (!quick::ReadSlot(slot, n)) Q7_FIND_OR_BAIL(s->x);
        if (!quick::FoldNumbers<kOpPlus>(n, v, epsilon) && !quick::FoldDates(n, kOpPlus, false, v)) Q7_BAIL();
        Q7_ON();
    }
    uint8_t* const counter = slot.value - kOffVarValue;
    mac::StoreLE32(counter + kOffVarChangeCount, mac::LoadLE32(counter + kOffVarChangeCount) + 1);
    slot.value[kOffFlags] = 0;
    ++s;
    goto stored_variable;
}
    // The end of a store into an element of slot at index (and second) made in one step with
    // what it stores: whatever its reads left pending, its own element's end is the line's.
#define Q7_END_ELEMENT_STORE(index, second)                                   \
    do {                                                                      \
        quick::ArrayWrittenBack(slot.data);                                   \
        record->lastReadDeclared = slot.declared ? 1 : 0;                     \
        flat::EndStatement(record, slot.variable.scope, index, second);       \
        frame->code = s->code;                                                \
        if ((s->plain & (flat::kOnlyDeclaredLeft | flat::kIndexLeft)) != 0) { \
            assert(lineYields == 0 && state.pendingScope < 0);                \
            state = flat::LineState{};                                        \
            Q7_GO_START(s->next, 1);                                          \
        }                                                                     \
        lineEnded();                                                          \
        Q7_GO_START(s->next, 1);                                              \
    } while (false)
    // [T]f:=[T]f+(...), the rest folded into r[b]: the field read, given the real sum of a longint
    // or a real and its line ended, as the read, the sum and the store (s[1]) make it; anything
    // else is the line's as before.
step_kAccumulateField: {
    const flat::FieldSlot& f = foundField(s->x);
    if (!f.found || !flat::AccumulateIntoField(f.cell, r[s->b])) Q7_BAIL();
    ++s;
    Q7_END_STORE_OF_READS();
}
    // a{v}:=a{v}+(...), the index in r[c] and the rest folded into r[b]: the element read, given
    // the sum and stored, its line ended as the store (s[1]) ends it.
step_kAccumulateElement: {
    int32_t index = 0;
    flat::Slot& slot = found(s->x);
    if (!quick::IndexOf(r[s->c], index)) Q7_BAIL();
    if (const flat::Summed summed = flat::AccumulateIntoElement(slot, index, r[s->a], r[s->b], epsilon);
        summed != flat::Summed::kStored) {
        if (summed == flat::Summed::kNoElement) Q7_FIND_OR_BAIL(s->x);
        Q7_BAIL();
    }
    ++s;
    Q7_END_ELEMENT_STORE(index, kWholeVariable);
}
    // A longint modulo a whole constant (x) stored into an element at once: left whole, the
    // element's value the same as from the real remainder.
step_kWholeModK: {
    const Number& c = constants[s->x];
    Number& n = r[s->a];
    if (n.kind == kKindLongint) {
        n.i = c.i == 0 || c.i == -1 ? 0 : n.i % c.i;
        Q7_ON();
    }
    if (!quick::FoldNumbers<kOpModulo>(n, c, epsilon)) Q7_BAIL();
    Q7_ON();
}
    // kStoreElement2 at the indexes two variables hold, read as their steps would read them; its
    // end as kStoreElement2's.
step_kStoreElement2AtVariables: {
    int32_t index = 0, second = 0;
    flat::Slot& slot = found(s->x);
    Number row, column;
    if (!quick::ReadSlot(found(s->b), row) || !quick::ReadSlot(found(s->c), column)) {
        if (foundAnew(s->b) | foundAnew(s->c)) Q7_NEXT();
        Q7_BAIL();
    }
    if (!quick::IndexOf(row, index) || !quick::IndexOf(column, second) ||
        !flat::StoreElement2OfSlot(slot, index, second, r[s->a]))
        Q7_FIND_OR_BAIL(s->x);
    Q7_END_ELEMENT_STORE(index, second);
}
    // kStoreElement at the index a variable holds, read as its step would read it.
step_kStoreElementAtVariable: {
    int32_t index = 0;
    flat::Slot& slot = found(s->x);
    Number at;
    if (!quick::ReadSlot(found(s->other), at)) {
        if (foundAnew(s->other)) Q7_NEXT();
        Q7_BAIL();
    }
    if (!quick::IndexOf(at, index) || !flat::StoreElementOfSlot(slot, index, r[s->a])) Q7_FIND_OR_BAIL(s->x);
    Q7_END_ELEMENT_STORE(index, kWholeVariable);
}
    // kAccumulateElement at the index a variable holds: read into its register (c), which the
    // line's other steps leave alone.
step_kAccumulateElementAtVariable:
    if (!quick::ReadSlot(found(s->other), r[s->c])) {
        if (foundAnew(s->other)) Q7_NEXT();
        Q7_BAIL();
    }
    goto step_kAccumulateElement;
    // "v:=w%k" or "v:=(w%k)+c" of longints, v declared: the remainder whole, and its sum with c,
    // as the real ones rounded into v; anything else as kVariableModK.
step_kStoreRemainder: {
    const flat::Slot& slot = found(s->x);
    const Step& store = s[s->b != 0 ? 3 : 2];
    const flat::Slot& target = found(store.x);
    if (slot.kind != kKindLongint || target.kind != kKindLongint || !target.declared) goto step_kVariableModK;
    int32_t w;
    std::memcpy(&w, slot.value + kOffPayload, 4);
    const int32_t whole = s->other;
    uint32_t v = uint32_t(whole == 0 || whole == -1 ? 0 : w % whole);
    if (s->b != 0) {
        const uint32_t c = uint32_t(constants[s[2].x].i);
        v = s->negate ? v - c : v + c;
    }
    Q7_STORE_LONGINT_LINE(target, v, store);
}
    // A longint plus, minus or times a longint, as the two steps fold them; the line's reads as
    // they leave them (the second's flag the last).
step_kVariableWithVariable: {
    const flat::Slot& slot = found(s->x);
    const flat::Slot& other = found(s->other);
    if (slot.kind != kKindLongint || other.kind != kKindLongint) goto step_kVariable;
    uint32_t a, c;
    std::memcpy(&a, slot.value + kOffPayload, 4);
    std::memcpy(&c, other.value + kOffPayload, 4);
    Number& n = r[s->a];
    n.i = int32_t(s->fold == kOpPlus ? a + c : s->fold == kOpMinus ? a - c : a * c);
    n.kind = kKindLongint;
    state.declared = other.declared ? 1 : 0;
    s += 2;
    Q7_NEXT();
}
    // A longint's or a real's square root or elementary function, as the read and kFunction
    // (s[1]) make it.
step_kFunctionOfVariable: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    const flat::Slot& slot = found(s->x);
    double x;
    if (slot.kind == kKindReal)
        std::memcpy(&x, slot.value + kOffPayload, 8);
    else if (slot.kind == kKindLongint)
        x = double(int32_t(mac::LoadLE32(slot.value + kOffPayload)));
    else
        goto step_kVariable;
    if (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields))) goto step_kVariable;
    state.declared = slot.declared ? 1 : 0;
    const int16_t command = int16_t(s[1].x);
    Number& n = r[s->a];
    n.d = s->fold != 0 ? SquareRootOf(x) : ElementaryFunctionOf(command, x);
    n.kind = kKindReal;
    callState->currentCommandNumber = command;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    s += 2;
    Q7_NEXT();
}
    // A boolean parameter, the whole of an If's or a Case of branch's condition, and the test
    // after it at once: its read notes nothing, so that from a line's fresh state the test's end
    // leaves what it leaves of a read of a parameter alone (kOnlyDeclaredLeft), and the state
    // fresh. Anything else goes as kParameter.
step_kParameterTest: {
    const LangValue* parameter = parameterAt(s->x);
    if (parameter == nullptr || parameter->Kind() != kKindBoolean) goto step_kParameter;
    const bool answer = parameter->U8(kOffPayload) != 0;
    ++s;
    assert((s->op == Op::kIfTest || s->op == Op::kCaseTest) && (s->plain & flat::kOnlyDeclaredLeft) != 0);
    assert(state == flat::LineState{} && lineYields == 0);
    frame->code = s->code;
    record->pendingSecondIndex = kWholeVariable;
    detail::gReferenceMode = false;
    if (answer) Q7_GO_START(s->next, 1);
    Q7_GO_START(s->other, 2);
}
    // Day of, Month of, Year of or Day number of a date parameter, as the read and kFunction
    // (s[1]) make it.
step_kDatePartOfParameter: {
    assert(endedStarts == 0);  // its line's start made the yields counted
    const LangValue* parameter = parameterAt(s->x);
    if (parameter == nullptr || parameter->Kind() != kKindDate ||
        (!functions || (!*noYield && !(*processRunning && *yieldsBeforeClock > lineYields))))
        goto step_kParameter;
    const int16_t command = int16_t(s[1].x);
    const DateRecord date{int16_t(parameter->U16(kOffDateDay)), int16_t(parameter->U16(kOffDateMonth)),
                          int16_t(parameter->U16(kOffDateYear))};
    Number& n = r[s->a];
    // The parts a date holds read as they lie; the day of the week asked of the date functions.
    const int32_t part = command == kDayOfCommand     ? date.day
                         : command == kMonthOfCommand ? date.month
                         : command == kYearOfCommand  ? date.year
                                                      : DatePartOf(command, date);
    n.d = double(part);
    n.kind = kKindReal;
    callState->currentCommandNumber = command;
    callState->evaluatorByte = 0;
    callState->compiledResultWord = 0;
    if (!*noYield) ++lineYields;
    s += 2;
    Q7_NEXT();
}
#undef Q7_NEXT
#undef Q7_GO
#undef Q7_GO_START
#undef Q7_END_CONDITION
#undef Q7_END_STORE_OF_READS
#undef Q7_END_STORE_OF_PARAMETER
#undef Q7_END_ELEMENT_STORE
#undef Q7_STORE_LONGINT_LINE
#undef Q7_FIND_OR_BAIL
#undef Q7_READ_NUMBER_VARIABLE
#undef Q7_START_CLEAN
#undef Q7_GO_LINE
#undef Q7_ON
#undef Q7_BAIL
}

}  // namespace lang
