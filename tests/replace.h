// Steps of the replacement tests that run on both builds but need the
// platform's own means around them: a restart in between (natively the
// stand-in's, under Wine `wineboot -r` from tests/restart/run-restart) or a
// small volume (natively a drive given little space, under Wine a tmpfs that
// tests/restart/run-full-volume maps as a drive).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support.h"

namespace replace {

// Below dir (an empty folder), with the restart's leave: a copy over a target
// held open, a deletion of a held file and a removal of a tree holding one.
// Checks what each reported, that nothing changed yet and what waits for the
// restart. Returns the handles that hold the files; the caller closes them
// before the restart, as a program that ends does.
std::vector<HANDLE> ScheduleAll(const std::string& dir, support::Caller = {});

// After the restart: what ScheduleAll left waiting below dir is done, what
// stood beside it is as it was, and nothing below dir waits any more.
void ExpectRestartDone(const std::string& dir, support::Caller = {});

// On a drive ("F:") of 1 MB, empty: F:\app\big.bin (300 KB) is written, then
// a 2 MB source copied over it fails for want of room, and F:\app\big.bin
// keeps its bytes with nothing left beside it.
void ExpectFullVolumeKeepsTheOldFile(const std::string& drive, support::Caller = {});

}  // namespace replace
