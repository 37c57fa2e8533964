/*
 * Tests the wrapper that guards a media filter by enforcing its call order: Initialize, Configure,
 * then the working calls, with Close allowed once from any earlier state. A recording filter sits
 * behind the wrapper and notes what reaches it, so each test can tell a refused call from a
 * forwarded one. The states are the numbers 0 to 3, from uninitialized to closed. Further tests
 * cover unchanged arguments and results, retry after a filter error, destruction, and calls that
 * come from several threads or from inside the filter.
 */
#include "zok/core/media/filter_nanny.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;

// Records every call that reaches it; can be told to fail one operation.
class RecordingFilter final : public IMediaFilter {
public:
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override {
        // Note comes first and may throw, in which case the argument is not stored, as with a
        // filter that fails before doing any work.
        Note("PushSample");
        pushed = std::move(samples);
    }
    std::shared_ptr<const ISampleContainer> PopSample() override {
        Note("PopSample");
        return output;
    }
    void Initialize() override { Note("Initialize"); }
    void Configure(std::shared_ptr<const IInfoContainer> in, std::shared_ptr<const IInfoContainer> out) override {
        Note("Configure");
        input = std::move(in);
        wanted = std::move(out);
    }
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override {
        Note("GetInputMedia");
        return input;
    }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override {
        Note("GetOutputMedia");
        return wanted;
    }
    void Reset() override { Note("Reset"); }
    bool IsSynchronous() const override {
        Note("IsSynchronous");
        return true;
    }
    void Flush() override { Note("Flush"); }
    void Close() override { Note("Close"); }

    // Const so that the const getters can record too. The call is listed before the failure is
    // raised, so a failing call still counts as one that reached the filter.
    void Note(const std::string& call) const {
        calls.push_back(call);
        if (call == failing) throw std::runtime_error("filter failed in " + call);
        if (onCall) onCall(call);
    }

    // The list has no lock of its own. The threaded test relies on the wrapper to keep two calls
    // from appending at the same time.
    mutable std::vector<std::string> calls;
    // Name of the operation that should throw. Empty matches none, so clearing it repairs the
    // filter.
    std::string failing;
    // Runs inside the forwarded call, while the wrapper is still busy with it. The last test uses
    // this to call back into the wrapper.
    std::function<void(const std::string&)> onCall;
    std::shared_ptr<const ISampleContainer> pushed;
    std::shared_ptr<const ISampleContainer> output;
    std::shared_ptr<const IInfoContainer> input;
    std::shared_ptr<const IInfoContainer> wanted;
};

using Operation = std::function<void(IMediaFilter&)>;

struct NamedOperation {
    const char* name;
    Operation run;
};

// The calls that are allowed only once the filter is ready and that leave the state as it is. The
// list is built on first use and shared afterwards.
const std::vector<NamedOperation>& WorkOperations() {
    static const std::vector<NamedOperation> operations = {
        {"PushSample", [](IMediaFilter& f) { f.PushSample(CreateSampleContainer()); }},
        {"PopSample", [](IMediaFilter& f) { f.PopSample(); }},
        {"GetInputMedia", [](IMediaFilter& f) { f.GetInputMedia(); }},
        {"GetOutputMedia", [](IMediaFilter& f) { f.GetOutputMedia(); }},
        {"Reset", [](IMediaFilter& f) { f.Reset(); }},
        {"IsSynchronous", [](IMediaFilter& f) { f.IsSynchronous(); }},
        {"Flush", [](IMediaFilter& f) { f.Flush(); }},
    };
    return operations;
}

void Initialize(IMediaFilter& f) { f.Initialize(); }
// Passes two new empty containers, enough for state changes because the recording filter does not
// inspect them.
void Configure(IMediaFilter& f) { f.Configure(CreateInfoContainer(), CreateInfoContainer()); }
void Close(IMediaFilter& f) { f.Close(); }

// Rebuilds the text of a failed state check, value1 being the current state. Flush in state 1
// gives "[Wrong state in MediaFilter. Expected ReadyForService] [ value1 (1) is not == value2 (2)
// ]" and a line feed.
std::string CheckText(const std::string& message, int value1, const char* op, int value2) {
    return "[" + message + "] [ value1 (" + std::to_string(value1) + ") is not " + op + " value2 (" +
           std::to_string(value2) + ") ]\n";
}

