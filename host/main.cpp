// trvplay: plays Tarvel scores through the in_trv plug-in into WAV files or on the sound card,
// reports their lengths and titles, and shows the plug-in's message boxes, driving the plug-in as
// the media player does.
#include <chrono>

#include "platform/platform.h"
#include "player.h"
#ifdef TRV_HAVE_PLAY
#include "play_command.h"
#endif

static void ReportError(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "trvplay: %s: %s\n", file.c_str(), what.c_str());
}

// Waits for the plug-in's end message, or until stopAfterMs of wall time have passed.
static void WaitForEnd(void* window, int32_t stopAfterMs) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stopAfterMs);
    uint32_t message = 0;
    while (message != WM_WA_MPEG_EOF) {
        uint32_t timeoutMs = trv::waitForever;
        if (stopAfterMs != noStopAfter) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return;
            }
            timeoutMs = static_cast<uint32_t>(left.count());
        }
        trv::WaitWindowMessage(window, timeoutMs, &message);
    }
}

// Play reports one failure for every cause; the player finds the one to name.
static void ReportPlayFailure(const PlayerOptions& options) {
    if (!OutputOpenError().empty()) {
        ReportError(options.output, OutputOpenError());
        return;
    }
    const std::string& score = options.scores.front();
    trv::PlatformFile* file = trv::OpenFileForReading(score.c_str());
    if (file == nullptr) {
        ReportError(score, "cannot open the file");
        return;
    }
    trv::CloseReadFile(file);
    ReportError(score, "does not compile or holds no music");
}

static int32_t Render(In_Module* module, void* window, const PlayerOptions& options) {
    PrepareOutput(options.output, options.raw);
    if (module->Play(options.scores.front().c_str()) != 0) {
        AbandonOutput();
        ReportPlayFailure(options);
        return exitFileFailed;
    }
    WaitForEnd(window, options.stopAfterMs);
    module->Stop();
    std::string error;
    if (!FinishOutput(&error)) {
        ReportError(options.output, error);
        return exitFileFailed;
    }
    return exitSuccess;
}

static int32_t Info(In_Module* module, const PlayerOptions& options) {
    int32_t status = exitSuccess;
    for (const std::string& score : options.scores) {
        char title[fileInfoTitleCapacity];
        int32_t lengthMs = 0;
        module->GetFileInfo(score.c_str(), title, &lengthMs);
        std::printf("%d\t%s\n", static_cast<int>(lengthMs), title);
        if (lengthMs == -1) {
            ReportError(score, "cannot be read or does not compile");
            status = exitFileFailed;
        }
    }
    std::fflush(stdout);
    return status;
}

static int32_t RunCommand(In_Module* module, void* window, const PlayerOptions& options) {
    switch (options.command) {
    case PlayerCommand::render:
        return Render(module, window, options);
    case PlayerCommand::info:
        return Info(module, options);
    case PlayerCommand::about:
        module->About(window);
        return exitSuccess;
    case PlayerCommand::config:
        module->Config(window);
        return exitSuccess;
    case PlayerCommand::play:
#ifdef TRV_HAVE_PLAY
        return RunPlayCommand(module, window, PlayOptions{options.scores, options.device});
#else
        break; // refused by ParseArguments
#endif
    case PlayerCommand::help:
        break;
    }
    PrintHelp(stdout);
    return exitSuccess;
}

int main(int argc, char** argv) {
    PlayerOptions options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "trvplay: %s\nTry 'trvplay --help'.\n", error.c_str());
        return exitBadUsage;
    }
    if (options.command == PlayerCommand::help) {
        PrintHelp(stdout);
        return exitSuccess;
    }
    void* window = trv::CreateMessageWindow();
    std::string pluginPath = PluginPath(argc > 0 ? argv[0] : "", options.plugin);
    In_Module* module = window == nullptr ? nullptr : LoadPlugin(pluginPath, window, &error);
    if (module == nullptr) {
        ReportError(pluginPath, window == nullptr ? "cannot create a message window" : error);
        if (window != nullptr) {
            trv::DestroyMessageWindow(window);
        }
        return exitFileFailed;
    }
    module->Init();
    int32_t status = RunCommand(module, window, options);
    module->Quit();
    trv::DestroyMessageWindow(window);
    return status;
}
