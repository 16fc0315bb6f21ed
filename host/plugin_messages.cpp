// --about and --config: the plug-in's two message boxes. Where there is no desktop the box is a
// line on standard error; here it is what the user asked for, so it goes to standard output.
#include "player.h"

int32_t ShowPluginMessage(OptionId which, const CommandLine& line) {
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        return exitFileFailed;
    }
    int32_t saved = SendMessagesToStandardOutput();
    if (which == OptionId::about) {
        host.module->About(host.window);
    } else {
        host.module->Config(host.window);
    }
    RestoreMessages(saved);
    StopPlugin(&host);
    return exitSuccess;
}
