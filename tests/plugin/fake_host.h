// A scripted stand-in for the media player in the plug-in's tests: an output module whose room
// and playing state the test sets, visualisation and DSP stages that record what they get, and a
// message window. Every call is recorded with its arguments, from whichever thread made it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/winamp.h"

namespace trv {

constexpr int32_t ampleRoom = 1 << 20;
constexpr int32_t playingForever = -1;

struct HostCall {
    std::string name;
    std::vector<int32_t> arguments;
    const void* buffer; // the PCM buffer passed, for the calls that take one
};

struct FakeHost {
    std::mutex mutex;
    std::condition_variable changed; // notified after every recorded call
    std::vector<HostCall> calls;
    std::map<std::string, size_t> counts; // calls by name
    std::vector<uint8_t> written;    // every byte that Write accepted, in order
    // The script, set by the test (under the mutex once playback runs).
    int32_t room;          // what CanWrite reports
    int32_t playingPolls;  // IsPlaying calls that still answer 1; playingForever = never 0
    int32_t openResult;    // latency, or negative for a failing Open
    int32_t dspActive;     // what dsp_isactive answers; an active stage doubles every frame
    int32_t dspClaim;      // non-zero: the stage returns this many frames instead, untouched
    int32_t writtenTime;   // what GetWrittenTime answers
    int32_t outputTime;    // what GetOutputTime answers
    int32_t failingWrite;  // Write calls from this one on (counted from 1) fail; 0 = none
    void* window;          // the host's main window: a platform message window
    // A call the test holds: call number holdNumber (1-based) of holdCall waits inside the host
    // until the test clears holdCall; held is true while it waits.
    std::string holdCall;
    size_t holdNumber;
    bool held;
};

extern FakeHost fakeHost;

// Resets the script and the records, and fills the host members of the module record.
In_Module* ConnectFakeHost();
// Copies of the records, taken under the mutex while the OutputThread may be adding to them.
std::vector<HostCall> RecordedCalls();
std::vector<uint8_t> WrittenBytes();
// The number of recorded calls with this name.
size_t CountCalls(const std::string& name);
// The recorded calls with this name, in order.
std::vector<HostCall> CallsNamed(const std::string& name);
// Waits (up to a generous limit, so that a fault fails instead of hanging) until the predicate,
// run under the mutex, holds; false when it never did.
bool WaitForHost(const std::function<bool()>& predicate);
// Changes the script under the mutex while the OutputThread may be reading it, and wakes a
// held call so that it sees the change.
void Script(const std::function<void()>& change);
// Holds call number (1-based) of name inside the host until ReleaseHeldCall.
void HoldCall(const std::string& name, size_t number);
// True once the OutputThread waits inside the held call.
bool WaitUntilHeld();
void ReleaseHeldCall();
// True when the window holds an end message, waiting at most timeoutMs for it.
bool EndMessageArrives(uint32_t timeoutMs);
// Takes every pending message out of the window.
void DrainWindow();

} // namespace trv
