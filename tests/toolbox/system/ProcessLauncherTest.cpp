// The external program launcher: words handed to the child, input in
// chunks, both outputs drained together, the environment, failures and
// reaping.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VProcessLauncher.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

using test_support::AnsiText;

// Callers hand the new text straight to an array and do not delete it themselves.
VText* NewT(const std::string& s) { return new VText(AnsiText(s)); }

// A launcher for /bin/sh running script.
void Shell(VProcessLauncher& launcher, const char* script) {
    // The script goes in as an argument and not as part of the command, because the command is
    // split at blanks and quotes while arguments stay whole.
    launcher.SetCommand("/bin/sh");
    launcher.AddArgument("-c");
    launcher.AddArgument(script);
}

// Reads one stream until -1 marks its end; before that a read must bring at least one byte. With
// this buffer a megabyte takes at least 210 reads, so the pieces have to join without gaps.
std::string Drain(VProcessLauncher& launcher, bool errors) {
    std::string all;
    char buffer[5000];
    for (;;) {
        int32_t n = errors ? launcher.ReadErrors(buffer, sizeof buffer) : launcher.ReadOutput(buffer, sizeof buffer);
        if (n == -1) break;
        EXPECT_GT(n, 0);
        all.append(buffer, size_t(n));
    }
    return all;
}

// Waits for that very child to end without collecting it, then runs the
// later reaper: nothing of the child may be left, as the launcher either
// collected it or handed it to the reaper. Other children of this program
// play no part.
void ExpectCollected(pid_t child) {
    // For waitpid, 0 and negative values mean groups of children or any child, so only a positive
    // id may go further.
    ASSERT_GT(child, 0);
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected later. Only an interrupted wait is repeated:
    // if the launcher already collected the child, waitid fails with ECHILD and the loop ends.
    while (waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    os::ReapAbandonedProcesses();
    errno = 0;
    // An answer of 0 would mean the child is still running, and its own id would mean it had been
    // left uncollected. Only -1 with ECHILD proves that it is gone.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << child;
    EXPECT_EQ(errno, ECHILD);
}

// The callback takes no argument that could carry a counter, so the count lives outside the tests
// and is reset before use.
int32_t gYields = 0;
void CountYield() { ++gYields; }

}  // namespace

TEST(ProcessLauncher, WordsKeepArgumentsWholeAndSplitTheCommandByItsQuotes) {
    struct Case {
        const char* command;
        std::vector<const char*> arguments;
        std::vector<std::string> words;
    };
    // Unquoted blanks and tabs separate words, double quotes keep blanks inside a word, and a
    // backslash makes a quote an ordinary character. Arguments follow unsplit, an empty one
    // included. An empty command gives no words even when there are arguments.
    const Case cases[] = {
        {"/bin/echo", {}, {"/bin/echo"}},
        {"  /bin/echo  a\tb ", {}, {"/bin/echo", "a", "b"}},
        {"\"/my tools/run\" \"x y\" \\\"q", {"one two", ""}, {"/my tools/run", "x y", "\"q", "one two", ""}},
        {"", {"a"}, {}},
    };
    for (const Case& c : cases) {
        VProcessLauncher launcher;
        launcher.SetCommand(c.command);
        for (const char* a : c.arguments) launcher.AddArgument(a);
        EXPECT_EQ(launcher.GetArgumentWords(), c.words) << c.command;
    }
    VProcessLauncher unicode;
    VText command = AnsiText("/bin/echo");
    command.AppendUniChar(0x00E9);
    unicode.SetCommand(&command);
    // The character U+00E9 reaches the child as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(unicode.GetArgumentWords(), std::vector<std::string>{"/bin/echo\xC3\xA9"});
}

