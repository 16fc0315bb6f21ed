// Why a score gave no PCM, in the words of `trvplay check`: the system's reason for a file that
// cannot be read, or where and why it does not compile, for render, play and info alike.
#include "player.h"
#include "trv/trv.h"

ScoreFailure ExplainScoreFailure(const ScoreFile& score) {
    std::string reason;
    if (!CheckScoreFile(score, &reason)) {
        return {score.name, reason};
    }
    trv_diagnostic error;
    trv_song* song = trv_song_open_file(score.path.c_str(), &error);
    // A score that compiles here failed in the plug-in for memory, which its tables take more of.
    if (song != nullptr || error.code == TRV_ERROR_OUT_OF_MEMORY) {
        trv_song_free(song);
        return {score.name, outOfMemoryReason};
    }
    if (error.line == 0) {
        return {score.name, std::string("error: ") + error.message};
    }
    return {score.name + ":" + std::to_string(error.line) + ":" + std::to_string(error.column),
            std::string("error: ") + error.message};
}

void ReportScoreFailure(const ScoreFile& score) {
    ScoreFailure failure = ExplainScoreFailure(score);
    ReportError(failure.where, failure.reason);
}
