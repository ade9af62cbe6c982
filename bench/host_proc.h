// The Linux process that hosts a Windows one under Wine, read from the host's /proc through
// Wine's Z: drive.
#pragma once

#include <string>

// The newest Linux process of this Wine prefix whose first argument is the exe's path: Wine
// shows the Windows command line of the program that a process hosts as its own. 0: none.
int LinuxPidOf(const std::wstring& exePath);

// utime + stime of a Linux process (/proc/<pid>/stat), in milliseconds, at clock-tick resolution.
double LinuxCpuMs(int linuxPid);

// Time on CPU of all the threads of a Linux process (/proc/<pid>/task/*/schedstat), in
// milliseconds, at nanosecond resolution.
double LinuxScheduledMs(int linuxPid);

// VmHWM of a Linux process, in bytes.
double LinuxPeakResident(int linuxPid);
