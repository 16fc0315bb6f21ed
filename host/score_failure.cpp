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
    if (song != nullptr) {
        trv_song_free(song);
        return {score.name, doesNotPlayReason};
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
