// A console control event in the middle of a conversion, as the Windows
// console delivers it: Ctrl+C, Ctrl+Break, the window closed, a log-off or
// a shut-down.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/termination.h"
#include "platform/windows_error.h"
#include "platform/windows_termination.h"
#include "rom/process_entry.h"
#include "rom/recovery_record.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_image_report.h"

namespace vortling {
namespace {

const std::string kField = "GAME.N64    ";

// A report to which the event comes when it is told the first of several
// chunks is rewritten. When the event closes the window, that call fails,
// as the first progress row written to the gone window would.
class EventDuringConversion : public RecordingImageReport {
 public:
  EventDuringConversion(DWORD event, bool windowGone) {
    onRewritten = [this, event, windowGone] {
      if (delivered_) return;
      delivered_ = true;
      // As the system calls the handler: in a thread of its own.
      std::thread([event] { onControlEvent(event); }).detach();
      while (!terminationPending()) ::Sleep(1);
      if (windowGone) throw windowsFailure(ERROR_BROKEN_PIPE, Operation::writingConsole);
    };
  }

 private:
  bool delivered_ = false;
};

// What the process leaves when it ends, told on its error output, where
// the test that started it reads it.
FakeFileSystem* g_files = nullptr;
const EventDuringConversion* g_report = nullptr;
std::string g_image;  // as it was before the conversion

void sayWhatIsLeft() {
  std::string now = g_files->data("GAME.N64");
  std::fprintf(stderr, "image %s; %s; record %s; report %s\n",
               now == goodOrder(g_image) ? "converted"
               : now == g_image          ? "as it was"
                                         : "partly converted",
               g_files->data("vortling.log") == kField + "\t: ROM Flipped Back\r\n" ? "logged"
                                                                                    : "not logged",
               g_files->exists(std::string(kRecordName)) ? "kept" : "removed",
               g_report->toldStoppingWhileRewriting ||
                       g_report->transcript.find("converted, stopping") != std::string::npos
                   ? "told it stops"
                   : "told nothing of stopping");
}

void convertWith(EventDuringConversion& report) {
  FakeFileSystem files;
  RecoveryRecord record{files};
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  g_image = swappedImage(600 * 1024);  // three chunks
  files.addFile("GAME.N64", g_image);
  g_files = &files;
  g_report = &report;
  installTerminationHandlers(&sayWhatIsLeft);
  processEntry(ListingEntry{kField, "GAME.N64", files.nodes.at("GAME.N64")->id}, *log, record,
               report, files);
  std::fputs("the conversion returned\n", stderr);
}

struct EventCase {
  DWORD event;
  const char* name;
  int status;
};

TEST(ControlEventDeathTest, DuringAConversionTheImageIsFinishedAndLoggedThenTheProgramEnds) {
  const EventCase events[] = {
      {CTRL_C_EVENT, "Ctrl+C", 130},
      {CTRL_BREAK_EVENT, "Ctrl+Break", 130},
      {CTRL_CLOSE_EVENT, "closing the console", 129},
      {CTRL_LOGOFF_EVENT, "logging off", 143},
      {CTRL_SHUTDOWN_EVENT, "shutting down", 143},
  };
  for (const EventCase& c : events) {
    EXPECT_EXIT(
        {
          EventDuringConversion report(c.event, /*windowGone=*/false);
          convertWith(report);
        },
        testing::ExitedWithCode(c.status),
        "^image converted; logged; record removed; report told it stops\n$")
        << c.name;
  }
}

TEST(ControlEventDeathTest, WindowClosedDuringAConversionThatCannotShowItsRowPutsTheImageBack) {
  // All or nothing: the image is left as it was, to be converted next time.
  EXPECT_EXIT(
      {
        EventDuringConversion report(CTRL_CLOSE_EVENT, /*windowGone=*/true);
        convertWith(report);
      },
      testing::ExitedWithCode(129),
      "^image as it was; not logged; record removed; report told nothing of stopping\n$");
}

}  // namespace
}  // namespace vortling
