// The shortcut tool: places the control tool's shortcut in the all-users
// Programs menu and records what it did in the install log.
#pragma once

// Works out the tool folder, logs it, creates the Programs-menu shortcut and
// logs its result. Returns the shortcut's result code (0 on success).
unsigned CreateToolShortcut();

// Appends text and a line end to the install log under Program Files. Returns 0,
// or -1 when the log can't be opened (its folder is never created).
int AppendLogLine(const char* text);