TEST(ProcessLauncher, InputGoesInChunksOf8192AndArrivesWhole) {
    using Chunks = std::vector<std::pair<int32_t, int32_t>>;
    // Each pair is an offset and a length: 8192 + 8192 + 3616 = 20000.
    EXPECT_EQ(VProcessLauncher::InputChunks(20000), (Chunks{{0, 8192}, {8192, 8192}, {16384, 3616}}));
    // An exact multiple of 8192 ends with a full chunk; no empty one follows.
    EXPECT_EQ(VProcessLauncher::InputChunks(16384), (Chunks{{0, 8192}, {8192, 8192}}));
    EXPECT_EQ(VProcessLauncher::InputChunks(8192), (Chunks{{0, 8192}}));
    EXPECT_EQ(VProcessLauncher::InputChunks(0), Chunks{});

    std::string input(20000, '\0');
    // The i / 256 term tells the chunks apart. i * 7 alone repeats after 256 bytes, so swapped
    // chunks would look alike; with it, byte 0 is 0 and byte 8192 is 32.
    for (size_t i = 0; i < input.size(); ++i) input[i] = char(i * 7 + i / 256);
    EngineCallbacks callbacks;
    callbacks.yieldAbsolute = CountYield;
    SetEngineCallbacks(callbacks);
    gYields = 0;
    pid_t child = -1;
    {
        VProcessLauncher launcher;
        Shell(launcher, "cat");
        ASSERT_EQ(launcher.Launch(0), 0);
        // The id is taken while the launcher exists, because the check for leftovers runs after
        // its destruction.
        child = launcher.GetChildId();
        launcher.WriteInput(input.data(), int32_t(input.size()));
        EXPECT_GE(gYields, 3);  // before the first chunk and after each full one
        launcher.AfterInput();
        // cat ends its output only when its input ends, so this loop can finish only if the
        // child's input has been closed by now.
        EXPECT_EQ(Drain(launcher, false), input);
        EXPECT_EQ(Drain(launcher, true), "");
        EXPECT_EQ(launcher.GetError(), 0);
    }
    // The callbacks are global, so the counting one is removed before other tests launch programs.
    SetEngineCallbacks(EngineCallbacks());
    ExpectCollected(child);
}

TEST(ProcessLauncher, BigOutputsOnBothStreamsAndUnreadInputDoNotStall) {
    pid_t children[2] = {-1, -1};
    {
        // The child fills its error pipe before it writes any output.
        VProcessLauncher launcher;
        // A megabyte is more than a pipe normally holds, so the child stops in its first command
        // until its errors are read. A reader that waited for output alone would wait forever.
        Shell(launcher, "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero");
        ASSERT_EQ(launcher.Launch(0), 0);
        children[0] = launcher.GetChildId();
        launcher.WriteInput("", 0);
        EXPECT_EQ(Drain(launcher, false).size(), 1048576u);
        // What was taken from the error stream while output was being read has to be kept and
        // handed out here in full.
        EXPECT_EQ(Drain(launcher, true).size(), 1048576u);
        char c;
        // The end is lasting: reading again after -1 answers -1 at once.
        EXPECT_EQ(launcher.ReadOutput(&c, 1), -1);
        EXPECT_EQ(launcher.ReadErrors(&c, 1), -1);
    }
    {
        // The child answers a megabyte before it reads its input.
        VProcessLauncher launcher;
        // The child is stuck writing its megabyte while the launcher has 200000 bytes to hand
        // over. Writing the input therefore has to take in output on the way, or both sides would
        // wait for each other.
        Shell(launcher, "head -c 1000000 /dev/zero; wc -c | tr -d ' '");
        ASSERT_EQ(launcher.Launch(0), 0);
        children[1] = launcher.GetChildId();
        std::string input(200000, 'x');
        launcher.WriteInput(input.data(), int32_t(input.size()));
        std::string output = Drain(launcher, false);
        // The 7 extra bytes are the six digits of 200000 and a line feed; tr removes the padding
        // that some versions of wc print.
        EXPECT_EQ(output.size(), 1000000u + 7u);
        EXPECT_EQ(output.substr(1000000), "200000\n");
    }
    for (pid_t child : children) ExpectCollected(child);
}

