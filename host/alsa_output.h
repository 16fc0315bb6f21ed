// The output module that `trvplay play` lends the plug-in: PCM to an ALSA playback device,
// paced by the device, with a clock from the frames written and the device's delay.
#pragma once

#include <string>

#include "plugin/winamp.h"

// The ALSA device name the next Open uses ("default", "hw:0", "file:'out.raw',raw", ...).
void PrepareAlsaOutput(const std::string& device);
Out_Module* AlsaOutputModule();
// Why the device could not be opened or stopped working, or empty while all is well. Open clears
// it. After a failure the module takes no more audio and reports that nothing plays, so the
// plug-in reaches the end at once.
std::string AlsaOutputError();
// The next Close drops what the device still holds instead of playing it to the end: for a
// listener who skips or quits.
void DropAlsaOutputAtClose();
// With hold, the next Open has no room for audio until the first Flush, the plug-in's seek:
// playback that starts with a seek is heard from its target only. Without, Opens take audio at
// once.
void HoldAlsaOutputAtOpen(bool hold);