// These strings live as long as the program, so the table can keep the pointers that c_str()
// returns.
const std::string kUninitialized = "Wrong state in MediaFilter. Expected Uninitialized";
const std::string kInitialized = "Wrong state in MediaFilter. Expected Initialized";
const std::string kReady = "Wrong state in MediaFilter. Expected ReadyForService";
const std::string kTwice = "Wrong state in MediaFilter. Cannot call Close() twice";

// The member order matters: nanny is built from filter, and members are initialized in the order
// they are declared.
struct Guarded {
    std::shared_ptr<RecordingFilter> filter = std::make_shared<RecordingFilter>();
    std::shared_ptr<IMediaFilter> nanny = CreateMediaFilterNanny(filter);

    // The cast is unchecked and relies on the factory having made a MediaFilterNanny.
    MediaFilterNanny::State State() const { return static_cast<const MediaFilterNanny&>(*nanny).GetState(); }
    // Expects a new object in state 0 and walks it upwards. For state 2 it calls Initialize and
    // then Configure. Closed is reached directly, since Close is accepted from state 0.
    void Bring(int state) {
        if (state == MediaFilterNanny::Closed) return nanny->Close();
        if (state >= MediaFilterNanny::Initialized) Initialize(*nanny);
        if (state >= MediaFilterNanny::ReadyForService) Configure(*nanny);
    }
};

// Every operation in every state: refused with its exact text (and never
// forwarded) or forwarded, with the state the table gives.
TEST(MediaFilterNanny, StateTable) {
    struct Case {
        const char* operation;
        Operation run;
        int from;
        const char* error;  // nullptr: accepted
        const char* op;
        int required;
        int after;
    };
    std::vector<Case> cases;
    // Each state gets ten rows: Initialize, Configure, the seven working calls and Close. That
    // makes 40 cases in all.
    for (int state = 0; state <= 3; ++state) {
        cases.push_back({"Initialize", Initialize, state, state == 0 ? nullptr : kUninitialized.c_str(), "==", 0,
                         state == 0 ? 1 : state});
        cases.push_back({"Configure", Configure, state, state == 1 ? nullptr : kInitialized.c_str(), "==", 1,
                         state == 1 ? 2 : state});
        for (const auto& work : WorkOperations()) {
            cases.push_back({work.name, work.run, state, state == 2 ? nullptr : kReady.c_str(), "==", 2, state});
        }
        // Close is the one rule stated as "not equal": it is refused in state 3 alone, and its
        // state afterwards is 3 either way.
        cases.push_back({"Close", Close, state, state == 3 ? kTwice.c_str() : nullptr, "!=", 3, 3});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " from state " + std::to_string(c.from));
        Guarded g;
        g.Bring(c.from);
        // Stops the test if the setup missed the wanted state, because the expectations below
        // would then mean nothing.
        ASSERT_EQ(g.State(), c.from);
        // Bring has already sent calls through, two of them for state 2, so the checks compare
        // against this count and not against 0.
        const std::size_t callsBefore = g.filter->calls.size();
        const std::string text = ErrorText([&] { c.run(*g.nanny); });
        if (c.error) {
            EXPECT_EQ(text, CheckText(c.error, c.from, c.op, c.required));
            EXPECT_EQ(g.filter->calls.size(), callsBefore);
        } else {
            EXPECT_EQ(text, "<no error>");
            // Exactly one new call, so the wrapper neither drops an accepted operation nor repeats
            // it.
            ASSERT_EQ(g.filter->calls.size(), callsBefore + 1);
            EXPECT_EQ(g.filter->calls.back(), c.operation);
        }
        EXPECT_EQ(g.State(), c.after);
    }
}