TEST(ProcessLauncher, GivenVariablesReplaceInheritedOnes) {
    setenv("Q7_LAUNCH_X", "inherited", 1);
    // Prints four fields: the first variable, the second or "unset", how often the first occurs in
    // the environment, and how many entries have an empty name. The form with "-" and no colon
    // tells an empty variable from a missing one.
    const char* script =
        "printf '%s|%s|%s|%s' \"$Q7_LAUNCH_X\" \"${Q7_LAUNCH_E-unset}\" "
        "\"$(env | grep -c '^Q7_LAUNCH_X=')\" \"$(env | grep -c '^=')\"";
    pid_t children[2] = {-1, -1};
    {
        auto names = NewLangTextArray();
        auto values = NewLangTextArray();
        // Names and values pair up by position. An empty name and a name containing "=" cannot be
        // environment variables, so both should be dropped without disturbing their neighbours.
        for (const char* n : {"Q7_LAUNCH_X", "", "Q7_LAUNCH_E", "Q7=BAD"}) names->AppendText(NewT(n), false);
        for (const char* v : {"given", "skipped", "", "x"}) values->AppendText(NewT(v), false);
        VProcessLauncher launcher;
        Shell(launcher, script);
        launcher.BuildEnvironment(names.get(), values.get());
        // The names were sorted, each value kept with its name.
        EXPECT_EQ(names->GetElementPointer(2)->CompareToCString("Q7=BAD", kCharSetAnsi, true), 0);
        // Sorted, the names are "", "Q7=BAD", "Q7_LAUNCH_E" and "Q7_LAUNCH_X", as "=" comes before
        // "_". "given" moves from place 1 to place 4 with its name.
        EXPECT_EQ(values->GetElementPointer(4)->CompareToCString("given", kCharSetAnsi, true), 0);
        ASSERT_EQ(launcher.Launch(0), 0);
        children[0] = launcher.GetChildId();
        launcher.WriteInput("", 0);
        // The given value replaced the inherited one and occurs once, the second variable is set
        // but empty, and no nameless entry got in.
        EXPECT_EQ(Drain(launcher, false), "given||1|0");
    }
    {
        // Lists of different counts change nothing.
        auto names = NewLangTextArray();
        auto values = NewLangTextArray();
        names->AppendText(NewT("Q7_LAUNCH_X"), false);
        VProcessLauncher launcher;
        Shell(launcher, script);
        launcher.BuildEnvironment(names.get(), values.get());
        // A missing list is treated like unequal counts, so the child gets the inherited
        // environment unchanged.
        launcher.BuildEnvironment(nullptr, values.get());
        ASSERT_EQ(launcher.Launch(0), 0);
        children[1] = launcher.GetChildId();
        launcher.WriteInput("", 0);
        EXPECT_EQ(Drain(launcher, false), "inherited|unset|1|0");
    }
    unsetenv("Q7_LAUNCH_X");
    for (pid_t child : children) ExpectCollected(child);
}

TEST(ProcessLauncher, FailuresAnswerOneAndTheWorkingFolderApplies) {
    struct Case {
        const char* command;
        const char* folder;
    };
    // The first command names sh without a folder and fails although /bin/sh exists. The last one
    // has a real program, so only its working folder can be the cause.
    const Case failing[] = {
        {"sh -c true", ""}, {"/nonexistent/program", ""}, {"/bin/sh -c true", "/nonexistent/folder"}};
    for (const Case& c : failing) {
        VProcessLauncher launcher;
        launcher.SetCommand(c.command);
        launcher.SetWorkingFolder(AnsiText(c.folder));
        // The failure is the answer of Launch itself and does not have to be read from a child's
        // exit code later.
        EXPECT_EQ(launcher.Launch(0), 1) << c.command;
        char b;
        EXPECT_EQ(launcher.ReadOutput(&b, 1), -1);
    }
    VProcessLauncher none;
    // A launcher that was given no command fails in the same way.
    EXPECT_EQ(none.Launch(0), 1);

    pid_t child = -1;
    {
        VProcessLauncher launcher;
        launcher.SetCommand("/bin/pwd");
        launcher.SetWorkingFolder(AnsiText("/"));
        ASSERT_EQ(launcher.Launch(0), 0);
        child = launcher.GetChildId();
        launcher.WriteInput("", 0);
        EXPECT_EQ(Drain(launcher, false), "/\n");
    }
    ExpectCollected(child);
}

TEST(ProcessLauncher, WithoutRedirectionNothingIsReadAndChildrenAreStillReaped) {
    pid_t children[2] = {-1, -1};
    {
        VProcessLauncher launcher;
        Shell(launcher, "echo lost");
        launcher.SetRedirectInput(false);
        launcher.SetRedirectOutput(false);
        ASSERT_EQ(launcher.Launch(0), 0);
        children[0] = launcher.GetChildId();
        // Input is offered although it is not redirected; the call has to return without a pipe to
        // write to.
        launcher.WriteInput("abc", 3);
        char b[8];
        EXPECT_EQ(launcher.ReadOutput(b, 8), -1);
        EXPECT_EQ(launcher.ReadErrors(b, 8), -1);
    }
    {
        // Let go of while still running: collected later, without waiting.
        VProcessLauncher launcher;
        Shell(launcher, "sleep 0.2");
        ASSERT_EQ(launcher.Launch(0), 0);
        // The block ends about 0.2 seconds before the child does, so the destructor cannot have
        // collected it unless it waited. The check below waits for the child's end and lets the
        // reaper do it.
        children[1] = launcher.GetChildId();
    }
    for (pid_t child : children) ExpectCollected(child);
}
