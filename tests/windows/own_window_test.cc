// The program as Explorer starts it: in a console window of its own, with
// the folder of images as its current directory. The test types into that
// window as a user would, and reads the window once the run is under way
// (attached to its console, which it may only share after the program has
// looked at who shares it). A console window needs a display: under Wine,
// an X server (Xvfb).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/folder.h"

namespace vortling {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  for (auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (done()) return true;
  }
  return false;
}

// vortling.exe, built beside the tests.
std::wstring programPath() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"vortling.exe";
}

// The visible console window titled `title`, or nothing.
HWND consoleWindow(const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found = nullptr;
  } search{title};
  ::EnumWindows(
      [](HWND window, LPARAM context) {
        auto& search = *reinterpret_cast<Search*>(context);
        wchar_t text[512];
        int length = ::GetWindowTextW(window, text, 512);
        wchar_t name[64];
        int nameLength = ::GetClassNameW(window, name, 64);
        std::wstring_view cls(name, nameLength > 0 ? nameLength : 0);
        if ((cls == L"ConsoleWindowClass" || cls == L"WineConsoleClass") &&
            ::IsWindowVisible(window) && search.title == std::wstring_view(text, length)) {
          search.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A process started in a new console, as Explorer starts a console program.
class InOwnWindow {
 public:
  InOwnWindow(const Folder& folder, std::wstring commandLine) {
    std::wstring directory = utf8Path(folder.path()).wstring();
    // A title of its own tells its window from those of tests running
    // beside it.
    std::wstring title = L"vortling test in " + directory;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpTitle = title.data();
    // In a job, so that whatever it starts ends with the test.
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    if (job_ == nullptr || !::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                             CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr,
                                             directory.c_str(), &startup, &process_)) {
      throw std::runtime_error("CreateProcess failed");
    }
    ::AssignProcessToJobObject(job_, process_.hProcess);
    ::ResumeThread(process_.hThread);
    waitUntil(
        [&] {
          window_ = consoleWindow(title);
          // Without a window the program has no console to read a key from.
          return window_ != nullptr || ended(0ms);
        },
        10s);
  }
  ~InOwnWindow() {
    ::TerminateJobObject(job_, 99);
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(job_);
  }
  InOwnWindow(const InOwnWindow&) = delete;
  InOwnWindow& operator=(const InOwnWindow&) = delete;

  bool hasWindow() const { return window_ != nullptr; }

  // A key typed on the keyboard into the window.
  void type(WORD virtualKey, wchar_t character) {
    LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(window_, WM_KEYDOWN, virtualKey, scan | 1);
    ::PostMessageW(window_, WM_CHAR, character, scan | 1);
    ::PostMessageW(window_, WM_KEYUP, virtualKey, scan | 1 | (LPARAM{3} << 30));
  }

  // What the window shows, one "\n" after each row up to the cursor's;
  // empty when the console is gone.
  std::string screen() {
    std::string text;
    if (!::AttachConsole(process_.dwProcessId)) return text;
    HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (output != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(output, &info)) {
      for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::string line(static_cast<std::size_t>(info.dwSize.X), ' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterA(output, line.data(), info.dwSize.X, COORD{0, row}, &read);
        line.resize(line.find_last_not_of(' ') + 1);
        text += line + "\n";
      }
    }
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    ::FreeConsole();
    return text;
  }

  // Waits until the window shows `text`; false when it does not in time.
  bool waitFor(std::string_view text) {
    return waitUntil([&] { return screen().find(text) != std::string::npos; });
  }

  bool ended(std::chrono::milliseconds within) {
    return ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(within.count())) ==
           WAIT_OBJECT_0;
  }
  DWORD status() {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE job_ = nullptr;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// The program run to its end in `folder` without a window, its input a
// file holding `input` and its output a file, both kept in `aside`; returns
// its exit status, or -1 when it did not end in time, and its output.
long runWithoutWindow(const Folder& folder, const Folder& aside, const std::string& input,
                      std::string& output) {
  aside.write("input", input);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE in = ::CreateFileW(utf8Path(aside.pathOf("input")).wstring().c_str(), GENERIC_READ,
                            FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(utf8Path(aside.pathOf("output")).wstring().c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring commandLine = L"\"" + programPath() + L"\"";
  std::wstring directory = utf8Path(folder.path()).wstring();
  PROCESS_INFORMATION process{};
  long status = -1;
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, directory.c_str(), &startup, &process)) {
    if (::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process.hProcess, &code);
      status = static_cast<long>(code);
    } else {
      ::TerminateProcess(process.hProcess, 99);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  output = aside.read("output");
  return status;
}

class OwnWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own console, if it has one, is not the program's.
    ::FreeConsole();
    folder.write("game.n64", swappedImage(2048));
  }
  Folder folder;
};

#define SKIP_WITHOUT_WINDOW(run)                                                             \
  if (!(run).hasWindow())                                                                    \
  GTEST_SKIP() << "no console window could be made: under Wine that needs a display (Xvfb; " \
                  "scripts/test-windows starts one when it is installed)"

TEST_F(OwnWindowTest, AfterTheReportTheWindowStaysUntilAKeyIsPressed) {
  InOwnWindow run(folder, L"\"" + programPath() + L"\"");
  SKIP_WITHOUT_WINDOW(run);
  run.type(VK_RETURN, L'\r');
  // The program looks at who shares its console before it takes the key:
  // once the run has started, the test may share it too.
  ASSERT_TRUE(waitUntil([&] { return folder.exists("vortling.log"); }));
  ASSERT_TRUE(run.waitFor("Hit any key to close this window")) << run.screen();
  std::string screen = run.screen();
  EXPECT_EQ(screen.substr(screen.find("Searching")),
            "Searching for N64 ROMs...\n"
            "game.n64        : Flipping ROM Back... 100.0%\n"
            "\n"
            "Completed...\n"
            "\n"
            "Hit any key to close this window\n");
  EXPECT_FALSE(run.ended(1s)) << "the window stays";
  EXPECT_EQ(folder.read("game.n64"), goodOrder(swappedImage(2048)));
  EXPECT_FALSE(folder.exists("out.dat"));
  run.type('X', L'x');
  ASSERT_TRUE(run.ended(10s));
  EXPECT_EQ(run.status(), 0u);
}

TEST_F(OwnWindowTest, WhileTheReportWaitsForItsKeyAnotherRunMayStartInTheFolder) {
  InOwnWindow run(folder, L"\"" + programPath() + L"\"");
  SKIP_WITHOUT_WINDOW(run);
  run.type(VK_RETURN, L'\r');
  ASSERT_TRUE(waitUntil([&] { return folder.exists("vortling.log"); }));
  ASSERT_TRUE(run.waitFor("Hit any key to close this window")) << run.screen();
  Folder aside;
  std::string output;
  EXPECT_EQ(runWithoutWindow(folder, aside, "\r\n", output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("game.n64        : Skipped (good N64 ROM)\r\n"));
  EXPECT_THAT(output, testing::HasSubstr("Completed..."));
  EXPECT_FALSE(run.ended(0ms)) << "the first run still waits for its key";
}

TEST_F(OwnWindowTest, QuittingAtTheStartScreenClosesTheWindowAtOnce) {
  InOwnWindow run(folder, L"\"" + programPath() + L"\"");
  SKIP_WITHOUT_WINDOW(run);
  run.type('Q', L'q');
  ASSERT_TRUE(run.ended(10s));
  EXPECT_EQ(run.status(), 0u);
  EXPECT_FALSE(folder.exists("vortling.log"));
}

TEST_F(OwnWindowTest, StartedByAScriptInItsWindowTheProgramEndsWithoutWaiting) {
  // The command interpreter shares the console and keeps the window.
  InOwnWindow run(folder, L"cmd.exe /c \"" + programPath() + L"\"");
  SKIP_WITHOUT_WINDOW(run);
  run.type(VK_RETURN, L'\r');
  ASSERT_TRUE(run.ended(20s)) << run.screen();
  EXPECT_EQ(run.status(), 0u);
  EXPECT_EQ(folder.read("game.n64"), goodOrder(swappedImage(2048)));
}

}  // namespace
}  // namespace vortling