TEST(MediaFilterNanny, ForwardsArgumentsAndResultsUnchanged) {
    Guarded g;
    g.nanny->Initialize();
    auto in = CreateInfoContainer();
    auto out = CreateInfoContainer();
    g.nanny->Configure(in, out);
    // Pointers are compared, so the filter must receive the caller's own objects and not copies.
    EXPECT_EQ(g.filter->input, in);
    EXPECT_EQ(g.filter->wanted, out);
    EXPECT_EQ(g.nanny->GetInputMedia(), in);
    EXPECT_EQ(g.nanny->GetOutputMedia(), out);
    // New containers in every round, so a pointer kept from an earlier round would not match.
    // Repeating also shows that Reset and Flush leave the wrapper ready for more samples.
    for (int round = 0; round < 3; ++round) {
        auto pushed = CreateSampleContainer();
        auto popped = CreateSampleContainer();
        g.filter->output = popped;
        g.nanny->PushSample(pushed);
        EXPECT_EQ(g.filter->pushed, pushed);
        EXPECT_EQ(g.nanny->PopSample(), popped);
        g.nanny->Reset();
        g.nanny->Flush();
    }
    EXPECT_TRUE(g.nanny->IsSynchronous());
    EXPECT_EQ(g.State(), MediaFilterNanny::ReadyForService);
}

// A filter error passes through unchanged and the state does not advance, so
// the call can be retried.
TEST(MediaFilterNanny, FailedForwardKeepsStateForRetry) {
    struct Step {
        const char* failing;
        Operation run;
        int state;
    };
    for (const Step& step : {Step{"Initialize", Initialize, 0}, Step{"Configure", Configure, 1},
                             Step{"Close", Close, 2}}) {
        SCOPED_TRACE(step.failing);
        Guarded g;
        g.Bring(step.state);
        g.filter->failing = step.failing;
        // The filter's own text must arrive with nothing added, unlike the bracketed texts of the
        // wrapper's state checks.
        EXPECT_EQ(ErrorText([&] { step.run(*g.nanny); }), std::string("filter failed in ") + step.failing);
        EXPECT_EQ(g.State(), step.state);
        g.filter->failing.clear();
        step.run(*g.nanny);
        // The retry went through and moved the state on. This works only if the wrapper changes
        // its state after the filter has returned, not before.
        EXPECT_NE(g.State(), step.state);
    }
}

TEST(MediaFilterNanny, RejectsEmptyFilterAndDoesNotCloseOnDestruction) {
    // Asks only that some runtime error is raised and leaves its text open.
    EXPECT_NE(ErrorText([] { CreateMediaFilterNanny(nullptr); }), "<no error>");
    auto filter = std::make_shared<RecordingFilter>();
    {
        auto nanny = CreateMediaFilterNanny(filter);
        nanny->Initialize();
    }
    // The wrapper is gone by now, while this test still holds the filter. A Close sent by the
    // destructor would appear as a second entry.
    EXPECT_EQ(filter->calls, std::vector<std::string>{"Initialize"});
}

// A filter may call back into its own nanny from inside a forwarded call,
// and calls from several threads never overlap inside the filter.
TEST(MediaFilterNanny, ReentrantAndSerialised) {
    Guarded g;
    g.Bring(MediaFilterNanny::ReadyForService);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    bool calledBack = false;
    IMediaFilter* nanny = g.nanny.get();
    // Installed after Bring, so the setup calls do not run it.
    g.filter->onCall = [&](const std::string& call) {
        // fetch_add returns the value before the increment. Anything but 0 means that another call
        // is still inside the filter.
        if (inside.fetch_add(1) != 0) overlapped = true;
        // The flag is a plain bool, which is fine here: the threads call Reset, so for them the
        // first test is false and the flag is never read.
        if (call == "Flush" && !calledBack) {
            calledBack = true;
            // The nested PopSample runs this callback as well. Without stepping out first, it
            // would find the counter at 1 and report an overlap that is just the same thread.
            inside.fetch_sub(1);
            nanny->PopSample();  // same thread: must not block
            inside.fetch_add(1);
        }
        // Gives other threads a chance to run while this call is inside, so that missing
        // serialization is more likely to show.
        std::this_thread::yield();
        inside.fetch_sub(1);
    };
    // Runs before any thread starts. If the wrapper's lock could not be taken again by the thread
    // that holds it, the test would hang here.
    g.nanny->Flush();
    EXPECT_TRUE(calledBack);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Four threads make 800 calls in total, all in the ready state, so none is refused.
            for (int i = 0; i < 200; ++i) g.nanny->Reset();
        });
    }
    // Must come before the final check and before the locals go away, since the threads use them
    // by reference.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
}

}  // namespace
