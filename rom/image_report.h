#pragma once

#include <cstdint>
#include <string_view>

namespace vortling {

// What happens to each image, as the examination, the conversion and the
// finishing of an interrupted one tell it. rom/ knows only this; what the
// user sees of it, and when, is the implementation's (ConsoleImageReport,
// report/console_image_report.h). Any call may throw Failure, or
// std::bad_alloc.
class ImageReport {
 public:
  enum class Found { goodImage, swappedImage, notAnImage, changedSinceListing };
  // What the finishing of an interrupted conversion did.
  enum class Recovered {
    unfinishedRecordRemoved,  // the record never reached the disk: no image byte was written
    loggedRecordRemoved,      // its image was converted and logged already
    finished,                 // its image is converted now, and logged
    putBack,                  // its image is as it was, to be converted afresh
  };
  // Whether the run ends once the image under way is done (a termination
  // request is held back). Asked only for what is shown, at most once a
  // call: it may cost a system call.
  using Stopping = bool (*)();

  virtual ~ImageReport() = default;
  // The file of `field` was examined (a swapped image is converted next,
  // or finished from its record).
  virtual void examined(std::string_view field, Found found) = 0;
  // The conversion of the image of `field`, `length` bytes, rewrote its
  // blocks from byte `from` up to byte `to`: whole blocks, each once, in
  // order from byte 0.
  virtual void rewritten(std::string_view field, std::uint64_t from, std::uint64_t to,
                         std::uint64_t length, Stopping stopping) = 0;
  // The image of `field` is converted and on the disk; its log line comes
  // next.
  virtual void converted(std::string_view field, Stopping stopping) = 0;
  // The finishing of an interrupted conversion did `what`: `field` is the
  // record's name for what it did to the record, the image's field for
  // what it did to the image.
  virtual void recovered(std::string_view field, Recovered what) = 0;
  // Writes out what is held back: before a long conversion, and before the
  // log names an image, so that the report fails first when its output is
  // gone.
  virtual void flush() = 0;
};

}  // namespace vortling
