// Runs a command line as Add/Remove Programs does and waits until it and every
// process it started have ended (an NSIS uninstaller hands its work to a copy of
// itself in the temporary folder and returns at once):
//   runwait "COMMAND LINE"
// Prints "exit CODE IMAGE" for each process of the tree as it ends. Exit status 0
// when every process exited 0; 1 otherwise, when one's code could not be read,
// or when the tree still runs after two minutes.
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

namespace {

const int kMaxProcesses = 64;

struct Tracked {
  DWORD id;
  HANDLE handle;
};

// The image's path in the ANSI code page, or the process id.
void PrintExit(const Tracked& t, DWORD code, bool known) {
  WCHAR wide[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  char name[MAX_PATH * 2] = {};
  if (t.handle && QueryFullProcessImageNameW(t.handle, 0, wide, &size)) {
    WideCharToMultiByte(CP_ACP, 0, wide, -1, name, sizeof name - 1, nullptr, nullptr);
  } else {
    snprintf(name, sizeof name, "process %lu", static_cast<unsigned long>(t.id));
  }
  if (known) {
    printf("exit %lu %s\n", static_cast<unsigned long>(code), name);
  } else {
    printf("exit ? %s\n", name);
  }
  fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: runwait \"COMMAND LINE\"\n");
    return 2;
  }
  // Everything the command starts stays in the job; the port says when the last
  // process of the job has ended.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!job || !port) {
    fprintf(stderr, "runwait: no job object (%lu)\n", GetLastError());
    return 2;
  }
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT link = {job, port};
  if (!SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link,
                               sizeof link)) {
    fprintf(stderr, "runwait: the job has no port (%lu)\n", GetLastError());
    return 2;
  }

  wchar_t command[32768];
  wcsncpy(command, argv[1], 32767);
  command[32767] = 0;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &si, &pi)) {
    fprintf(stderr, "runwait: the command could not be started (%lu)\n", GetLastError());
    return 2;
  }
  if (!AssignProcessToJobObject(job, pi.hProcess)) {
    fprintf(stderr, "runwait: not in the job (%lu)\n", GetLastError());
    TerminateProcess(pi.hProcess, 1);
    return 2;
  }
  Tracked tracked[kMaxProcesses] = {};
  int count = 0;
  tracked[count++] = {pi.dwProcessId, pi.hProcess};
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  bool ok = true;
  const ULONGLONG deadline = GetTickCount64() + 120000;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      fprintf(stderr, "runwait: still running after two minutes\n");
      return 1;
    }
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED data = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &data,
                                   static_cast<DWORD>(deadline - now))) {
      continue;
    }
    const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
    if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
      bool known = false;
      for (int i = 0; i < count; ++i) known = known || tracked[i].id == id;
      // Opened at once, so its exit code outlives it.
      if (!known && count < kMaxProcesses) {
        tracked[count++] = {
            id, OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id)};
      }
    } else if (message == JOB_OBJECT_MSG_EXIT_PROCESS ||
               message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
      for (int i = 0; i < count; ++i) {
        if (tracked[i].id != id) continue;
        DWORD code = 0;
        const bool known = tracked[i].handle &&
                           WaitForSingleObject(tracked[i].handle, 10000) == WAIT_OBJECT_0 &&
                           GetExitCodeProcess(tracked[i].handle, &code);
        PrintExit(tracked[i], code, known);
        ok = ok && known && code == 0;
      }
    } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
      break;
    }
  }
  return ok ? 0 : 1;
}
